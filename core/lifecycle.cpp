// Taking the text screen over from DOS and giving it back exactly as it
// was: the saved left 65 columns of the rows the main window uses, the
// cursor, the video or CRT mode, and the Ctrl-Break handler. Also the
// program-wide flag browse_running and the fatal exit, which closes before
// it writes. Used by main, by the DOS shell key and by every fatal path.
#include "core/lifecycle.hpp"

#include <cstdio>

#include "build.hpp"
#include "dos/dos.hpp"
#include "tree/tree_table.hpp"
#include "views/messages.hpp"
#include "views/view_state.hpp"

namespace core {

bool browse_running = false;

namespace {

// What console_open found and console_close puts back.
struct SavedScreen {
    void* buffer = nullptr;        // 260 bytes per row, rows 1 to visible_rows + 4
    uint16_t saved_column = 1;     // 1-based
    uint16_t saved_row = 1;        // 1-based, one row above the starting row
    console::DisplayKind kind = console::DisplayKind::dosv;   // IBM PS/55 build only
    uint16_t display_mode = 0;     // IBM: video mode; PC-9801: CRT mode, low seven bits
};

SavedScreen saved_screen;

// Bytes of the saved area: 4 bytes for each of the 65 cells of a row.
size_t saved_bytes() { return 260u * static_cast<size_t>(views::view.visible_rows + 4); }

// The bottom row of the saved area.
int16_t saved_bottom() { return static_cast<int16_t>(views::view.visible_rows + 4); }

// Allocates the save buffer, or ends the program before the screen is touched.
void* allocate_save_buffer() {
    void* block = dos::allocate(saved_bytes());
    if (block == nullptr) fatal_exit(Fatal::out_of_memory);
    return block;
}

// Notes the cursor position; the row is kept one above the cursor's, so the
// closing cursor lands on the line of the command that started the program.
void save_cursor() {
    uint16_t column = 1;
    uint16_t row = 1;
    console::get_xy(&column, &row);
    saved_screen.saved_column = column;
    // A cursor on the top row has no row above it; it stays on row 1.
    saved_screen.saved_row = row > 1 ? static_cast<uint16_t>(row - 1) : 1;
}

}  // namespace

// Ctrl-Break (INT 23h): ignored, so Ctrl-Break and Ctrl-C never end the program.
void break_handler() {}

// Takes the screen over: display, language, saved area, cursor, Ctrl-Break.
void console_open() {
    if constexpr (build::pc9801) {
        // No display detection: always Japanese, 20 tree rows, 24 screen rows.
        saved_screen.buffer = allocate_save_buffer();
        console::save_rect(1, 1, 65, saved_bottom(), saved_screen.buffer);
        dos::set_break_vector(break_handler);   // 25h 23h
        save_cursor();
        // INT 18h AH=0Bh: the CRT mode; any of its low seven bits means a mode to undo.
        saved_screen.display_mode = console::get_crt_mode() & 0x7F;
        if (saved_screen.display_mode != 0) console::set_crt_mode(0);   // INT 18h AH=0Ah
        console::set_cursor_visible(false);
    } else {
        saved_screen.kind = console::detect_display_kind();
        if (saved_screen.kind == console::DisplayKind::dosv) {
            // 0040:0084 holds the text rows - 1; four rows go to frame, path and separator.
            views::set_visible_rows(static_cast<int16_t>(console::bios_rows_minus_1() - 3));
        } else {
            saved_screen.display_mode = console::get_video_mode();   // INT 10h AH=0Fh
        }
        saved_screen.buffer = allocate_save_buffer();
        console::save_rect(1, 1, 65, saved_bottom(), saved_screen.buffer);
        dos::set_break_vector(break_handler);   // 25h 23h
        save_cursor();
        if (saved_screen.kind == console::DisplayKind::ps55) console::set_video_mode(0x0E);   // INT 10h AH=00h
        console::set_cursor_visible(false);
    }
}

// Gives the screen back; without a saved screen (already given back) it does nothing.
void console_close() {
    if (saved_screen.buffer == nullptr) return;
    if constexpr (build::pc9801) {
        if (saved_screen.display_mode != 0) {
            console::set_crt_mode(static_cast<uint8_t>(saved_screen.display_mode));
        }
    } else {
        if (saved_screen.kind == console::DisplayKind::ps55) {
            console::set_video_mode(static_cast<uint8_t>(saved_screen.display_mode));
        }
    }
    console::goto_xy(saved_screen.saved_column, saved_screen.saved_row);
    console::set_cursor_visible(true);
    console::restore_rect(1, 1, 65, saved_bottom(), saved_screen.buffer);
    dos::release(saved_screen.buffer);
    saved_screen.buffer = nullptr;
}

void fatal_exit(Fatal condition, const char* path) {
    console_close();
    const views::MessageTable& text = views::messages();
    char line[128];
    switch (condition) {
    case Fatal::out_of_memory:
        dos::write_stdout(text.out_of_memory);
        dos::write_stdout("\n");
        break;
    case Fatal::invalid_drive: dos::write_stdout(text.invalid_drive); break;
    case Fatal::path_too_long:
        snprintf(line, sizeof line, text.path_too_long, tree::max_path - 1);
        dos::write_stdout(line);
        snprintf(line, sizeof line, text.long_path, path != nullptr ? path : "");
        dos::write_stdout(line);
        break;
    case Fatal::device_error: dos::write_stdout(text.device_error); break;
    }
    dos::exit_program(exit_fatal);
}

namespace testing {

void reset() {
    if (saved_screen.buffer != nullptr) dos::release(saved_screen.buffer);
    saved_screen = SavedScreen{};
    browse_running = false;
}

}  // namespace testing

}  // namespace core
