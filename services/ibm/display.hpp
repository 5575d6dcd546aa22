// The displays of the IBM family, numbered as the program's detection
// numbers them (DisplayKind) and as the host setting ZOLT_DISPLAY names
// them. One enumeration for the console, the emulated machine and the host
// start-up; docs/architecture.md lists the places a new kind touches.
#pragma once

#include <cstdint>

namespace services::ibm {

enum class DisplayKind : uint16_t {
    dosv = 0,   // DOS/V: software-drawn text, virtual buffer (INT 10h AH=FEh)
    ps55 = 1,   // IBM PS/55 native Japanese text display, E000:0000
    color = 2,  // plain colour text display, B800:0000
};

}  // namespace services::ibm
