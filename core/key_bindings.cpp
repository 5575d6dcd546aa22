// The keys of the browse loop: one table that binds each key, with or
// without SHIFT, to its action, and the actions. The navigation keys move
// the cursor bar (cursor, page, half-page jumps, horizontal scroll, the
// current directory, help); the command keys end with or without a change
// of directory, jump to the parent, a sibling, the first or last node,
// switch drives, re-read and write the tree, list files, show the counter,
// open the DOS shell and (PC-9801) change the cursor bar. The search by
// initial letter of SHIFT is the loop's rule for keys the table leaves.
#include "core/key_bindings.hpp"

#include "build.hpp"
#include "console/console.hpp"
#include "core/drive_loading.hpp"
#include "core/lifecycle.hpp"
#include "dos/dos.hpp"
#include "tree/node_text.hpp"
#include "tree/tree_file.hpp"
#include "tree/tree_table.hpp"
#include "views/cursor_moves.hpp"
#include "views/file_lists.hpp"
#include "views/messages.hpp"
#include "views/tree_view.hpp"
#include "views/view_state.hpp"
#include "views/windows.hpp"

namespace core {

namespace {

using views::view;

// Directories, system and hidden entries: what RETURN may land on.
constexpr uint16_t existing_directory_mask = 0x16;

// A command key that did its work: the panel follows a cursor it moved.
BrowseResult done(bool moved) {
    if (moved) redraw_panel();
    return BrowseResult::handled;
}

// ---- navigation keys ---------------------------------------------------------------

BrowseResult go_home(BrowseState& s, uint8_t) {
    views::move_cursor_to(tree::tree_table.current_index);
    after_move(s);
    return BrowseResult::handled;
}

// Up and Down: one node; at an end the fast cursor stops.
BrowseResult step(BrowseState& s, bool moved) {
    if (moved) {
        after_move(s);
    } else {
        stop_fast_cursor(s);
    }
    return BrowseResult::handled;
}

BrowseResult step_up(BrowseState& s, uint8_t) { return step(s, views::step_cursor_up()); }
BrowseResult step_down(BrowseState& s, uint8_t) { return step(s, views::step_cursor_down()); }

// SHIFT+Up and SHIFT+Down: the same step, repeated while SHIFT is held.
BrowseResult fast_up(BrowseState& s, uint8_t) {
    s.fast_mode = true;
    return step(s, views::step_cursor_up());
}

BrowseResult fast_down(BrowseState& s, uint8_t) {
    s.fast_mode = true;
    return step(s, views::step_cursor_down());
}

// The page keys and the half-page jumps drop the keys typed ahead of them.
BrowseResult leap(BrowseState& s, bool (*move)()) {
    drain_keyboard();
    if (move()) after_move(s);
    return BrowseResult::handled;
}

BrowseResult page_up(BrowseState& s, uint8_t) { return leap(s, views::half_page_up); }
BrowseResult page_down(BrowseState& s, uint8_t) { return leap(s, views::half_page_down); }
BrowseResult jump_up(BrowseState& s, uint8_t) { return leap(s, views::half_page_jump_up); }
BrowseResult jump_down(BrowseState& s, uint8_t) { return leap(s, views::half_page_jump_down); }

// So does the sideways scroll.
BrowseResult scroll_left(BrowseState&, uint8_t) {
    drain_keyboard();
    views::scroll_sideways(-3);
    return BrowseResult::handled;
}

BrowseResult scroll_right(BrowseState&, uint8_t) {
    drain_keyboard();
    views::scroll_sideways(3);
    return BrowseResult::handled;
}

BrowseResult help(BrowseState& s, uint8_t) {
    if (!views::show_help()) fatal_exit(Fatal::out_of_memory);
    after_move(s);
    return BrowseResult::handled;
}

// ---- command keys --------------------------------------------------------------------

BrowseResult parent(BrowseState&, uint8_t) {
    views::move_cursor_to(tree::tree_table.nodes[views::cursor_node()].parent);
    return done(true);
}

BrowseResult next_sibling(BrowseState&, uint8_t) {
    views::jump_to_sibling(build::scan_down);
    return done(true);
}

BrowseResult previous_sibling(BrowseState&, uint8_t) {
    views::jump_to_sibling(build::scan_up);
    return done(true);
}

// RETURN: makes the directory under the cursor current; nothing when it is gone.
BrowseResult change_directory(bool and_run) {
    const int index = views::cursor_node();
    char path[256];
    if (index != 0) {
        tree::node_path(path, index);
        dos::SearchRecord record;
        if (dos::find_first(path, existing_directory_mask, &record) != 0) return BrowseResult::not_handled;
    }
    dos::select_drive(tree::drive_state.current_drive);   // 0Eh
    dos::change_dir(index == 0 ? "\\" : path);            // 3Bh; the outcome is not examined
    return and_run ? BrowseResult::change_dir_and_run : BrowseResult::change_dir;
}

BrowseResult choose_directory(BrowseState&, uint8_t) { return change_directory(false); }
BrowseResult choose_directory_and_run(BrowseState&, uint8_t) { return change_directory(true); }

BrowseResult quit(BrowseState&, uint8_t) { return BrowseResult::quit; }

BrowseResult list_files(BrowseState&, uint8_t) {
    char path[256];
    if (!views::file_list_popup(tree::node_path(path, views::cursor_node()))) fatal_exit(Fatal::out_of_memory);
    return done(false);
}

// Digits 1 to 9: shows drive A to I after a silent probe; nothing when refused.
BrowseResult change_drive(BrowseState&, uint8_t digit) {
    tree::DriveState& drives = tree::drive_state;
    const int drive = digit - '1';
    if (drive >= drives.drive_count || drive == drives.current_drive) return BrowseResult::not_handled;
    dos::set_critical_handler(silent_error_handler);   // 25h 24h
    char directory[64];
    // A drive that is not ready fails the probe through the silent answer.
    if (dos::get_current_dir(static_cast<uint8_t>(drive + 1), directory) != 0) return BrowseResult::not_handled;   // 47h
    drives.current_drive = static_cast<uint8_t>(drive);
    load_drive(true);
    return done(true);
}

BrowseResult first_node(BrowseState&, uint8_t) { return done(views::jump_to_end(0)); }
BrowseResult last_node(BrowseState&, uint8_t) { return done(views::jump_to_end(tree::tree_table.last_index)); }

BrowseResult counter(BrowseState&, uint8_t) {
    views::show_counter(!view.show_counter);
    return done(false);
}

// "F": the resident panel on (drawn at once), or off and blanked.
BrowseResult file_panel(BrowseState&, uint8_t) {
    if (view.file_panel_on) {
        views::hide_file_panel();
        return done(false);
    }
    views::use_file_panel(true);
    return done(true);
}

// "H": the DOS shell on the user's own screen, then the main screen anew.
BrowseResult dos_shell(BrowseState&, uint8_t) {
    const char* comspec = dos::get_env("COMSPEC");
    if (comspec == nullptr || comspec[0] == '\0') return BrowseResult::not_handled;   // an empty COMSPEC names nothing
    console_close();
    dos::write_stdout(views::messages().shell_return);
    dos::run_and_wait(comspec);   // its outcome is ignored
    console_open();
    views::draw_main_screen();
    return done(true);
}

BrowseResult select_drive(BrowseState&, uint8_t) {
    if (!choose_drive()) return done(false);
    load_drive(true);
    return done(true);
}

BrowseResult reread_tree(BrowseState&, uint8_t) {
    load_drive(false);
    return done(true);
}

BrowseResult write_tree(BrowseState&, uint8_t) {
    tree::write_tree_file();   // a failed write leaves the old file; nothing is shown
    return done(false);
}

// "-": the cursor bar style, in the build that has an underline cursor.
BrowseResult cursor_style(BrowseState&, uint8_t) {
    if constexpr (!build::has_underline_cursor) return BrowseResult::not_handled;
    views::toggle_cursor_style();
    return done(false);
}

constexpr uint16_t scan(uint8_t code) { return static_cast<uint16_t>(code << 8); }

constexpr KeyBinding bindings[] = {
    {scan(build::scan_home), Shift::either, go_home},
    {scan(build::scan_up), Shift::without, step_up},
    {scan(build::scan_up), Shift::with, fast_up},
    {scan(build::scan_down), Shift::without, step_down},
    {scan(build::scan_down), Shift::with, fast_down},
    {scan(build::scan_page_up), Shift::either, page_up},
    {scan(build::scan_page_down), Shift::either, page_down},
    {scan(build::scan_left), Shift::without, jump_up},
    {scan(build::scan_left), Shift::with, scroll_left},
    {scan(build::scan_right), Shift::without, jump_down},
    {scan(build::scan_right), Shift::with, scroll_right},
    {scan(build::scan_help), Shift::either, help},
    {0x08, Shift::without, parent},                       // BS
    {0x09, Shift::without, next_sibling},                 // TAB
    {0x09, Shift::with, previous_sibling},
    {0x0D, Shift::without, choose_directory},             // RETURN
    {0x0D, Shift::with, choose_directory_and_run},
    {0x1B, Shift::without, quit},                         // ESC
    {' ', Shift::without, list_files},
    {'1', Shift::without, change_drive},
    {'2', Shift::without, change_drive},
    {'3', Shift::without, change_drive},
    {'4', Shift::without, change_drive},
    {'5', Shift::without, change_drive},
    {'6', Shift::without, change_drive},
    {'7', Shift::without, change_drive},
    {'8', Shift::without, change_drive},
    {'9', Shift::without, change_drive},
    {'<', Shift::either, first_node},
    {'>', Shift::either, last_node},
    {'C', Shift::without, counter},
    {'F', Shift::without, file_panel},
    {'H', Shift::without, dos_shell},
    {'L', Shift::without, select_drive},
    {'R', Shift::without, reread_tree},
    {'W', Shift::without, write_tree},
    {'-', Shift::without, cursor_style},
};

}  // namespace

const KeyBinding* find_binding(uint16_t key, bool shifted) {
    const Shift wanted = shifted ? Shift::with : Shift::without;
    for (const KeyBinding& b : bindings) {
        if (b.key == key && (b.shift == Shift::either || b.shift == wanted)) return &b;
    }
    return nullptr;
}

BrowseResult search_initial(BrowseState&, uint8_t character) {
    views::jump_to_initial(character);
    return done(true);
}

}  // namespace core
