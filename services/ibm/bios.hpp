// The IBM PS/55 / DOS/V machine at the level the console calls it: where
// it keeps things in real-mode memory, which machine/far_memory.hpp reaches
// (text memory at B800:0000 for the plain colour display, E000:0000 for
// the PS/55 native display, the DOS/V virtual buffer whose address INT 10h
// AH=FEh returns; the BIOS data area at segment 40h), the video BIOS (INT 10h), the BIOS type query (INT 15h AX=4900h), the
// keyboard BIOS (INT 16h) and the DOS idle call (INT 28h). One function per
// service; console/ibm is its only caller besides tests.
//
// Two implementations: the emulated machine (machine/ibm) and a real one
// reached through interrupts and far addresses (realdos).
#pragma once

#include <cstdint>

#include "services/far_memory.hpp"

namespace services::ibm {

// Text memory of the two displays whose cells are in the address space.
// The DOS/V virtual buffer is wherever INT 10h AH=FEh says; the real DOS/V
// screen shows what AH=13h writes and what AH=FFh copies from the buffer.
constexpr uint16_t color_text_segment = 0xB800;
constexpr uint16_t ps55_text_segment = 0xE000;

// Segment 40h, BIOS data area.
constexpr uint16_t bios_data_segment = 0x0040;
constexpr uint16_t bda_columns = 0x004A;   // word: text columns
constexpr uint16_t bda_rows_minus_1 = 0x0084;  // byte: text rows - 1

// INT 10h, video BIOS (page 0 only is kept).
void int10_set_mode(uint8_t mode);                       // AH=00h, AL=mode
void int10_set_cursor_shape(uint16_t cx);                // AH=01h
void int10_set_cursor_position(uint8_t page, uint8_t row, uint8_t column);  // AH=02h, 0-based
void int10_get_cursor(uint8_t page, uint8_t* row, uint8_t* column, uint16_t* shape);  // AH=03h
void int10_write_char_attr(uint8_t page, uint8_t ch, uint8_t attr, uint16_t count);    // AH=09h
uint8_t int10_get_mode();                                // AH=0Fh, AL
// AH=13h: AL=mode (bit 0: move the cursor), text at ES:BP of `length` bytes
// at row/column (0-based) with attribute BL. DOS/V: double-byte characters
// are composed, 07h, 08h, 0Ah and 0Dh act instead of showing.
void int10_write_string(uint8_t al, uint8_t page, uint8_t attr, const uint8_t* text,
                        uint16_t length, uint8_t row, uint8_t column);
void int10_get_video_buffer(uint16_t* es, uint16_t* di);  // AH=FEh (DOS/V)
void int10_update_display(uint16_t es, uint16_t di, uint16_t count);  // AH=FFh (DOS/V)

// INT 15h AX=4900h: BIOS type. AH=86h when unsupported; else BL=0 for DOS/V.
void int15_bios_type(uint8_t* ah, uint8_t* bl);

// INT 16h, keyboard BIOS. IBM key codes: scan code high, character low.
bool int16_key_waiting(uint16_t* ax);  // AH=01h: true when ZF would be clear
uint16_t int16_read_key();             // AH=00h: waits
uint8_t int16_shift_flags();           // AH=02h: 0x01 right Shift, 0x02 left Shift

// INT 28h, DOS idle: sleeps until a key arrives or a timed event is due.
void int28_idle();

}  // namespace services::ibm
