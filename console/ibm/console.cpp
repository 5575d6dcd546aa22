// The console of the IBM PS/55 build: the text screen and the keyboard of
// IBM PS/55 native, DOS/V and plain colour text displays, over the video
// BIOS (INT 10h), the BIOS type query (INT 15h), the keyboard BIOS
// (INT 16h), the DOS idle call (INT 28h) and the text memory. Serves the
// whole program through console.hpp.
//
// The set-up (display kind, text profile, geometry, text buffer) is made
// by the first operation that needs it and kept for the run. Cells are
// written straight into the text buffer wherever the display allows it; on
// DOS/V the buffer is the virtual one and each changed row is made visible
// with one push_cells call, and text goes through the write-string service.
//
// Operations of the PC-9801 build are documented no-ops here:
// set_double_byte, new_line, get_crt_mode and set_crt_mode (returning 0).
#include <cstring>

#include "console/console.hpp"
#include "console/shared.hpp"
#include "dos/dos.hpp"
#include "services/ibm/bios.hpp"

namespace console {
namespace {

namespace ibm = services::ibm;

struct ConsoleState {
    bool initialised = false;
    DisplayKind display_kind = DisplayKind::dosv;
    TextProfile text_profile = 0;
    ScreenGeometry geometry;
    uint16_t buffer_segment = 0xB800;  // text_buffer: segment word, then offset word
    uint16_t buffer_offset = 0x0000;
    uint16_t current_attribute = 0;
    uint16_t pending_lead = 0;
    bool string_mode = false;
    uint16_t kept_column = 0;
    uint16_t kept_row = 0;
    uint16_t saved_cursor_shape = 0;
};

ConsoleState state;

// Attribute values per colour index: kinds 0 and 2, then kind 1.
constexpr uint8_t colour_attributes[8] = {0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x0B, 0x0E, 0x0F};
constexpr uint8_t ps55_attributes[8] = {0xC8, 0x48, 0x88, 0xC0, 0x40, 0x08, 0x80, 0x00};

// The glyph rows 0 (Japanese fonts), 1 (code page 437), 2 (plain display).
// A window's box is drawn with the frame's glyphs.
const FrameGlyphs frame_rows[3] = {
    {{"\x01", "\x02", "\x03", "\x04", "\x05", "\x06"}, "\x19", "\x17"},
    {{"\xC9", "\xBB", "\xC8", "\xBC", "\xBA", "\xCD"}, "\xCC", "\xB9"},
    {{"\x15", "\x16", "\x18", "\x17", "\x14", "\x13"}, "\x19", "\x1B"},
};
const TreeGlyphs tree_rows[3] = {
    {"\x03\x06\x06", "\x19\x06\x06", "\x05\x20\x20"},
    {"\xC0\xC4\xC4", "\xC3\xC4\xC4", "\xB3\x20\x20"},
    {"\x0D\x08\x08", "\x0E\x08\x08", "\x09\x20\x20"},
};

void ensure_init() {
    if (!state.initialised) screen_init();
}

// The far address of cell (column, row) of the text buffer, as its offset.
uint16_t cell_offset(int column, int row) {
    return uint16_t(state.buffer_offset +
                    2 * ((row - 1) * state.geometry.last_column + (column - 1)));
}


// Shows a row of the rectangle operations on DOS/V.
void push_row(int left, int row, int width) {
    push_cells(state.buffer_segment, cell_offset(left, row), uint16_t(width));
}

// One cell, character and attribute, within the text buffer.
void copy_cell(int from_column, int from_row, int to_column, int to_row) {
    services::poke_word(state.buffer_segment, cell_offset(to_column, to_row),
                   services::peek_word(state.buffer_segment, cell_offset(from_column, from_row)));
}

void store_cell(int column, int row, uint8_t character, uint8_t attribute) {
    services::poke_word(state.buffer_segment, cell_offset(column, row), uint16_t(attribute << 8 | character));
}

// The rows the display has (the geometry leaves the 25th out on kinds 1 and 2).
int display_rows() { return bios_rows_minus_1() + 1; }

}  // namespace

// ---- glyphs ---------------------------------------------------------------------

const FrameGlyphs& frame_glyphs(TextProfile profile) { return frame_rows[profile < 3 ? profile : 0]; }
const TreeGlyphs& tree_glyphs(TextProfile profile) { return tree_rows[profile < 3 ? profile : 0]; }
const BoxGlyphs& box_glyphs(TextProfile profile) { return frame_glyphs(profile); }

// ---- display detection and screen buffer ------------------------------------------

// Which display is driven: INT 15h AX=4900h, else whether INT 7Dh has a handler.
DisplayKind detect_display_kind() {
    uint8_t ah = 0x86, bl = 0;
    ibm::int15_bios_type(&ah, &bl);
    if (ah != 0x86) return bl == 0 ? DisplayKind::dosv : DisplayKind::ps55;
    uint32_t vector = dos::get_vector(0x7D);
    return (vector & 0xFFFF) == 0 ? DisplayKind::color : DisplayKind::ps55;
}

// The language and glyph row: English on a single-byte DOS (INT 21h AX=6300h).
TextProfile detect_text_profile() {
    const uint8_t* lead = dos::dbcs_lead_table();
    if (lead[0] == 0 && lead[1] == 0) return 1;
    return detect_display_kind() == DisplayKind::color ? 2 : 0;
}

// The console's set-up, once per run.
void screen_init() {
    state.initialised = true;
    state.geometry = ScreenGeometry{1, 80, 1, 24};
    state.display_kind = detect_display_kind();
    state.text_profile = detect_text_profile();
    if (state.display_kind == DisplayKind::ps55) {
        state.buffer_segment = 0xE000;
        state.buffer_offset = 0;
    } else {
        state.buffer_segment = 0xB800;
        state.buffer_offset = 0;
    }
    if (state.display_kind == DisplayKind::dosv) {
        // 0040:004A word: columns; 0040:0084 byte: rows - 1.
        state.geometry.last_column = services::peek_word(ibm::bios_data_segment, ibm::bda_columns);
        state.geometry.last_row = uint16_t(bios_rows_minus_1() + 1);
        // INT 10h AH=FEh with ES:DI = B800:0000: the virtual buffer.
        ibm::int10_get_video_buffer(&state.buffer_segment, &state.buffer_offset);
    }
}

// The attribute written with the following text. Only the colour index
// and 0x10 count; stray bits are masked so the table is never overrun.
void set_color(ColorCode code) {
    ensure_init();
    unsigned index = (code & ~0x10u) & 0x07u;
    bool reverse = (code & 0x10) != 0;
    if (state.display_kind == DisplayKind::ps55) {
        state.current_attribute = ps55_attributes[index];
        if (reverse) state.current_attribute |= 0x04;
        return;
    }
    state.current_attribute = colour_attributes[index];
    if (reverse) {
        state.current_attribute = uint16_t(state.current_attribute << 4);
        if (state.display_kind == DisplayKind::color || state.text_profile == 1)
            state.current_attribute &= 0x7F;
    }
}

// Copies a rectangle into `image`: character, attribute per cell, row by row.
int save_rect(int16_t left, int16_t top, int16_t right, int16_t bottom, void* image) {
    ensure_init();
    if (shared::rect_refused(left, top, right, bottom)) return 1;
    uint8_t* out = static_cast<uint8_t*>(image);
    int width = right - left + 1;
    for (int row = top; row <= bottom; ++row) {
        services::copy_from_real(out, state.buffer_segment, cell_offset(left, row), uint16_t(width * 2));
        out += width * 2;
    }
    return 0;
}

// Writes back what save_rect took from the same rectangle.
int restore_rect(int16_t left, int16_t top, int16_t right, int16_t bottom, const void* image) {
    ensure_init();
    if (shared::rect_refused(left, top, right, bottom)) return 1;
    const uint8_t* in = static_cast<const uint8_t*>(image);
    int width = right - left + 1;
    for (int row = top; row <= bottom; ++row) {
        services::copy_to_real(state.buffer_segment, cell_offset(left, row), in, uint16_t(width * 2));
        in += width * 2;
        push_row(left, row, width);
    }
    return 0;
}

// Blanks a rectangle: character 20h, attribute 00h whatever set_color chose.
int clear_rect(int16_t left, int16_t top, int16_t right, int16_t bottom) {
    ensure_init();
    if (shared::rect_refused(left, top, right, bottom)) return 1;
    int width = right - left + 1;
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) store_cell(column, row, 0x20, 0x00);
        push_row(left, row, width);
    }
    return 0;
}

// Moves a rectangle so its top-left cell lands on (dest_left, dest_top);
// the copy order keeps overlapping moves correct.
int scroll_rect(int16_t left, int16_t top, int16_t right, int16_t bottom,
                int16_t dest_left, int16_t dest_top) {
    ensure_init();
    if (shared::scroll_refused(left, top, right, bottom, dest_left, dest_top)) return 1;
    if (dest_left == left && dest_top == top) return 0;
    shared::move_cells(left, top, right, bottom, dest_left, dest_top, copy_cell);
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    for (int row = 0; row < height; ++row) push_row(dest_left, dest_top + row, width);
    return 0;
}

// Makes cells of the virtual buffer visible (INT 10h AH=FFh); DOS/V only.
void push_cells(uint16_t segment, uint16_t offset, uint16_t count) {
    if (state.display_kind == DisplayKind::dosv) ibm::int10_update_display(segment, offset, count);
}

uint8_t get_video_mode() { return ibm::int10_get_mode(); }

void set_video_mode(uint8_t mode) { ibm::int10_set_mode(mode); }

// No CRT modes on this machine.
uint8_t get_crt_mode() { return 0; }
void set_crt_mode(uint8_t) {}

// 0040:0084: the video BIOS rows - 1.
uint8_t bios_rows_minus_1() { return services::peek_byte(ibm::bios_data_segment, ibm::bda_rows_minus_1); }

const ScreenGeometry& geometry() {
    ensure_init();
    return state.geometry;
}

TextProfile console_text_profile() {
    ensure_init();
    return state.text_profile;
}

// ---- text output and cursor -------------------------------------------------------

void get_xy(uint16_t* column, uint16_t* row) {
    uint8_t r = 0, c = 0;
    uint16_t shape = 0;
    ibm::int10_get_cursor(0, &r, &c, &shape);
    *column = uint16_t(c + 1);
    *row = uint16_t(r + 1);
}

void goto_xy(uint16_t column, uint16_t row) {
    ibm::int10_set_cursor_position(0, uint8_t(row - 1), uint8_t(column - 1));
}

// Hides or shows the cursor; the first call keeps the shape then in effect.
void set_cursor_visible(int on) {
    if (state.saved_cursor_shape == 0) {
        uint8_t r = 0, c = 0;
        ibm::int10_get_cursor(0, &r, &c, &state.saved_cursor_shape);
    }
    ibm::int10_set_cursor_shape(on ? state.saved_cursor_shape : 0x2000);
}

// Writes one byte at the cursor in the current colour, by the route its display needs.
int put_char(uint16_t value) {
    ensure_init();
    uint8_t c = uint8_t(value);
    uint8_t attr = uint8_t(state.current_attribute);
    if (state.display_kind == DisplayKind::dosv) {
        uint8_t r = 0, col = 0;
        uint16_t shape = 0;
        ibm::int10_get_cursor(0, &r, &col, &shape);
        ibm::int10_write_string(1, 0, attr, &c, 1, r, col);
        return c;
    }
    uint16_t column, row;
    if (state.string_mode) {
        column = state.kept_column;
        row = state.kept_row;
    } else {
        get_xy(&column, &row);
    }
    const uint16_t last = state.geometry.last_column;
    bool bios_route = (state.display_kind == DisplayKind::ps55 && is_lead_byte(c)) ||
                      (state.pending_lead != 0 && is_trail_byte(c));
    if (bios_route) {
        goto_xy(column, row);
        ibm::int10_write_char_attr(0, c, attr, 1);
        if (++column > last) {
            column = uint16_t(column - last);
            ++row;
        }
        state.pending_lead = is_lead_byte(c) ? c : 0;
    } else {
        // Below the display's last row nothing is written; the cursor still moves.
        if (row >= 1 && int(row) <= display_rows() && column >= 1 && column <= last) {
            store_cell(column, row, c, attr);
        }
        ++column;
    }
    if (column > last) {
        column = uint16_t(column - last);
        ++row;
    }
    if (state.string_mode) {
        state.kept_column = column;
        state.kept_row = row;
    } else {
        goto_xy(column, row);
    }
    return c;
}

// Writes a string at the cursor; returns its length.
int put_string(const char* text) {
    ensure_init();
    if (state.display_kind == DisplayKind::dosv) {
        uint8_t r = 0, col = 0;
        uint16_t shape = 0;
        ibm::int10_get_cursor(0, &r, &col, &shape);
        uint16_t length = uint16_t(std::strlen(text));
        ibm::int10_write_string(1, 0, uint8_t(state.current_attribute),
                                reinterpret_cast<const uint8_t*>(text), length, r, col);
        return length;
    }
    state.string_mode = true;
    get_xy(&state.kept_column, &state.kept_row);
    int count = 0;
    for (const char* p = text; *p; ++p)
        if (put_char(uint8_t(*p)) != 0) ++count;
    goto_xy(state.kept_column, state.kept_row);
    state.string_mode = false;
    return count;
}

// The BIOS composes double-byte characters on these displays: nothing to switch.
void set_double_byte(int) {}

// The cursor wraps by itself here; only the PC-9801 console needs new_line.
void new_line() {}

// ---- keyboard ------------------------------------------------------------------------

// The waiting key, left waiting (INT 16h AH=01h), after the DOS idle call.
// The machine never stores a zero code (Ctrl+Break), so 0 always means none.
KeyCode key_pressed() {
    ibm::int28_idle();
    uint16_t ax = 0;
    return ibm::int16_key_waiting(&ax) ? ax : 0;
}

KeyCode shared::take_waiting_key() { return ibm::int16_read_key(); }

ShiftState shift_state() { return ibm::int16_shift_flags(); }

namespace testing {
void reset() { state = ConsoleState{}; }
void set_text_profile(TextProfile profile) {
    ensure_init();
    state.text_profile = profile;
}
}  // namespace testing

}  // namespace console
