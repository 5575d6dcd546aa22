// The emulated NEC PC-9801: its set-up, what its display shows, and the
// hooks tests drive it by. The services the console calls are declared in
// bios.hpp; this machine implements them over its own real-mode memory,
// realdos over the real one.
#pragma once

#include <cstdint>

#include "services/pc98/bios.hpp"
#include "machine/terminal/frontend.hpp"

namespace machine::pc98 {

// The BIOS services this machine implements, reachable under its own name.
using namespace services::pc98;

// Sets up memory and the front end's screen. Called once by the entry.
void boot();

// The emulated real-mode memory: the byte at seg:off. The services of
// bios.hpp reach the same bytes.
uint8_t* far_ptr(uint16_t segment, uint16_t offset);

// The cell words as the display shows them (80 x 25 each).
const uint16_t* character_plane();
const uint16_t* attribute_plane();

// The PC-9801 key code of a terminal key (0: none).
uint16_t key_code_for(const terminal::KeyEvent& key);

namespace testing {
bool cursor_shown();                     // AH=11h / 12h
uint16_t cursor_address();               // the DX of AH=13h
void push_key(uint16_t code);
void set_shift_flags(uint8_t flags);
void clear_shift_override();
int keys_waiting();
void set_crt_mode_value(uint8_t mode);   // the mode the machine starts in
void set_idle_hook(void (*hook)());
}  // namespace testing

}  // namespace machine::pc98
