// Build description of the IBM PS/55 build (also DOS/V and plain colour
// displays): what the program needs to know about the machine it runs on.
#pragma once

#include <cstdint>

namespace build {

constexpr bool pc9801 = false;
constexpr const char* machine_name = "IBM PS/55";

// Shift flags that mean SHIFT: right 0x01 and left 0x02.
constexpr uint16_t shift_bits = 0x03;

// Scan codes the program acts on (keyboard BIOS INT 16h).
constexpr uint8_t scan_shift_tab = 0x0F;  // Tab with Shift: character 0
constexpr uint8_t scan_home = 0x47;
constexpr uint8_t scan_up = 0x48;
constexpr uint8_t scan_page_up = 0x49;
constexpr uint8_t scan_left = 0x4B;
constexpr uint8_t scan_right = 0x4D;
constexpr uint8_t scan_help = 0x4F;       // End
constexpr uint8_t scan_down = 0x50;
constexpr uint8_t scan_page_down = 0x51;

// Features one build has and the other lacks.
constexpr bool has_display_detection = true;   // display kinds, text profiles 0..2
constexpr bool has_english = true;             // English messages with profile 1
constexpr bool has_underline_cursor = false;   // the /U option and the "-" key
constexpr bool maps_shift_tab = true;          // scan 0x0F becomes TAB

}  // namespace build
