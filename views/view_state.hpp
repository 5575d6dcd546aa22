// The window onto the tree: which nodes are on screen, where the cursor bar
// stands, how wide the tree rows are and which optional elements show.
//
// Invariants: 0 <= cursor_row < visible_rows; 0 <= top_index;
// top_index + cursor_row <= last_index; horizontal_offset a multiple of 3
// from 0 to 72; line_width 33 exactly while file_panel_on, else 63.
// (A change of visible_rows by console_open after the shell leaves
// top_index and cursor_row as they were.)
#pragma once

#include <cstdint>

namespace views {

struct ViewState {
    int16_t top_index = 0;
    int16_t cursor_row = 0;
    int16_t visible_rows = 20;
    int16_t line_width = 63;
    int16_t horizontal_offset = 0;
    bool show_counter = false;
    bool file_panel_on = false;
    bool show_attribute_mask = false;
    uint16_t cursor_style = 0x10;   // reverse; 0x40 underline (PC-9801)
};

extern ViewState view;

// The node under the cursor.
inline int cursor_node() { return view.top_index + view.cursor_row; }

}  // namespace views
