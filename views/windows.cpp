// The framed pop-up windows over the main screen: the help window, the
// drive selection and the drive-not-ready dialog. Every window saves the
// rectangle it covers in a heap block of its own, draws itself, waits for
// keys and puts the rectangle back, so nothing under it needs a redraw.
// Without a block for its save buffer a window draws nothing and says so;
// the caller ends the program.
//
// Serves the help key, the drive selection of "L" and of drive loading,
// the critical-error hook of drive loading, and the file lists (draw_box).
#include "views/windows.hpp"

#include <cstring>

#include "build.hpp"
#include "console/console.hpp"
#include "dos/dos.hpp"
#include "tree/tree_table.hpp"
#include "views/messages.hpp"

namespace views {

namespace {

constexpr console::ColorCode box_color = 7;   // boxes and dialog texts

constexpr uint8_t key_return = 0x0D;
constexpr uint8_t key_escape = 0x1B;

// Help window: columns 13-57, rows 4-23; 45 x 20 cells of 4 bytes.
constexpr int16_t help_left = 13, help_top = 4, help_right = 57, help_bottom = 23;
constexpr uint16_t help_buffer_bytes = 3600;

// Drive selection: columns 15-52, rows 10-13; 38 x 4 cells of 4 bytes.
constexpr int16_t drive_left = 15, drive_top = 10, drive_right = 52, drive_bottom = 13;
constexpr uint16_t drive_buffer_bytes = 608;
constexpr uint16_t letter_column = 42, letter_row = 12;   // between the brackets of the range

// Drive not ready: columns 15-52, rows 15-19; 38 x 5 cells of 4 bytes.
constexpr int16_t error_left = 15, error_top = 15, error_right = 52, error_bottom = 19;
constexpr uint16_t error_buffer_bytes = 760;


// Appends `glyph` `count` times to the row being built at `end`.
char* append_glyph(char* end, const char* glyph, int count) {
    size_t length = std::strlen(glyph);
    for (int i = 0; i < count; ++i) {
        std::memcpy(end, glyph, length);
        end += length;
    }
    return end;
}

// Writes the selected drive letter into the range line and leaves the cursor on it.
void show_drive_letter(uint8_t letter) {
    console::goto_xy(letter_column, letter_row);
    console::put_char(letter);
    console::goto_xy(letter_column, letter_row);
}

}  // namespace

// A framed, blanked rectangle in colour 7, one string per row.
void draw_box(int16_t column, int16_t row, int16_t width, int16_t height) {
    if (width < 2 || width > 79 || height < 2) return;
    const console::BoxGlyphs& glyph = console::box_glyphs(console::console_text_profile());
    console::set_color(box_color);
    // PC-9801: the box glyphs are single bytes in the lead-byte range.
    if constexpr (build::pc9801) console::set_double_byte(0);

    char line[80];
    char* end = line;
    end = append_glyph(end, glyph.top_left, 1);
    end = append_glyph(end, glyph.horizontal, width - 2);
    end = append_glyph(end, glyph.top_right, 1);
    *end = '\0';
    console::goto_xy(column, row);
    console::put_string(line);

    end = line;
    end = append_glyph(end, glyph.vertical, 1);
    end = append_glyph(end, " ", width - 2);
    end = append_glyph(end, glyph.vertical, 1);
    *end = '\0';
    for (int16_t y = row + 1; y <= row + height - 2; ++y) {
        console::goto_xy(column, y);
        console::put_string(line);
    }

    end = line;
    end = append_glyph(end, glyph.bottom_left, 1);
    end = append_glyph(end, glyph.horizontal, width - 2);
    end = append_glyph(end, glyph.bottom_right, 1);
    *end = '\0';
    console::goto_xy(column, row + height - 1);
    console::put_string(line);

    if constexpr (build::pc9801) console::set_double_byte(1);
}

// The help window of the help key: the key list until any key is pressed.
bool show_help() {
    void* saved = dos::allocate(help_buffer_bytes);
    if (saved == nullptr) return false;
    console::save_rect(help_left, help_top, help_right, help_bottom, saved);
    draw_box(help_left, help_top, help_right - help_left + 1, help_bottom - help_top + 1);

    const MessageTable& text = messages();
    console::set_color(box_color);
    for (uint16_t k = 0; k < 18; ++k) {
        if (text.help[k][0] == '\0') continue;
        console::goto_xy(16, 5 + k);
        console::put_string(text.help[k]);
    }
    console::key_read();

    console::restore_rect(help_left, help_top, help_right, help_bottom, saved);
    dos::release(saved);
    return true;
}

// The drive selection window, starting on current_drive.
DriveChoice select_drive_dialog(uint8_t* drive) {
    void* saved = dos::allocate(drive_buffer_bytes);
    if (saved == nullptr) return DriveChoice::no_memory;
    console::save_rect(drive_left, drive_top, drive_right, drive_bottom, saved);
    draw_box(drive_left, drive_top, drive_right - drive_left + 1, drive_bottom - drive_top + 1);

    // Letters A up to the last logical drive (at most Z).
    uint16_t count = tree::drive_state.drive_count;
    if (count < 1) count = 1;
    if (count > 26) count = 26;
    const uint8_t last = static_cast<uint8_t>('A' + count - 1);
    uint8_t selection = static_cast<uint8_t>(tree::drive_letter());

    const MessageTable& text = messages();
    console::set_color(box_color);
    console::goto_xy(19, 11);
    console::put_string(text.drive_prompt);
    console::goto_xy(21, 12);
    console::screen_printf(text.drive_range, last);

    console::goto_xy(letter_column, letter_row);
    console::set_cursor_visible(1);
    show_drive_letter(selection);

    uint8_t character = 0;
    while (character != key_return && character != key_escape) {
        console::KeyCode key = console::key_read();
        uint8_t scan = static_cast<uint8_t>(key >> 8);
        character = static_cast<uint8_t>(key & 0xFF);
        if (scan == build::scan_left) {
            // The character is not looked at: keypad 4 carries this scan code too.
            character = 0;
            selection = selection <= 'A' ? last : static_cast<uint8_t>(selection - 1);
        } else if (scan == build::scan_right) {
            character = 0;
            selection = selection >= last ? static_cast<uint8_t>('A') : static_cast<uint8_t>(selection + 1);
        } else {
            character = console::ascii_upper(character);
            if (character >= 'A' && character <= last) {
                selection = character;
            } else if (character != key_return && character != key_escape) {
                continue;   // nothing changed, nothing redrawn
            }
        }
        show_drive_letter(selection);
    }

    console::set_cursor_visible(0);
    console::restore_rect(drive_left, drive_top, drive_right, drive_bottom, saved);
    dos::release(saved);
    if (character != key_return) return DriveChoice::cancelled;
    *drive = static_cast<uint8_t>(selection - 'A');
    return DriveChoice::chosen;
}

// The drive-not-ready dialog of a disk error while a tree is loaded or
// browsed: abort or retry, chosen by key.
NotReadyAnswer drive_not_ready_dialog() {
    void* saved = dos::allocate(error_buffer_bytes);
    if (saved == nullptr) return NotReadyAnswer::no_memory;
    // The interrupted operation may go on writing where its cursor stood.
    uint16_t cursor_column = 1, cursor_row = 1;
    console::get_xy(&cursor_column, &cursor_row);

    console::save_rect(error_left, error_top, error_right, error_bottom, saved);
    draw_box(error_left, error_top, error_right - error_left + 1, error_bottom - error_top + 1);

    // The drive meant is current_drive; the drive DOS reports is not used.
    const MessageTable& text = messages();
    console::set_color(box_color);
    console::goto_xy(17, 16);
    console::screen_printf(text.drive_not_ready, tree::drive_letter());
    console::goto_xy(22, 18);
    console::put_string(text.abort_or_retry);
    console::goto_xy(48, 18);
    console::set_cursor_visible(1);

    bool retry = false;
    for (;;) {
        const uint8_t character = console::ascii_upper(static_cast<uint8_t>(console::key_read() & 0xFF));
        if (character == 'A' || character == key_escape) break;
        if (character == 'R') {
            retry = true;
            break;
        }
    }

    console::set_cursor_visible(0);
    console::restore_rect(error_left, error_top, error_right, error_bottom, saved);
    dos::release(saved);
    console::goto_xy(cursor_column, cursor_row);

    return retry ? NotReadyAnswer::retry : NotReadyAnswer::abort;
}

}  // namespace views
