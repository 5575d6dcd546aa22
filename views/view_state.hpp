// The window onto the tree: which nodes are on screen, where the cursor bar
// stands, how wide the tree rows are and which optional elements show.
// Written only by views/ (the functions below, the cursor moves, the tree
// view and the file lists); the rest of the program reads it.
//
// Invariants: 0 <= cursor_row < visible_rows; 0 <= top_index;
// top_index + cursor_row <= last_index; horizontal_offset a multiple of 3
// from 0 to 72; line_width 33 exactly while file_panel_on, else 63.
// (A change of visible_rows by console_open after the shell leaves
// top_index and cursor_row as they were.)
#pragma once

#include <cstdint>

namespace views {

// The looks of the cursor bar added to its colour.
constexpr uint16_t cursor_reverse = 0x10;
constexpr uint16_t cursor_underline = 0x40;   // PC-9801

struct ViewState {
    int16_t top_index = 0;
    int16_t cursor_row = 0;
    int16_t visible_rows = 20;
    int16_t line_width = 63;
    int16_t horizontal_offset = 0;
    bool show_counter = false;
    bool file_panel_on = false;
    bool show_attribute_mask = false;
    uint16_t cursor_style = cursor_reverse;
};

extern ViewState view;

// The node under the cursor.
inline int cursor_node() { return view.top_index + view.cursor_row; }

// The elements the start-up options ask for; an element not asked for
// keeps its state.
void apply_start_options(bool attribute_mask, bool counter, bool file_panel, bool underline_cursor);
// The tree rows narrowed to 33 columns beside the resident panel, or 63
// without it. Draws nothing.
void use_file_panel(bool on);
// The number of tree rows the display leaves (DOS/V: the BIOS rows - 4).
void set_visible_rows(int16_t rows);

}  // namespace views
