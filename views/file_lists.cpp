// The file names of the directory under the cursor, in the right 30 columns
// of the tree area: the paged pop-up of SPACE, which saves and restores what
// it covers, and the resident panel of "F", which is drawn into the tree
// area and saves nothing. Both read the directory with the DOS search for
// normal, hidden and system files, in the order DOS returns them.
//
// Serves the command keys (SPACE, "F") and the browse loop (the panel
// follows the cursor while the keyboard is idle).
#include "views/file_lists.hpp"

#include <cstring>

#include "build.hpp"
#include "console/console.hpp"
#include "dos/dos.hpp"
#include "views/tree_view.hpp"
#include "views/view_state.hpp"
#include "views/windows.hpp"

namespace views {

namespace {

constexpr console::ColorCode name_color = 2;   // names and page indicator

// The window: columns 35-64, rows 4 to R + 3, R = visible_rows.
constexpr int16_t window_left = 35, window_right = 64, window_top = 4;
constexpr int16_t window_width = window_right - window_left + 1;
constexpr uint16_t save_bytes_per_row = 4 * window_width;   // 4 bytes per cell

// The name buffer: 512 slots of an 8.3 name and its terminator.
constexpr int max_names = 512;
constexpr int name_slot = 13;
constexpr uint16_t name_buffer_bytes = max_names * name_slot;

// Search attributes: hidden 0x02 and system 0x04 beside normal files; no
// directories, no volume label.
constexpr uint16_t file_attributes = 0x06;

constexpr int pattern_size = 80;

// Names per page: two columns over the inside of the box.
int names_per_page() { return (view.visible_rows - 2) * 2; }

// Places the cursor for name number `i` of a page: two columns, left to right, then down.
void goto_name(int i) {
    console::goto_xy(static_cast<uint16_t>(37 + 14 * (i % 2)), static_cast<uint16_t>(5 + i / 2));
}

// Whether the path's last character is a backslash. A 5Ch byte can be the
// trail byte of a Shift-JIS character ("表" is 95h 5Ch), so the path is
// walked character by character.
bool ends_with_backslash(const char* path) {
    bool last_is_backslash = false;
    for (const char* p = path; *p != '\0'; ++p) {
        uint8_t c = static_cast<uint8_t>(*p);
        last_is_backslash = c == '\\';
        if (console::is_lead_byte(c) && p[1] != '\0') ++p;
    }
    return last_is_backslash;
}

// The search pattern "<dir_path>\*.*" (no doubled backslash after a root).
void build_pattern(char* pattern, const char* dir_path) {
    size_t length = std::strlen(dir_path);
    // Paths hold at most 66 characters; anything longer is cut to fit.
    if (length > pattern_size - 5) length = pattern_size - 5;
    std::memcpy(pattern, dir_path, length);
    pattern[length] = '\0';
    if (!ends_with_backslash(pattern)) pattern[length++] = '\\';
    std::memcpy(pattern + length, "*.*", 4);
}

// Writes the first names the search gives straight onto the screen, at
// most one screen of them; for the panel and the pop-up without a name
// buffer.
void draw_first_names(const char* pattern) {
    const int per_page = names_per_page();
    dos::SearchRecord record;
    int found = dos::find_first(pattern, file_attributes, &record);
    // A drive-not-ready dialog during the search leaves its own colour.
    console::set_color(name_color);
    for (int i = 0; i < per_page && found == 0; ++i) {
        record.name[name_slot - 1] = '\0';
        goto_name(i);
        console::put_string(record.name);
        found = dos::find_next(&record);
    }
}

}  // namespace

// The file list window of SPACE: pages of names until a character key.
bool file_list_popup(const char* dir_path) {
    const int16_t rows = view.visible_rows;
    const int16_t bottom = static_cast<int16_t>(window_top + rows - 1);
    void* saved = dos::allocate(static_cast<uint16_t>(save_bytes_per_row * rows));
    if (saved == nullptr) return false;
    void* names = dos::allocate(name_buffer_bytes);   // without it: one screen, no paging

    console::save_rect(window_left, window_top, window_right, bottom, saved);
    draw_box(window_left, window_top, window_width, rows);
    console::set_color(name_color);

    char pattern[pattern_size];
    build_pattern(pattern, dir_path);

    if (names != nullptr) {
        list_file_pages(pattern, static_cast<char(*)[name_slot]>(names));
    } else {
        draw_first_names(pattern);
        console::key_read();
    }

    console::restore_rect(window_left, window_top, window_right, bottom, saved);
    if (names != nullptr) dos::release(names);
    dos::release(saved);
    return true;
}

// The paged part of the pop-up: reads up to 512 names into `names`, shows
// them a page at a time and returns on the first key with a character.
void list_file_pages(const char* pattern, char (*names)[13]) {
    console::set_color(name_color);
    const int per_page = names_per_page();
    const int16_t list_bottom = static_cast<int16_t>(view.visible_rows + 2);

    int count = 0;
    dos::SearchRecord record;
    int found = dos::find_first(pattern, file_attributes, &record);
    while (count < max_names && found == 0) {
        std::memcpy(names[count], record.name, name_slot);
        names[count][name_slot - 1] = '\0';
        ++count;
        found = dos::find_next(&record);
    }

    int pages = count / per_page + (count % per_page != 0 ? 1 : 0);
    if (pages < 1) pages = 1;
    int page = 1;
    int shown = 0;   // the page on screen; none yet

    for (;;) {
        if (page != shown) {
            console::set_color(name_color);
            console::goto_xy(58, 4);
            console::screen_printf("%2d/%2d", page, pages);
            console::clear_rect(36, 5, 63, list_bottom);
            const int first = (page - 1) * per_page;
            for (int n = first; n < first + per_page && n < count; ++n) {
                goto_name(n - first);
                console::put_string(names[n]);
            }
            shown = page;
        }

        console::KeyCode key = console::key_read();
        if ((key & 0xFF) != 0) return;   // any key with a character closes the list
        uint8_t scan = static_cast<uint8_t>(key >> 8);
        if (scan == build::scan_up || scan == build::scan_page_up || scan == build::scan_left) {
            if (page > 1) --page;
        } else if (scan == build::scan_right || scan == build::scan_down ||
                   scan == build::scan_page_down) {
            if (page < pages) ++page;
        }
    }
}

// The resident panel off: the tree rows at full width over a blank area.
void hide_file_panel() {
    use_file_panel(false);
    console::clear_rect(window_left, window_top, window_right, static_cast<int16_t>(view.visible_rows + 3));
    draw_tree_list();
    draw_cursor_line(true);
}

// The resident panel: the box and the first page of names, drawn at once.
void file_panel(const char* dir_path) {
    draw_box(window_left, window_top, window_width, view.visible_rows);
    console::set_color(name_color);
    char pattern[pattern_size];
    build_pattern(pattern, dir_path);
    draw_first_names(pattern);
}

}  // namespace views
