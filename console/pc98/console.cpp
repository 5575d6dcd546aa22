// The console of the PC-9801 build: the text screen and the keyboard of the
// NEC PC-9801, over its text memory (character words at A000:0000,
// attribute words at A200:0000), the console cursor in the MS-DOS work area
// (0060:011C column - 1, 0060:0110 row - 1), the CRT and keyboard BIOS
// (INT 18h) and the DOS idle call (INT 28h). Serves the whole program
// through console.hpp.
//
// There is no set-up: the geometry is 80 x 24 from the start. Shift-JIS
// text is turned into text memory codes here (sjis_to_vram_code), one cell
// for the PC-9801's narrow double-byte rows, two for the others.
//
// Operations of the IBM PS/55 build are documented no-ops here: screen_init,
// push_cells, set_video_mode, and detect_display_kind, detect_text_profile,
// get_video_mode returning 0 (the text profile is always 0).
#include <cstring>

#include "console/console.hpp"
#include "console/shared.hpp"
#include "services/pc98/bios.hpp"

namespace console {
namespace {

namespace pc98 = services::pc98;

struct ConsoleState {
    ScreenGeometry geometry{1, 80, 1, 24};
    uint16_t current_attribute = 0x07;
    uint16_t pending_lead = 0;
    bool double_byte_on = true;
};

ConsoleState state;

// Text attribute per colour index: 01h shown, colour in bits 5-7 (G R B).
constexpr uint8_t attributes[8] = {0x01, 0x21, 0x81, 0x41, 0x61, 0xA1, 0xC1, 0xE1};

// The one glyph row: heavy frame lines of the narrow double-byte rows,
// one-byte line elements for the tree and the boxes.
const FrameGlyphs frame_row = {{"\x86\x52", "\x86\x56", "\x86\x5A", "\x86\x5E", "\x86\x46", "\x86\x44"},
                               "\x86\x66", "\x86\x6E"};
const TreeGlyphs tree_row = {"\x9A\x95\x95", "\x93\x95\x95", "\x96\x20\x20"};
const BoxGlyphs box_row = {"\x9C", "\x9D", "\x9E", "\x9F", "\x96", "\x95"};

constexpr int screen_cells = pc98::columns * pc98::rows;

int cell_number(int column, int row) { return (row - 1) * state.geometry.last_column + (column - 1); }

uint16_t read_word(uint16_t segment, int cell) { return services::peek_word(segment, uint16_t(2 * cell)); }

void write_word(uint16_t segment, int cell, uint16_t value) {
    services::poke_word(segment, uint16_t(2 * cell), value);
}

// Character and attribute of one cell; nothing is written off the screen.
void store_cell(int cell, uint16_t character, uint16_t attribute) {
    if (cell < 0 || cell >= screen_cells) return;
    write_word(pc98::text_segment, cell, character);
    write_word(pc98::attribute_segment, cell, attribute);
}

void copy_cell(int from_column, int from_row, int to_column, int to_row) {
    int from = cell_number(from_column, from_row);
    int to = cell_number(to_column, to_row);
    write_word(pc98::attribute_segment, to, read_word(pc98::attribute_segment, from));
    write_word(pc98::text_segment, to, read_word(pc98::text_segment, from));
}

}  // namespace

// ---- glyphs ---------------------------------------------------------------------

const FrameGlyphs& frame_glyphs(TextProfile) { return frame_row; }
const TreeGlyphs& tree_glyphs(TextProfile) { return tree_row; }
const BoxGlyphs& box_glyphs(TextProfile) { return box_row; }

// ---- display detection and screen buffer ------------------------------------------

// The attribute written with the following text. Only the low three bits
// pick the colour, so a stray 0x08 cannot overrun the table.
void set_color(ColorCode code) {
    uint16_t attribute = attributes[code & 0x07];
    if (code & 0x10) attribute |= 0x04;  // reverse
    if (code & 0x20) attribute |= 0x02;  // blink
    if (code & 0x40) attribute |= 0x08;  // underline
    if (code & 0x80) attribute |= 0x10;  // vertical line
    state.current_attribute = attribute;
}

// Copies a rectangle into `image`: all character words, then all attribute words.
int save_rect(int16_t left, int16_t top, int16_t right, int16_t bottom, void* image) {
    if (shared::rect_refused(left, top, right, bottom)) return 1;
    int count = (right - left + 1) * (bottom - top + 1);
    uint8_t* chars = static_cast<uint8_t*>(image);
    uint8_t* attrs = chars + 2 * count;
    int i = 0;
    for (int row = top; row <= bottom; ++row) {
        int cell = cell_number(left, row);
        for (int col = left; col <= right; ++col, ++cell, ++i) {
            services::copy_from_real(chars + 2 * i, pc98::text_segment, uint16_t(2 * cell), 2);
            services::copy_from_real(attrs + 2 * i, pc98::attribute_segment, uint16_t(2 * cell), 2);
        }
    }
    return 0;
}

// Writes back what save_rect took from the same rectangle.
int restore_rect(int16_t left, int16_t top, int16_t right, int16_t bottom, const void* image) {
    if (shared::rect_refused(left, top, right, bottom)) return 1;
    int count = (right - left + 1) * (bottom - top + 1);
    const uint8_t* chars = static_cast<const uint8_t*>(image);
    const uint8_t* attrs = chars + 2 * count;
    int i = 0;
    for (int row = top; row <= bottom; ++row) {
        int cell = cell_number(left, row);
        for (int col = left; col <= right; ++col, ++cell, ++i) {
            services::copy_to_real(pc98::text_segment, uint16_t(2 * cell), chars + 2 * i, 2);
            services::copy_to_real(pc98::attribute_segment, uint16_t(2 * cell), attrs + 2 * i, 2);
        }
    }
    return 0;
}

// Blanks a rectangle: word 0020h, attribute word 0007h whatever set_color chose.
int clear_rect(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    if (shared::rect_refused(left, top, right, bottom)) return 1;
    for (int row = top; row <= bottom; ++row) {
        int cell = cell_number(left, row);
        for (int col = left; col <= right; ++col, ++cell) store_cell(cell, 0x0020, 0x0007);
    }
    return 0;
}

// Moves a rectangle so its top-left cell lands on (dest_left, dest_top);
// both planes go in the copy order that keeps overlapping moves correct.
int scroll_rect(int16_t left, int16_t top, int16_t right, int16_t bottom,
                int16_t dest_left, int16_t dest_top) {
    if (shared::scroll_refused(left, top, right, bottom, dest_left, dest_top)) return 1;
    shared::move_cells(left, top, right, bottom, dest_left, dest_top, copy_cell);
    return 0;
}

// IBM PS/55 operations: nothing to do on this machine.
void screen_init() {}
DisplayKind detect_display_kind() { return DisplayKind::dosv; }
TextProfile detect_text_profile() { return 0; }
void push_cells(uint16_t, uint16_t, uint16_t) {}
uint8_t get_video_mode() { return 0; }
void set_video_mode(uint8_t) {}

// INT 18h AH=0Bh: the CRT mode.
uint8_t get_crt_mode() { return pc98::int18_get_crt_mode(); }

// Blanks the usable screen, then INT 18h AH=0Ah.
void set_crt_mode(uint8_t mode) {
    clear_rect(1, 1, 80, 24);
    pc98::int18_set_crt_mode(mode);
}

uint8_t bios_rows_minus_1() { return 24; }

const ScreenGeometry& geometry() { return state.geometry; }

TextProfile console_text_profile() { return 0; }

// ---- text output and cursor -------------------------------------------------------

void get_xy(uint16_t* column, uint16_t* row) {
    *column = uint16_t(services::peek_byte(pc98::work_segment, pc98::work_cursor_column) + 1);
    *row = uint16_t(services::peek_byte(pc98::work_segment, pc98::work_cursor_row) + 1);
}

void goto_xy(uint16_t column, uint16_t row) {
    services::poke_byte(pc98::work_segment, pc98::work_cursor_column, uint8_t(column - 1));
    services::poke_byte(pc98::work_segment, pc98::work_cursor_row, uint8_t(row - 1));
}

// Shows the cursor where the DOS console cursor stands, or hides it.
void set_cursor_visible(int on) {
    if (!on) {
        pc98::int18_hide_cursor();
        return;
    }
    uint16_t column, row;
    get_xy(&column, &row);
    pc98::int18_set_cursor_address(uint16_t(cell_number(column, row) * 2));
    pc98::int18_show_cursor();
}

// Writes one byte at the cursor; double-byte characters are converted to
// text memory codes. Returns the byte, or 0 for a byte with no picture.
int put_char(uint16_t value) {
    uint8_t c = uint8_t(value);
    uint16_t column, row;
    get_xy(&column, &row);
    const uint16_t last = state.geometry.last_column;
    if (state.double_byte_on && state.pending_lead != 0 && is_lead_byte(uint8_t(state.pending_lead))) {
        uint16_t k = uint16_t(state.pending_lead << 8 | c);
        uint16_t code = uint16_t(sjis_to_vram_code(k) - 0x20);
        int cell = cell_number(column, row);
        store_cell(cell, code, state.current_attribute);
        if (k >= 0x8540 && k <= 0x869E) {
            column = uint16_t(column + 1);
        } else {
            store_cell(cell + 1, uint16_t(code | 0x0080), state.current_attribute);
            column = uint16_t(column + 2);
        }
        state.pending_lead = 0;
    } else if (state.double_byte_on && is_lead_byte(c)) {
        if (column > last) {
            new_line();
            get_xy(&column, &row);
        }
        state.pending_lead = c;
    } else if (!state.double_byte_on || (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xDF)) {
        store_cell(cell_number(column, row), c, state.current_attribute);
        column = uint16_t(column + 1);
        if (column > last) {
            new_line();
            get_xy(&column, &row);
        }
    } else if (c == 0x0A) {
        new_line();
        get_xy(&column, &row);
    } else if (c == 0x08) {
        column = uint16_t(column - 1);
        if (column < state.geometry.first_column) column = last;
    } else {
        return 0;
    }
    goto_xy(column, row);
    return c;
}

// Writes a string; returns the number of bytes that were not dropped.
int put_string(const char* text) {
    int count = 0;
    for (const char* p = text; *p; ++p)
        if (put_char(uint8_t(*p)) != 0) ++count;
    return count;
}

// Whether put_char reads Shift-JIS pairs (on) or stores every byte as one cell (off).
void set_double_byte(int on) { state.double_byte_on = on != 0; }

// Column 1 of the next row; on the last row column 1 of that row (no scroll).
void new_line() {
    uint16_t column, row;
    get_xy(&column, &row);
    column = state.geometry.first_column;
    if (row < state.geometry.last_row) ++row;
    goto_xy(column, row);
}

// ---- keyboard ------------------------------------------------------------------------

// The waiting key, left waiting (INT 18h AH=01h), after the DOS idle call.
// The machine never stores a zero code, so 0 always means none.
KeyCode key_pressed() {
    pc98::int28_idle();
    uint16_t ax = 0;
    return pc98::int18_sense_key(&ax) ? ax : 0;
}

KeyCode shared::take_waiting_key() { return pc98::int18_read_key(); }

ShiftState shift_state() { return pc98::int18_shift_flags(); }

namespace testing {
void reset() { state = ConsoleState{}; }
void set_text_profile(TextProfile) {}
}  // namespace testing

}  // namespace console
