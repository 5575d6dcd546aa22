// Build description of the NEC PC-9801 build: what the program needs to
// know about the machine it runs on.
#pragma once

#include <cstdint>

namespace build {

constexpr bool pc9801 = true;
constexpr const char* machine_name = "PC-9801";

// Shift flags that mean SHIFT: bit 0x01.
constexpr uint16_t shift_bits = 0x01;

// Scan codes the program acts on (keyboard BIOS INT 18h).
constexpr uint8_t scan_shift_tab = 0x00;   // no such mapping on this machine
constexpr uint8_t scan_home = 0x3E;        // HOME CLR
constexpr uint8_t scan_up = 0x3A;
constexpr uint8_t scan_page_up = 0x37;     // ROLL DOWN
constexpr uint8_t scan_left = 0x3B;
constexpr uint8_t scan_right = 0x3C;
constexpr uint8_t scan_help = 0x3F;        // HELP
constexpr uint8_t scan_down = 0x3D;
constexpr uint8_t scan_page_down = 0x36;   // ROLL UP

constexpr bool has_display_detection = false;  // always text profile 0
constexpr bool has_english = false;            // Japanese texts only
constexpr bool has_underline_cursor = true;    // the /U option and the "-" key
constexpr bool maps_shift_tab = false;

}  // namespace build
