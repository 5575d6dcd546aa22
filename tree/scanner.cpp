// The directory scanner: fills the tree table from the disk with the DOS
// directory search, depth first, the entries of each directory in the order
// the search returns them, with a running count on the progress row. Also
// the attribute mask it admits and the fatal exit for an over-long path,
// which the tree file reader shares. Serves load_drive.
#include "tree/scanner.hpp"

#include <cstdio>
#include <cstring>

#include "console/console.hpp"
#include "core/lifecycle.hpp"
#include "tree/tree_table.hpp"
#include "views/view_state.hpp"

namespace tree {

uint8_t attribute_mask = 0x27;

namespace {

constexpr uint8_t attr_directory = 0x10;   // DOS attribute: subdirectory
constexpr int counter_column = 44;
constexpr int message_column = 18;

// "%c: ディレクトリ読み込み中" in Shift-JIS.
constexpr const char reading_japanese[] =
    "%c: "
    "\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67\x83\x8a\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x92\x86";
constexpr const char reading_english[] = "%c: Now Directory reading ";

// "\npath が%d文字を越えました！\n" in Shift-JIS.
constexpr const char too_long_japanese[] =
    "\npath \x82\xaa"
    "%d"
    "\x95\xb6\x8e\x9a\x82\xf0\x89\x7a\x82\xa6\x82\xdc\x82\xb5\x82\xbd\x81\x49"
    "\n";
constexpr const char too_long_english[] = "\npath size over %d character !\n";

// Whether the entry in `record` belongs in the tree.
bool qualifies(const dos::SearchRecord* record) {
    const uint8_t attribute = record->attribute;
    const bool admitted = attribute == attr_directory ||
                          ((attribute & attr_directory) != 0 && (attribute & attribute_mask) != 0);
    return admitted && record->name[0] != '.';
}

}  // namespace

int find_first_subdir(const char* pattern, dos::SearchRecord* record) {
    if (dos::find_first(pattern, record, static_cast<uint16_t>(attribute_mask | attr_directory)) != 0)
        return -1;
    if (qualifies(record)) return 0;
    return find_next_subdir(record);
}

int find_next_subdir(dos::SearchRecord* record) {
    while (dos::find_next(record) == 0) {
        if (qualifies(record)) return 0;
    }
    return -1;
}

void scan_directory(const char* path, int level, int parent) {
    dos::SearchRecord record;
    char pattern[80];
    char child[256];
    snprintf(pattern, sizeof pattern, "%s\\*.*", path);

    TreeTable& table = tree_table;
    int last_child = 0;
    for (int found = find_first_subdir(pattern, &record); found == 0; found = find_next_subdir(&record)) {
        // A full table ends this directory at once, its last child unmarked.
        if (table.last_index + 1 >= max_nodes) return;
        const int index = ++table.last_index;

        console::goto_xy(counter_column, static_cast<uint16_t>(progress_row()));
        console::screen_printf("(%3d)", table.last_index + 1);

        last_child = index;
        snprintf(child, sizeof child, "%s\\%.12s", path, record.name);
        if (strlen(child) > static_cast<size_t>(max_path)) path_too_long(child);

        TreeNode& node = table.nodes[index];
        memset(node.name, 0, sizeof node.name);
        memcpy(node.name, record.name, strnlen(record.name, sizeof node.name - 1));
        if (strcmp(child, table.current_path) == 0) table.current_index = static_cast<uint16_t>(index);
        node.level = static_cast<uint8_t>(level + 1);
        node.parent = static_cast<uint16_t>(parent);

        scan_directory(child, level + 1, index);
    }
    if (last_child != 0) table.nodes[last_child].level |= last_child_bit;
}

int progress_row() { return (views::view.visible_rows * 10 / 2 + 5) / 10 + 3; }

void scan_drive() {
    const int row = progress_row();
    const char letter = static_cast<char>('A' + drive_state.current_drive);
    console::set_color(7);
    console::goto_xy(message_column, static_cast<uint16_t>(row));
    console::screen_printf(core::text_profile == 1 ? reading_english : reading_japanese, letter);

    const char root[3] = {letter, ':', '\0'};
    scan_directory(root, 0, 0);

    console::goto_xy(message_column, static_cast<uint16_t>(row));
    console::put_string("                                 ");   // 33 blanks
}

void path_too_long(const char* path) {
    core::console_close();
    char line[300];
    snprintf(line, sizeof line, core::text_profile == 1 ? too_long_english : too_long_japanese, max_path - 1);
    dos::write_stdout(line);
    snprintf(line, sizeof line, "PATH=%s\n", path);
    dos::write_stdout(line);
    dos::exit_program(core::exit_fatal);
}

}  // namespace tree
