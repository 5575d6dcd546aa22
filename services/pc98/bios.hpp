// The NEC PC-9801 at the level the console calls it: where it keeps things
// in real-mode memory, which machine/far_memory.hpp reaches (the text
// memory: character plane A000:0000 and attribute plane A200:0000, one
// word per cell, 80 x 25; the MS-DOS work area bytes that keep the console
// cursor, 0060:011C column - 1 and 0060:0110 row - 1), the CRT and keyboard BIOS
// (INT 18h) and the DOS idle call (INT 28h). One function per service;
// console/pc98 is its only caller besides tests.
//
// Two implementations: the emulated machine (machine/pc98) and a real one
// reached through interrupts and far addresses (realdos).
#pragma once

#include <cstdint>

#include "services/far_memory.hpp"

namespace services::pc98 {

constexpr uint16_t text_segment = 0xA000;       // character words
constexpr uint16_t attribute_segment = 0xA200;  // attribute words
constexpr uint16_t work_segment = 0x0060;        // MS-DOS work area
constexpr uint16_t work_cursor_column = 0x011C;  // byte: column - 1
constexpr uint16_t work_cursor_row = 0x0110;     // byte: row - 1
constexpr int columns = 80;
constexpr int rows = 25;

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

}  // namespace services::pc98
