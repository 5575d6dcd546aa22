// The stepping moves of the cursor bar: the window onto the tree and the
// bar's row worked out here, on the view record, and drawn through the
// tree view. Serves the navigation keys and "<", ">", "-".
#include "views/cursor_moves.hpp"

#include <cstdint>

#include "console/console.hpp"
#include "tree/tree_table.hpp"
#include "views/tree_view.hpp"
#include "views/view_state.hpp"

namespace views {

namespace {

int rows() { return view.visible_rows; }
int half() { return view.visible_rows / 2; }
// Index of the last node, not a count: the tree holds last() + 1 nodes and fits the window when
// last() is at most rows() - 1.
int last() { return tree::tree_table.last_index; }

// Both draw at the row the view record holds at that moment, so plain() comes before a change of
// cursor_row or top_index and bar() after it.
void plain() { draw_cursor_line(false); }
void bar() { draw_cursor_line(true); }

// The tree rows move one screen row down; the first tree row is left to draw.
void scroll_down_one_row() {
    // With 20 tree rows, screen rows 4-22 land on 5-23 and the old row 23 is lost.
    console::scroll_rect(2, 4, static_cast<int16_t>(view.line_width + 1),
                         static_cast<int16_t>(rows() + 2), 2, 5);
}

// The tree rows move one screen row up; the last tree row is left to draw.
void scroll_up_one_row() {
    console::scroll_rect(2, 5, static_cast<int16_t>(view.line_width + 1),
                         static_cast<int16_t>(rows() + 3), 2, 4);
}

// Puts the cursor bar on tree row half, where the jumps leave it.
void bar_to_half_row() {
    if (last() > rows() && view.cursor_row != half()) {
        plain();
        view.cursor_row = static_cast<int16_t>(half());
        bar();
    }
}

}  // namespace

bool step_cursor_up() {
    if (view.cursor_row > 0) {
        plain();
        --view.cursor_row;
        bar();
        return true;
    }
    if (view.top_index > 0) {
        // The bar comes off before the scroll, or its highlight would be copied down with the row.
        plain();
        --view.top_index;
        scroll_down_one_row();
        bar();
        return true;
    }
    return false;
}

bool step_cursor_down() {
    if (cursor_node() >= last()) return false;
    plain();
    // On the bottom row the window moves instead of the bar, so cursor_row stays below rows().
    if (view.cursor_row + 1 == rows()) {
        ++view.top_index;
        scroll_up_one_row();
    } else {
        ++view.cursor_row;
    }
    bar();
    return true;
}

bool half_page_up() {
    if (view.top_index > 0) {
        plain();
        const int16_t row = view.cursor_row;
        // The bar's row is parked at 0 so that plain() in the loop draws the row each scroll
        // uncovers; the real row is put back afterwards.
        view.cursor_row = 0;
        for (int i = 0; i < half(); ++i) {
            // Near the top fewer rows move: with top_index 3 and half() 10, three scrolls are made
            // and the other passes do nothing.
            if (view.top_index > 0) {
                --view.top_index;
                scroll_down_one_row();
                plain();
            }
        }
        view.cursor_row = row;
        bar();
        return true;
    }
    if (view.cursor_row > 0) {
        plain();
        view.cursor_row = 0;
        bar();
        return true;
    }
    return false;
}

bool half_page_down() {
    // The first test leaves out trees that fit the window, the second a window already showing the
    // last node at its bottom.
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
        return true;
    }
    // The last node's row: with last() 7 and top_index 0 it is row 7, so a short tree never puts
    // the bar on an empty row.
    if (last() - view.top_index != view.cursor_row) {
        plain();
        view.cursor_row = static_cast<int16_t>(last() - view.top_index);
        bar();
        return true;
    }
    return false;
}

bool half_page_jump_up() {
    if (view.top_index == 0 && last() > rows() && view.cursor_row == half()) return false;
    if (view.top_index > 0) {
        const int top = view.top_index - half();
        view.top_index = static_cast<int16_t>(top < 0 ? 0 : top);
        draw_tree_list();
        view.cursor_row = static_cast<int16_t>(half());
        bar();
    }
    // Acts only when the window was already at the top; after a jump the bar is on the middle row
    // and this does nothing.
    bar_to_half_row();
    return true;
}

bool half_page_jump_down() {
    const bool at_end = view.top_index + rows() - 1 == last();
    if (at_end && last() > rows() && view.cursor_row == half()) return false;
    if (last() > rows() - 1 && !at_end) {
        const int top = view.top_index + half();
        // The top index that puts the last node on the bottom row: last() 50 with 20 rows gives
        // 31, so a jump from 28 stops at 31, not 38.
        const int end_top = last() - rows() + 1;
        view.top_index = static_cast<int16_t>(top < end_top ? top : end_top);
        draw_tree_list();
        view.cursor_row = static_cast<int16_t>(half());
        bar();
    }
    bar_to_half_row();
    return true;
}

void scroll_sideways(int step) {
    const int offset = view.horizontal_offset + step;
    // A step past either limit is refused whole, not shortened to fit.
    if (offset < 0 || offset > 72) return;
    view.horizontal_offset = static_cast<int16_t>(offset);
    draw_tree_list();
    bar();
}

bool jump_to_end(int target) {
    if (cursor_node() == target) return false;
    center_on(target);
    plain();
    draw_tree_list();
    // The path line is drawn here too, which the other moves leave to their caller.
    draw_path_line();
    bar();
    return true;
}

void toggle_cursor_style() {
    plain();
    view.cursor_style = view.cursor_style == cursor_reverse ? cursor_underline : cursor_reverse;
    bar();
}

}  // namespace views
