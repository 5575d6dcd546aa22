// Taking the text screen over from DOS and giving it back exactly as it
// was: the saved left 65 columns of the rows the main window uses, the
// cursor, the video or CRT mode, and the Ctrl-Break handler. Also the
// program-wide flags text_profile and browse_running. Used by main, by the
// DOS shell key and by every fatal path, which closes before it writes.
#include "core/lifecycle.hpp"

#include "build.hpp"
#include "dos/dos.hpp"
#include "views/view_state.hpp"

namespace core {

console::TextProfile text_profile = 0;
bool browse_running = false;

namespace {

// What console_open found and console_close puts back.
struct SavedScreen {
    void* buffer = nullptr;        // 260 bytes per row, rows 1 to visible_rows + 4
    uint16_t saved_column = 1;     // 1-based
    uint16_t saved_row = 1;        // 1-based, one row above the starting row
    console::DisplayKind kind = console::display_dosv;   // IBM PS/55 build only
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
    if (block == nullptr) {
        // "メモリが足りません", the same in both languages.
        dos::write_stdout("\x83\x81\x83\x82\x83\x8a\x82\xaa\x91\xab\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n");
        dos::exit_program(exit_fatal);
    }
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
        text_profile = 0;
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
        if (saved_screen.kind == console::display_dosv) {
            // 0040:0084 holds the text rows - 1; four rows go to frame, path and separator.
            views::view.visible_rows = static_cast<int16_t>(console::bios_rows_minus_1() - 3);
        } else {
            saved_screen.display_mode = console::get_video_mode();   // INT 10h AH=0Fh
        }
        text_profile = console::detect_text_profile();
        saved_screen.buffer = allocate_save_buffer();
        console::save_rect(1, 1, 65, saved_bottom(), saved_screen.buffer);
        dos::set_break_vector(break_handler);   // 25h 23h
        save_cursor();
        if (saved_screen.kind == console::display_ps55) console::set_video_mode(0x0E);   // INT 10h AH=00h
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
        if (saved_screen.kind == console::display_ps55) {
            console::set_video_mode(static_cast<uint8_t>(saved_screen.display_mode));
        }
    }
    console::goto_xy(saved_screen.saved_column, saved_screen.saved_row);
    console::set_cursor_visible(true);
    console::restore_rect(1, 1, 65, saved_bottom(), saved_screen.buffer);
    dos::release(saved_screen.buffer);
    saved_screen.buffer = nullptr;
}

namespace testing {

void reset() {
    if (saved_screen.buffer != nullptr) dos::release(saved_screen.buffer);
    saved_screen = SavedScreen{};
    browse_running = false;
    text_profile = 0;
}

}  // namespace testing

}  // namespace core
