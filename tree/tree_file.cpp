// VOVORU.DAT, the saved tree of a drive: its writer (the W key) and its
// reader with the rebuild of the table from the records. Both work on the
// current drive's file and report how it went; drive loading decides what
// follows.
#include "tree/tree_file.hpp"

#include <cstdio>
#include <cstring>

#include "tree/node_text.hpp"
#include "tree/tree_table.hpp"

namespace tree {

namespace {

constexpr int separator = 0x1A;     // end of the text section (Ctrl-Z)
constexpr int max_records = max_nodes - 1;

// The records of one file: read by read_tree_file, built by write_tree_file.
TreeRecord record_buffer[max_records];

// "X:\VOVORU.DAT" of the current drive.
void tree_file_path(char* out) {
    snprintf(out, 16, "%c:\\VOVORU.DAT", 'A' + drive_state.current_drive);
}

// Writes all of `size` bytes; false when fewer went.
bool put(dos::File* file, const void* data, size_t size) { return dos::write_bytes(file, data, size) == size; }

// Rebuilds the subtree below `path` (node `parent` at depth `level`) from
// the records; false when it stopped at a path too long, which is then in
// `result`.
bool rebuild_subtree(const TreeRecord* records, int count, const char* path, int level, int parent,
                     FillResult* result) {
    TreeTable& table = tree_table;
    char child[256];
    int last_stored = 0;
    while (table.last_index < count) {
        const int index = ++table.last_index;
        const TreeRecord& record = records[index - 1];
        char name[13] = {};
        memcpy(name, record.name, strnlen(record.name, sizeof name - 1));   // at most 12 characters

        snprintf(child, sizeof child, "%s\\%s", path, name);
        if (!child_path_fits(child, result)) return false;

        TreeNode& node = table.nodes[index];
        memcpy(node.name, name, sizeof node.name);
        if (strcmp(child, table.current_path) == 0) table.current_index = static_cast<uint16_t>(index);
        node.level = static_cast<uint8_t>(level + 1);
        node.parent = static_cast<uint16_t>(parent);
        last_stored = index;

        // A deeper record next opens this node's children, whatever the step.
        if (index + 1 <= count && (records[index].level & level_bits) > (record.level & level_bits)) {
            if (!rebuild_subtree(records, count, child, level + 1, index, result)) return false;
        }
        if ((record.level & last_child_bit) != 0) break;
    }
    if (last_stored != 0) table.nodes[last_stored].level |= last_child_bit;
    return true;
}

}  // namespace

bool write_tree_file() {
    char path[16];
    tree_file_path(path);
    dos::File* file = dos::open_file(path, "wb");
    if (file == nullptr) return false;

    bool written = true;
    TreeTable& table = tree_table;
    char prefix[256];
    char name[256];
    for (int i = 0; i <= table.last_index; ++i) {
        node_line(prefix, name, i);
        written &= put(file, prefix, strlen(prefix));
        written &= put(file, name, strlen(name));
        written &= put(file, " \r\n", 3);
    }
    static const uint8_t separator_bytes[2] = {separator, 0x00};
    written &= put(file, separator_bytes, sizeof separator_bytes);

    const int count = table.last_index > 0 ? table.last_index : 1;
    memset(record_buffer, 0, sizeof(TreeRecord) * static_cast<size_t>(count));
    for (int i = 1; i <= table.last_index; ++i) {
        TreeRecord& record = record_buffer[i - 1];
        // Only the name itself: the bytes after its zero stay zero.
        const char* name = table.nodes[i].name;
        memcpy(record.name, name, strnlen(name, sizeof record.name - 1));
        record.level = table.nodes[i].level;
    }
    written &= put(file, record_buffer, sizeof(TreeRecord) * static_cast<size_t>(count));

    static const uint8_t trailer[2] = {0x00, 0x00};
    written &= put(file, trailer, sizeof trailer);
    dos::close_file(file);
    return written;
}

dos::File* open_tree_file() {
    char path[16];
    tree_file_path(path);
    return dos::open_file(path, "rb");
}

FillResult read_tree_file(dos::File* file) {
    FillResult result;
    // The text section is for people; a file without its end holds no tree.
    // It is read a block at a time into the record buffer, and what follows
    // the separator there is the start of the records.
    unsigned char* const bytes = reinterpret_cast<unsigned char*>(record_buffer);
    size_t have = 0;
    size_t next = 0;   // the byte after the separator
    for (;;) {
        have = dos::read_records(file, bytes, 1, sizeof record_buffer);
        if (have == 0) return result;
        next = 0;
        while (next < have && bytes[next] != separator) ++next;
        if (next < have) {
            ++next;
            break;
        }
    }
    // The 0x00 after the separator.
    if (next < have) {
        ++next;
    } else {
        dos::read_byte(file);
    }
    const size_t kept = have - next;
    memmove(bytes, bytes + next, kept);
    const size_t total = kept + dos::read_records(file, bytes + kept, 1, sizeof record_buffer - kept);
    const int count = static_cast<int>(total / sizeof(TreeRecord));
    if (count == 0 || record_buffer[0].name[0] == '\0') return result;

    const char root[3] = {static_cast<char>('A' + drive_state.current_drive), ':', '\0'};
    rebuild_subtree(record_buffer, count, root, 0, 0, &result);
    return result;
}

}  // namespace tree
