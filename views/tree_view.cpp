// The main screen: the frame with its banner, credit and attribute-mask
// display, the path line with the position counter, the tree rows and the
// cursor bar; and the cursor jumps (to an initial letter, to a sibling, to
// any node) that redraw only what changed. Serves the browse loop, the
// command keys and load_drive.
#include "views/tree_view.hpp"

#include <cstdio>
#include <cstring>

#include "build.hpp"
#include "console/console.hpp"
#include "tree/node_text.hpp"
#include "tree/scanner.hpp"
#include "tree/tree_table.hpp"
#include "views/messages.hpp"
#include "views/tree_line.hpp"
#include "views/view_state.hpp"

namespace views {

namespace {

constexpr int frame_inner = 63;        // columns 2 to 64
constexpr int label_width = 59;        // banner or credit plus their H run
constexpr int path_width = 58;         // columns 7 to 64 of row 2

// Colour indices of the main screen.
constexpr console::ColorCode color_frame = 5;
constexpr console::ColorCode color_path = 6;
constexpr console::ColorCode color_tree = 7;

const console::FrameGlyphs& glyphs() { return console::frame_glyphs(console::console_text_profile()); }

// Appends `text` to the row being built in `row` (256 bytes).
void append(char* row, int* used, const char* text) {
    const size_t n = strlen(text);
    const size_t room = 255 - static_cast<size_t>(*used);
    const size_t take = n < room ? n : room;
    memcpy(row + *used, text, take);
    *used += static_cast<int>(take);
    row[*used] = '\0';
}

void append_repeated(char* row, int* used, const char* text, int times) {
    for (int i = 0; i < times; ++i) append(row, used, text);
}

// Writes one whole row at column 1.
void put_row(int screen_row, const char* row) {
    console::goto_xy(1, static_cast<uint16_t>(screen_row));
    console::put_string(row);
}

// The tree row of node `index` at screen row `screen_row`, in the colour set.
void put_tree_row(int index, int screen_row) {
    char prefix[256];
    char name[256];
    tree_line(prefix, name, index);
    console::goto_xy(2, static_cast<uint16_t>(screen_row));
    // The tree glyphs of the PC-9801 build are single cells in the lead-byte range.
    if constexpr (build::pc9801) console::set_double_byte(0);
    console::put_string(prefix);
    if constexpr (build::pc9801) console::set_double_byte(1);
    int field = view.line_width - static_cast<int>(strlen(prefix));
    if (field < 0) field = 0;
    console::screen_printf("%-*s", field, name);
}

// Cuts `text` to at most `width` bytes without leaving the lead byte of a
// double-byte character as its last byte: that byte becomes a blank.
void cut_at_character(char* text, int width) {
    if (static_cast<int>(strlen(text)) <= width) return;
    int i = 0;
    while (i < width) {
        if (console::is_lead_byte(static_cast<uint8_t>(text[i])) && text[i + 1] != '\0') {
            if (i + 1 == width) text[i] = ' ';
            i += 2;
        } else {
            ++i;
        }
    }
    text[width] = '\0';
}

int last_index() { return tree::tree_table.last_index; }

// Everything inside the frame: the tree rows, the path line and the cursor bar.
void draw_tree_area() {
    draw_tree_list();
    draw_path_line();
    draw_cursor_line(true);
}

}  // namespace

void draw_frame() {
    const console::FrameGlyphs& g = glyphs();
    char banner[64];
    snprintf(banner, sizeof banner, messages().banner, version, build::machine_name);
    char row[256];
    int used;

    console::set_color(color_frame);

    used = 0;
    row[0] = '\0';
    append(row, &used, g.top_left);
    append_repeated(row, &used, g.horizontal, 4);
    append(row, &used, banner);
    append_repeated(row, &used, g.horizontal, label_width - static_cast<int>(strlen(banner)));
    append(row, &used, g.top_right);
    put_row(1, row);

    // The path row and the tree rows: blank between the sides.
    used = 0;
    row[0] = '\0';
    append(row, &used, g.vertical);
    append_repeated(row, &used, " ", frame_inner);
    append(row, &used, g.vertical);
    put_row(2, row);
    char separator[256];
    int separator_used = 0;
    separator[0] = '\0';
    append(separator, &separator_used, g.left_junction);
    append_repeated(separator, &separator_used, g.horizontal, frame_inner);
    append(separator, &separator_used, g.right_junction);
    put_row(3, separator);
    for (int r = 4; r <= view.visible_rows + 3; ++r) put_row(r, row);

    used = 0;
    row[0] = '\0';
    append(row, &used, g.bottom_left);
    const char* credit = messages().credit;
    append_repeated(row, &used, g.horizontal, label_width - static_cast<int>(strlen(credit)));
    append(row, &used, credit);
    append_repeated(row, &used, g.horizontal, 4);
    append(row, &used, g.bottom_right);
    put_row(view.visible_rows + 4, row);

    if (view.show_attribute_mask) {
        const uint8_t mask = tree::attribute_mask;
        const char shown[7] = {
            '[',
            (mask & 0x01) != 0 ? 'R' : '-',
            (mask & 0x02) != 0 ? 'H' : '-',
            (mask & 0x04) != 0 ? 'S' : '-',
            (mask & 0x20) != 0 ? 'A' : '-',
            ']',
            '\0',
        };
        console::goto_xy(2, 3);
        console::put_string(shown);
    }
}

void center_on(int node) {
    const int16_t rows = view.visible_rows;
    const int16_t last = static_cast<int16_t>(last_index());
    int16_t top = 0;
    if (rows <= last) {
        const int16_t middle = static_cast<int16_t>((rows * 10 / 2 + 5) / 10);
        top = static_cast<int16_t>(node - middle + 1);
        if (top < 0) top = 0;
        if (top + rows - 1 > last) top = static_cast<int16_t>(last - rows + 1);
    }
    view.top_index = top;
    view.cursor_row = static_cast<int16_t>(node - top);
}

void draw_tree_list() {
    console::set_color(color_tree);
    const int end = view.top_index + view.visible_rows;
    for (int i = view.top_index; i < end && i <= last_index(); ++i) put_tree_row(i, i - view.top_index + 4);
}

void draw_cursor_line(bool on) {
    const int index = cursor_node();
    if (on) {
        const console::ColorCode base = index == tree::tree_table.current_index ? color_frame : color_path;
        console::set_color(static_cast<console::ColorCode>(base | view.cursor_style));
    } else {
        console::set_color(color_tree);
    }
    put_tree_row(index, view.cursor_row + 4);
}

void draw_path_line() {
    const int index = cursor_node();
    console::set_color(color_frame);
    console::goto_xy(2, 2);
    console::put_string(messages().path_label);

    console::set_color(color_path);
    console::goto_xy(7, 2);
    char path[256];
    tree::node_path(path, index);
    if (index == 0) strcat(path, messages().root_suffix);
    // A lone lead byte at the cut would join whatever is written next.
    cut_at_character(path, path_width);
    console::screen_printf("%-*.*s", path_width, path_width, path);

    if (view.show_counter) {
        console::set_color(color_frame);
        console::goto_xy(54, 3);
        console::screen_printf("[%4d/%4d]", index + 1, last_index() + 1);
    }
}

void show_counter(bool on) {
    view.show_counter = on;
    if (on) {
        draw_path_line();
        return;
    }
    // The frame line again over columns 54 to 64 of the separator line.
    char cover[256];
    int used = 0;
    cover[0] = '\0';
    append_repeated(cover, &used, glyphs().horizontal, 11);
    console::set_color(color_frame);
    console::goto_xy(54, 3);
    console::put_string(cover);
}

void draw_main_screen() {
    draw_frame();
    draw_tree_area();
}

void show_tree() {
    view.horizontal_offset = 0;
    center_on(tree::tree_table.current_index);
    draw_tree_area();
}

void move_cursor_to(int target) {
    const int16_t top = view.top_index;
    draw_cursor_line(false);
    center_on(target);
    if (view.top_index != top) draw_tree_list();
    draw_path_line();
    draw_cursor_line(true);
}

void jump_to_initial(uint8_t key) {
    const tree::TreeTable& table = tree::tree_table;
    int i = cursor_node() + 1;
    if (i > table.last_index) i = 0;
    while (i <= table.last_index && static_cast<uint8_t>(table.nodes[i].name[0]) != key) ++i;
    // No match onwards leaves the cursor on the last node.
    if (i >= table.last_index) i = table.last_index;
    move_cursor_to(i);
}

void jump_to_sibling(uint8_t direction) {
    const tree::TreeTable& table = tree::tree_table;
    const int depth = tree::depth(table.nodes[cursor_node()]);
    int i;
    if (direction == build::scan_up) {
        i = cursor_node() - 1;
        if (i < 0) i = 0;
        while (i >= 0 && tree::depth(table.nodes[i]) != depth) --i;
        if (i < 0) return;
    } else {
        i = cursor_node() + 1;
        if (i > table.last_index) i = table.last_index;
        while (i <= table.last_index && tree::depth(table.nodes[i]) != depth) ++i;
        if (i > table.last_index) return;
    }
    move_cursor_to(i);
}

}  // namespace views
