// The console layer: the text screen and the keyboard as the program sees
// them, declared once for both builds. console/ibm implements it over the
// IBM PS/55 / DOS/V BIOS and text memory, console/pc98 over the PC-9801's.
// Operations a build lacks exist in it as documented no-ops, so the program
// compiles the same calls everywhere and asks build.hpp which apply.
//
// Positions are 1-based (column, row); rectangles are inclusive. Rectangle
// operations return 0 when done and 1 when the rectangle is refused.
#pragma once

#include <cstdint>

#include "services/ibm/display.hpp"

namespace console {

using KeyCode = uint16_t;     // scan code << 8 | character
using ShiftState = uint16_t;  // BIOS shift flags
using ColorCode = uint16_t;   // colour index 0..7 | 0x10 reverse | (PC-9801) 0x20 blink, 0x40 underline, 0x80 line

// IBM PS/55 build: which display is driven.
using DisplayKind = services::ibm::DisplayKind;
// Message language and glyph row: 0 Japanese, 1 English, 2 Japanese on the plain display.
using TextProfile = uint16_t;

struct ScreenGeometry {
    uint16_t first_column = 1;
    uint16_t last_column = 80;
    uint16_t first_row = 1;
    uint16_t last_row = 24;
};

// The line-drawing glyphs of one text profile; each string fills one cell per glyph.
// A window's box: corners and lines.
struct BoxGlyphs {
    const char* top_left;
    const char* top_right;
    const char* bottom_left;
    const char* bottom_right;
    const char* vertical;
    const char* horizontal;
};
// The main screen's frame: a box of its own glyphs, with the junctions of
// the line under the path.
struct FrameGlyphs : BoxGlyphs {
    const char* left_junction;
    const char* right_junction;
};
struct TreeGlyphs {
    const char* last_child;    // three cells
    const char* branch;        // three cells
    const char* continuation;  // three cells
};

// The glyph rows of the build for `profile` (the PC-9801 build has one row).
const FrameGlyphs& frame_glyphs(TextProfile profile);
const TreeGlyphs& tree_glyphs(TextProfile profile);
const BoxGlyphs& box_glyphs(TextProfile profile);

// ---- display detection and screen buffer ------------------------------------

void set_color(ColorCode code);
int save_rect(int16_t left, int16_t top, int16_t right, int16_t bottom, void* image);
int restore_rect(int16_t left, int16_t top, int16_t right, int16_t bottom, const void* image);
int clear_rect(int16_t left, int16_t top, int16_t right, int16_t bottom);
int scroll_rect(int16_t left, int16_t top, int16_t right, int16_t bottom,
                int16_t dest_left, int16_t dest_top);

// IBM PS/55 build (no-ops returning 0 in the PC-9801 build).
void screen_init();
DisplayKind detect_display_kind();
TextProfile detect_text_profile();
void push_cells(uint16_t segment, uint16_t offset, uint16_t count);
uint8_t get_video_mode();
void set_video_mode(uint8_t mode);

// PC-9801 build (no-ops returning 0 in the IBM PS/55 build).
uint8_t get_crt_mode();
void set_crt_mode(uint8_t mode);

// IBM PS/55 build: the video BIOS row count, the byte at 0040:0084 (rows - 1);
// 24 in the PC-9801 build.
uint8_t bios_rows_minus_1();

// The console's geometry, and the text profile of the run: the language of
// every message and the glyph row of every table, detected at the set-up
// (always 0 in the PC-9801 build). The one copy the program reads.
const ScreenGeometry& geometry();
TextProfile console_text_profile();

// ---- text output and cursor --------------------------------------------------

int put_char(uint16_t byte);
int put_string(const char* text);
int screen_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void get_xy(uint16_t* column, uint16_t* row);
void goto_xy(uint16_t column, uint16_t row);
void set_cursor_visible(int on);
void set_double_byte(int on);   // PC-9801 build; a no-op in the IBM PS/55 build

// Shift-JIS byte classes (code page 932).
bool is_lead_byte(uint8_t byte);
bool is_trail_byte(uint8_t byte);
// ASCII letters upper-cased; every other byte, double-byte halves included,
// stays as it is.
constexpr uint8_t ascii_upper(uint8_t byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<uint8_t>(byte - 'a' + 'A') : byte;
}

// PC-9801 build: Shift-JIS code (lead byte high) to JIS (first byte low, second high).
uint16_t sjis_to_vram_code(uint16_t code);
void new_line();

// ---- keyboard -------------------------------------------------------------------

KeyCode key_pressed();   // the waiting key, left waiting; 0 when none
KeyCode key_read();      // the next key, taken out; waits
KeyCode key_poll();      // the next key, taken out, or 0 at once
ShiftState shift_state();

namespace testing {
// Puts the console state back to its program-start values (tests only).
void reset();
// Sets the text profile after the set-up, to try the other language on the
// same machine (tests only; the PC-9801 build has profile 0 alone).
void set_text_profile(TextProfile profile);
}  // namespace testing

}  // namespace console
