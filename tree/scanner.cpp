// The directory scanner: fills the tree table from the disk with the DOS
// directory search, depth first, the entries of each directory in the order
// the search returns them, telling its progress to whoever runs it. Also
// the attribute mask it admits. Serves drive loading and the re-read key.
#include "tree/scanner.hpp"

#include <cstdio>
#include <cstring>

namespace tree {

uint8_t attribute_mask = 0x27;

namespace {

constexpr uint8_t attr_directory = 0x10;   // DOS attribute: subdirectory

// Whether the entry in `record` belongs in the tree.
bool qualifies(const dos::SearchRecord* record) {
    const uint8_t attribute = record->attribute;
    const bool admitted = attribute == attr_directory ||
                          ((attribute & attr_directory) != 0 && (attribute & attribute_mask) != 0);
    return admitted && record->name[0] != '.';
}

// The depth-first walk; false when it stopped at a path too long, which is
// then in `result`.
bool scan_below(const char* path, int level, int parent, ScanProgress progress, FillResult* result) {
    dos::SearchRecord record;
    char pattern[80];
    char child[256];
    snprintf(pattern, sizeof pattern, "%s\\*.*", path);

    TreeTable& table = tree_table;
    int last_child = 0;
    for (int found = find_first_subdir(pattern, &record); found == 0; found = find_next_subdir(&record)) {
        // A full table ends this directory at once, its last child unmarked.
        if (table.last_index + 1 >= max_nodes) return true;
        const int index = ++table.last_index;
        if (progress != nullptr) progress(table.last_index + 1);

        last_child = index;
        snprintf(child, sizeof child, "%s\\%.12s", path, record.name);
        if (!child_path_fits(child, result)) return false;

        TreeNode& node = table.nodes[index];
        memset(node.name, 0, sizeof node.name);
        memcpy(node.name, record.name, strnlen(record.name, sizeof node.name - 1));
        if (strcmp(child, table.current_path) == 0) table.current_index = static_cast<uint16_t>(index);
        node.level = static_cast<uint8_t>(level + 1);
        node.parent = static_cast<uint16_t>(parent);

        if (!scan_below(child, level + 1, index, progress, result)) return false;
    }
    if (last_child != 0) table.nodes[last_child].level |= last_child_bit;
    return true;
}

}  // namespace

int find_first_subdir(const char* pattern, dos::SearchRecord* record) {
    if (dos::find_first(pattern, static_cast<uint16_t>(attribute_mask | attr_directory), record) != 0)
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

FillResult scan_directory(const char* path, int level, int parent, ScanProgress progress) {
    FillResult result;
    scan_below(path, level, parent, progress, &result);
    return result;
}

FillResult scan_drive(ScanProgress progress) {
    const char root[3] = {drive_letter(), ':', '\0'};
    return scan_directory(root, 0, 0, progress);
}

}  // namespace tree
