// The command keys: every key of the browse loop that has a character
// code. Ending with or without a change of directory, the parent, sibling,
// first and last node, the initial-letter search of SHIFT, the drive keys,
// re-reading and writing the tree, the file lists, the counter, the DOS
// shell and (PC-9801) the cursor bar style. Called by browse_loop for
// every pass; the result says whether the key was handled and how the
// program goes on.
#include <cstring>

#include "build.hpp"
#include "console/console.hpp"
#include "core/browse.hpp"
#include "core/drive_loading.hpp"
#include "core/lifecycle.hpp"
#include "dos/dos.hpp"
#include "tree/node_text.hpp"
#include "tree/tree_file.hpp"
#include "tree/tree_table.hpp"
#include "views/file_lists.hpp"
#include "views/messages.hpp"
#include "views/tree_view.hpp"
#include "views/view_state.hpp"
#include "views/windows.hpp"

namespace core {

namespace {

using views::view;

constexpr uint8_t key_bs = 0x08;
constexpr uint8_t key_tab = 0x09;
constexpr uint8_t key_return = 0x0D;
constexpr uint8_t key_esc = 0x1B;
constexpr uint8_t key_space = 0x20;

// Directories, system and hidden entries: what RETURN may land on.
constexpr uint16_t existing_directory_mask = 0x16;

void plain() { views::draw_cursor_line(false); }
void bar() { views::draw_cursor_line(true); }

// RETURN: makes the directory under the cursor current; 4 when it is gone.
BrowseResult change_directory(bool shifted) {
    const int index = views::cursor_node();
    char path[256];
    if (index != 0) {
        tree::node_path(path, index);
        dos::SearchRecord record;
        if (dos::find_first(path, &record, existing_directory_mask) != 0) return browse_not_handled;
    }
    dos::select_drive(tree::drive_state.current_drive);   // 0Eh
    dos::change_dir(index == 0 ? "\\" : path);            // 3Bh; the outcome is not examined
    return shifted ? browse_change_dir_and_run : browse_change_dir;
}

// Digits 1 to 9: shows drive A to I after a silent probe; false when refused.
bool change_drive(uint8_t character) {
    tree::DriveState& drives = tree::drive_state;
    const int drive = character - '1';
    if (drive >= drives.drive_count || drive == drives.current_drive) return false;
    dos::set_critical_handler(silent_error_handler);   // 25h 24h
    char directory[64];
    // A drive that is not ready fails the probe through the silent answer.
    if (dos::get_current_dir(static_cast<uint8_t>(drive + 1), directory) != 0) return false;   // 47h
    drives.current_drive = static_cast<uint8_t>(drive);
    load_drive(true);
    return true;
}

// "<" and ">": the whole tree area is drawn around the first or last node.
bool jump_to_end(int target) {
    if (views::cursor_node() == target) return false;
    views::center_on(target);
    plain();
    views::draw_tree_list();
    views::draw_path_line();
    bar();
    return true;
}

// "C": the position counter on, or covered by the frame line again.
void toggle_counter() {
    view.show_counter = !view.show_counter;
    if (view.show_counter) {
        views::draw_path_line();
        return;
    }
    const char* horizontal = console::frame_glyphs(console::console_text_profile()).horizontal;
    const size_t glyph = strlen(horizontal) <= 2 ? strlen(horizontal) : 2;
    char cover[11 * 2 + 1];
    size_t used = 0;
    for (int i = 0; i < 11; ++i) {
        memcpy(cover + used, horizontal, glyph);
        used += glyph;
    }
    cover[used] = '\0';
    console::set_color(5);
    console::goto_xy(54, 3);
    console::put_string(cover);
}

// "F": the resident panel on (drawn by the closing rule), or off and blanked.
bool toggle_file_panel() {
    if (view.file_panel_on) {
        view.file_panel_on = false;
        view.line_width = 63;
        console::clear_rect(35, 4, 64, static_cast<int16_t>(view.visible_rows + 3));
        views::draw_tree_list();
        bar();
        return false;
    }
    view.file_panel_on = true;
    view.line_width = 33;
    return true;
}

// "H": the DOS shell on the user's own screen, then the main screen anew.
bool dos_shell() {
    const char* comspec = dos::get_env("COMSPEC");
    if (comspec == nullptr || comspec[0] == '\0') return false;   // an empty COMSPEC names nothing
    console_close();
    dos::write_stdout(views::messages().shell_return);
    dos::run_and_wait(comspec);   // its outcome is ignored
    console_open();
    views::draw_frame();
    views::draw_tree_list();
    views::draw_path_line();
    bar();
    return true;
}

// "-" (PC-9801): the cursor bar between reverse and underline.
void toggle_cursor_style() {
    plain();
    view.cursor_style = view.cursor_style == 0x10 ? 0x40 : 0x10;
    bar();
}

}  // namespace

// Carries out a key with a character code; 4 leaves it to the navigation keys.
BrowseResult handle_command_key(uint8_t character, uint16_t shift) {
    if (character == 0) return browse_not_handled;
    const bool shifted = (shift & build::shift_bits) != 0;
    BrowseResult result = browse_not_handled;
    bool refresh = false;

    if (shifted && character != key_return && character != key_tab && character != '<' &&
        character != '>') {
        // With SHIFT every other key searches for a name beginning with its character.
        views::jump_to_initial(character);
        result = browse_handled;
        refresh = true;
    } else {
        switch (character) {
        case key_bs:
            views::move_cursor_to(tree::tree_table.nodes[views::cursor_node()].parent);
            result = browse_handled;
            refresh = true;
            break;
        case key_tab:
            views::jump_to_sibling(shifted ? build::scan_up : build::scan_down);
            result = browse_handled;
            refresh = true;
            break;
        case key_return: result = change_directory(shifted); break;
        case key_esc: result = browse_quit; break;
        case key_space: {
            char path[256];
            if (!views::file_list_popup(tree::node_path(path, views::cursor_node()))) fatal_exit(Fatal::out_of_memory);
            result = browse_handled;
            break;
        }
        case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            if (change_drive(character)) {
                result = browse_handled;
                refresh = true;
            }
            break;
        case '<':
            refresh = jump_to_end(0);
            result = browse_handled;
            break;
        case '>':
            refresh = jump_to_end(tree::tree_table.last_index);
            result = browse_handled;
            break;
        case 'C':
            toggle_counter();
            result = browse_handled;
            break;
        case 'F':
            refresh = toggle_file_panel();
            result = browse_handled;
            break;
        case 'H':
            if (dos_shell()) {
                result = browse_handled;
                refresh = true;
            }
            break;
        case 'L':
            if (choose_drive()) {
                load_drive(true);
                refresh = true;
            }
            result = browse_handled;
            break;
        case 'R':
            load_drive(false);
            result = browse_handled;
            refresh = true;
            break;
        case 'W':
            tree::write_tree_file();
            result = browse_handled;
            break;
        case '-':
            if constexpr (build::has_underline_cursor) {
                toggle_cursor_style();
                result = browse_handled;
            }
            break;
        default: break;
        }
    }

    if (result == browse_handled && view.file_panel_on && refresh) {
        char path[256];
        views::file_panel(tree::node_path(path, views::cursor_node()));
    }
    return result;
}

}  // namespace core
