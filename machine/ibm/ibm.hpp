// The emulated IBM PS/55 / DOS/V machine: its set-up from the host settings,
// what its display shows, and the hooks tests drive it by. The services the
// console calls are declared in bios.hpp; this machine implements them over
// its own real-mode memory, realdos over the real one.
#pragma once

#include <cstdint>

#include "services/ibm/bios.hpp"
#include "services/ibm/display.hpp"
#include "machine/terminal/frontend.hpp"

namespace machine::ibm {

// The BIOS services this machine implements, reachable under its own name.
using namespace services::ibm;

struct Config {
    DisplayKind display = DisplayKind::dosv;
    int columns = 80;   // DOS/V text mode; kinds 1 and 2 are always 80 x 25
    int rows = 25;
};

// Boots as `display` (the host setting ZOLT_DISPLAY) with the DOS/V text
// mode taken from the terminal's size; sets up memory, BIOS data area, the
// INT 7Dh vector and the front end's screen. Called once by the entry.
void boot_on_terminal(DisplayKind display);
// Same, with an explicit configuration (tests).
void boot(const Config& config);

// The emulated real-mode memory: the byte at seg:off (1 MiB + 64 KiB,
// wrapping as a 286 does). The services of bios.hpp reach the same bytes.
uint8_t* far_ptr(uint16_t segment, uint16_t offset);
// Where this machine keeps the DOS/V virtual buffer (INT 10h AH=FEh).
constexpr uint16_t dosv_buffer_segment = 0x9000;

// The machine as booted: display kind and text mode size.
DisplayKind display();
int screen_columns();
int screen_rows();
// The cells the display shows now (character, attribute; row by row).
const uint8_t* displayed_cells();

// The IBM key code of a terminal key (0: none); the buffer uses it, tests too.
uint16_t key_code_for(const terminal::KeyEvent& key);

// Test access: the keyboard buffer and the shift keys.
namespace testing {
uint16_t cursor_shape();               // what AH=01h set last
void push_key(uint16_t code);
void set_shift_flags(uint8_t flags);   // overrides the front end until cleared
void clear_shift_override();
int keys_waiting();
// Called at every INT 28h (and so at every key wait); may push keys, change
// the shift flags, or end the run by throwing.
void set_idle_hook(void (*hook)());
}  // namespace testing

}  // namespace machine::ibm
