// The emulated NEC PC-9801, at the level the console calls it.
//
// Holds the text memory (character plane A000:0000 and attribute plane
// A200:0000, one word per cell, 80 x 25), the MS-DOS work area bytes that
// keep the console cursor (0060:011C column - 1, 0060:0110 row - 1), the CRT
// and keyboard BIOS (INT 18h) with its key buffer, and the DOS idle call
// (INT 28h). One function per service; console/pc9801 is its only caller
// besides tests.
#pragma once

#include <cstdint>

#include "machine/terminal/frontend.hpp"

namespace machine::pc98 {

// Sets up memory and the front end's screen. Called once by the entry.
void boot();

// Real-mode memory: the byte at seg:off.
uint8_t* far_ptr(uint16_t segment, uint16_t offset);

constexpr uint16_t text_segment = 0xA000;       // character words
constexpr uint16_t attribute_segment = 0xA200;  // attribute words
constexpr uint16_t work_segment = 0x0060;        // MS-DOS work area
constexpr uint16_t work_cursor_column = 0x011C;  // byte: column - 1
constexpr uint16_t work_cursor_row = 0x0110;     // byte: row - 1
constexpr int columns = 80;
constexpr int rows = 25;

// The cell words as the display shows them (80 x 25 each).
const uint16_t* character_plane();
const uint16_t* attribute_plane();

// INT 18h, CRT and keyboard BIOS.
uint16_t int18_read_key();                  // AH=00h: waits; AX = scan << 8 | char
bool int18_sense_key(uint16_t* ax);         // AH=01h: true when BH != 0 (a key waits)
uint8_t int18_shift_flags();                // AH=02h: AL, 0x01 SHIFT
void int18_set_crt_mode(uint8_t mode);      // AH=0Ah
uint8_t int18_get_crt_mode();               // AH=0Bh
void int18_show_cursor();                   // AH=11h
void int18_hide_cursor();                   // AH=12h
void int18_set_cursor_address(uint16_t dx); // AH=13h: byte offset in text memory

// INT 28h, DOS idle: sleeps until a key arrives or a timed event is due.
void int28_idle();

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
