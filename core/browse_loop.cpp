// The main loop: polls the keyboard, hands every key to the command keys
// first and carries out the navigation keys they leave (cursor, page,
// half-page jumps, horizontal scroll, current directory, help), runs the
// fast cursor of SHIFT+Up/Down, and refreshes the resident file panel only
// while the keyboard is idle. Called once by main after the first tree is
// drawn; returns only when a key ends the program.
#include "build.hpp"
#include "console/console.hpp"
#include "core/browse.hpp"
#include "core/lifecycle.hpp"
#include "tree/node_text.hpp"
#include "tree/tree_table.hpp"
#include "views/file_lists.hpp"
#include "views/tree_view.hpp"
#include "views/view_state.hpp"
#include "views/windows.hpp"

namespace core {

namespace {

using views::view;

// The state that lives from one pass of the loop to the next.
struct LoopState {
    uint8_t character = 0;   // upper-cased character of the key, 0 for none
    uint8_t scan = 0;        // its scan code, only when the character is 0
    bool fast_mode = false;
    bool panel_fresh = true;
    char path[256] = {};
};

int rows() { return view.visible_rows; }
int half() { return view.visible_rows / 2; }
int last() { return tree::tree_table.last_index; }

void plain() { views::draw_cursor_line(false); }
void bar() { views::draw_cursor_line(true); }

// Reads and discards the keys that are waiting.
void drain_keyboard() {
    while (console::key_pressed() != 0) console::key_poll();
}

// The tree rows move one screen row down; the first tree row is left to draw.
void scroll_down_one_row() {
    console::scroll_rect(2, 4, static_cast<int16_t>(view.line_width + 1),
                         static_cast<int16_t>(rows() + 2), 2, 5);
}

// The tree rows move one screen row up; the last tree row is left to draw.
void scroll_up_one_row() {
    console::scroll_rect(2, 5, static_cast<int16_t>(view.line_width + 1),
                         static_cast<int16_t>(rows() + 3), 2, 4);
}

// Draws the resident panel for the node under the cursor.
void show_panel(LoopState& s) {
    s.panel_fresh = true;
    tree::node_path(s.path, views::cursor_node());
    views::file_panel(s.path);
}

// After a cursor step: the path line (not in fast mode), and the panel goes stale.
void closing_step(LoopState& s) {
    if (!s.fast_mode) views::draw_path_line();
    if (view.file_panel_on) s.panel_fresh = false;
}

// No key to act on: the stale panel is drawn again.
void idle_step(LoopState& s) {
    if (view.file_panel_on && !s.fast_mode && !s.panel_fresh) show_panel(s);
}

// The fast cursor met an end of the tree.
void fast_stop(LoopState& s) {
    if (!s.fast_mode) return;
    s.fast_mode = false;
    views::draw_path_line();
    if (view.file_panel_on && !s.panel_fresh) show_panel(s);
}

// Cursor up one node, scrolling at the first tree row.
void cursor_up(LoopState& s) {
    if (view.cursor_row > 0) {
        plain();
        --view.cursor_row;
        bar();
        closing_step(s);
    } else if (view.top_index > 0) {
        plain();
        --view.top_index;
        scroll_down_one_row();
        bar();
        closing_step(s);
    } else {
        fast_stop(s);
    }
}

// Cursor down one node, scrolling at the last tree row.
void cursor_down(LoopState& s) {
    const bool more = views::cursor_node() < last();
    if (!more) {
        fast_stop(s);
        return;
    }
    plain();
    if (view.cursor_row + 1 == rows()) {
        ++view.top_index;
        scroll_up_one_row();
    } else {
        ++view.cursor_row;
    }
    bar();
    closing_step(s);
}

// PgUp / ROLL DOWN: the list moves down by up to half nodes, one row at a time.
void half_page_up(LoopState& s) {
    drain_keyboard();
    if (view.top_index > 0) {
        plain();
        const int16_t row = view.cursor_row;
        view.cursor_row = 0;
        for (int i = 0; i < half(); ++i) {
            if (view.top_index > 0) {
                --view.top_index;
                scroll_down_one_row();
                plain();
            }
        }
        view.cursor_row = row;
        bar();
        closing_step(s);
    } else if (view.cursor_row > 0) {
        plain();
        view.cursor_row = 0;
        bar();
        closing_step(s);
    }
}

// PgDn / ROLL UP: the list moves up by up to half nodes, one row at a time.
void half_page_down(LoopState& s) {
    drain_keyboard();
    if (last() > rows() - 1 && view.top_index + rows() - 1 != last()) {
        plain();
        const int16_t row = view.cursor_row;
        view.cursor_row = static_cast<int16_t>(rows() - 1);
        for (int i = 0; i < half(); ++i) {
            if (view.top_index + view.cursor_row != last()) {
                ++view.top_index;
                scroll_up_one_row();
                plain();
            }
        }
        view.cursor_row = row;
        bar();
        closing_step(s);
    } else if (last() - view.top_index != view.cursor_row) {
        plain();
        view.cursor_row = static_cast<int16_t>(last() - view.top_index);
        bar();
        closing_step(s);
    }
}

// Puts the cursor bar on tree row half, where the jumps leave it.
void bar_to_half_row() {
    if (last() > rows() && view.cursor_row != half()) {
        plain();
        view.cursor_row = static_cast<int16_t>(half());
        bar();
    }
}

// Left / ←: the window jumps up by half its height.
void half_page_jump_up(LoopState& s) {
    drain_keyboard();
    if (view.top_index == 0 && last() > rows() && view.cursor_row == half()) return;
    if (view.top_index > 0) {
        const int top = view.top_index - half();
        view.top_index = static_cast<int16_t>(top < 0 ? 0 : top);
        views::draw_tree_list();
        view.cursor_row = static_cast<int16_t>(half());
        bar();
    }
    bar_to_half_row();
    closing_step(s);
}

// Right / →: the window jumps down by half its height.
void half_page_jump_down(LoopState& s) {
    drain_keyboard();
    const bool at_end = view.top_index + rows() - 1 == last();
    if (at_end && last() > rows() && view.cursor_row == half()) return;
    if (last() > rows() - 1 && !at_end) {
        const int top = view.top_index + half();
        const int end_top = last() - rows() + 1;
        view.top_index = static_cast<int16_t>(top < end_top ? top : end_top);
        views::draw_tree_list();
        view.cursor_row = static_cast<int16_t>(half());
        bar();
    }
    bar_to_half_row();
    closing_step(s);
}

// SHIFT+Left/Right: the tree rows are cut 3 columns more or less on the left.
void scroll_sideways(int step) {
    drain_keyboard();
    const int offset = view.horizontal_offset + step;
    if (offset < 0 || offset > 72) return;
    view.horizontal_offset = static_cast<int16_t>(offset);
    views::draw_tree_list();
    bar();
}

// Splits the key of this pass into character and scan code.
void take_key(LoopState& s, console::KeyCode key) {
    uint8_t c = static_cast<uint8_t>(key & 0xFF);
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    s.character = c;
    s.scan = c == 0 ? static_cast<uint8_t>(key >> 8) : 0;
}

// Carries out a key that the command keys left, by its scan code.
void navigation_key(LoopState& s, bool shifted) {
    switch (s.scan) {
    case build::scan_home:
        views::move_cursor_to(tree::tree_table.current_index);
        closing_step(s);
        break;
    case build::scan_up: cursor_up(s); break;
    case build::scan_down: cursor_down(s); break;
    case build::scan_page_up: half_page_up(s); break;
    case build::scan_page_down: half_page_down(s); break;
    case build::scan_left:
        if (shifted) {
            scroll_sideways(-3);
        } else {
            half_page_jump_up(s);
        }
        break;
    case build::scan_right:
        if (shifted) {
            scroll_sideways(3);
        } else {
            half_page_jump_down(s);
        }
        break;
    case build::scan_help:
        if (!views::show_help()) fatal_exit(Fatal::out_of_memory);
        closing_step(s);
        break;
    default: idle_step(s); break;
    }
}

}  // namespace

// The main loop of the program; returns the result that ended it (1, 2 or 3).
BrowseResult browse_loop() {
    browse_running = true;
    LoopState s;
    if (view.file_panel_on) show_panel(s);

    for (;;) {
        const console::KeyCode key = console::key_poll();
        if (!s.fast_mode) {
            take_key(s, key);
        } else {
            // The key of the fast cursor repeats itself; anything typed meanwhile is dropped.
            drain_keyboard();
        }
        const uint16_t shift = console::shift_state();
        const bool shifted = (shift & build::shift_bits) != 0;

        if (shifted && (s.scan == build::scan_up || s.scan == build::scan_down)) {
            s.fast_mode = true;
        } else if (s.fast_mode) {
            views::draw_path_line();
            s.fast_mode = false;
            s.character = 0;
            s.scan = 0;
        }
        if constexpr (build::maps_shift_tab) {
            if (s.scan == build::scan_shift_tab) s.character = 0x09;
        }

        const BrowseResult r = handle_command_key(s.character, shift);
        if (r == browse_change_dir || r == browse_quit || r == browse_change_dir_and_run) return r;
        if (r == browse_handled) continue;
        navigation_key(s, shifted);
    }
}

}  // namespace core
