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

// The file passes through one block of records at a time, in both
// directions, so the whole table's records never need memory of their own.
constexpr size_t block_records = 256;
unsigned char block[block_records * sizeof(TreeRecord)];

// "X:\VOVORU.DAT" of the current drive.
void tree_file_path(char* out) {
    snprintf(out, 16, "%c:\\VOVORU.DAT", drive_letter());
}

// Writes all of `size` bytes; false when fewer went.
bool put(dos::File* file, const void* data, size_t size) { return dos::write_bytes(file, data, size) == size; }

// The records of a file as they are read, by their number (1 for the first
// after the text section). Numbers only go forward, and the record before
// the newest one asked for stays readable; a record is read only whole.
class RecordStream {
public:
    // `have` bytes of the records are already at the start of `block`.
    RecordStream(dos::File* file, size_t have) : file_(file), have_(have) {}

    // Record `index`, or nullptr past the file's end or the table's size.
    // The pointer holds until the next call.
    const TreeRecord* at(int index) {
        if (index > max_records) return nullptr;
        while (static_cast<size_t>(index - first_ + 1) * sizeof(TreeRecord) > have_) {
            if (ended_) return nullptr;
            refill(index);
        }
        return reinterpret_cast<const TreeRecord*>(block + static_cast<size_t>(index - first_) * sizeof(TreeRecord));
    }

private:
    // Moves the record before `index` and what follows it to the front and
    // fills the rest of the block from the file.
    void refill(int index) {
        const int keep_from = index - 1 > first_ ? index - 1 : first_;
        const size_t offset = static_cast<size_t>(keep_from - first_) * sizeof(TreeRecord);
        memmove(block, block + offset, have_ - offset);
        have_ -= offset;
        first_ = keep_from;
        const size_t got = dos::read_records(file_, block + have_, 1, sizeof block - have_);
        if (got == 0) ended_ = true;
        have_ += got;
    }

    dos::File* file_;
    size_t have_;
    int first_ = 1;      // the record at the start of the block
    bool ended_ = false;
};

// Rebuilds the subtree below `path` (node `parent` at depth `level`) from
// the records; false when it stopped at a path too long, which is then in
// `result`.
bool rebuild_subtree(RecordStream& records, const char* path, int level, int parent, FillResult* result) {
    TreeTable& table = tree_table;
    char child[256];
    int last_stored = 0;
    while (const TreeRecord* record = records.at(table.last_index + 1)) {
        const int index = ++table.last_index;
        const uint8_t record_level = record->level;
        char name[13] = {};
        memcpy(name, record->name, strnlen(record->name, sizeof name - 1));   // at most 12 characters

        snprintf(child, sizeof child, "%s\\%s", path, name);
        if (!child_path_fits(child, result)) return false;

        TreeNode& node = table.nodes[index];
        memcpy(node.name, name, sizeof node.name);
        if (strcmp(child, table.current_path) == 0) table.current_index = static_cast<uint16_t>(index);
        node.level = static_cast<uint8_t>(level + 1);
        node.parent = static_cast<uint16_t>(parent);
        last_stored = index;

        // A deeper record next opens this node's children, whatever the step.
        const TreeRecord* next = records.at(index + 1);
        if (next != nullptr && (next->level & level_bits) > (record_level & level_bits)) {
            if (!rebuild_subtree(records, child, level + 1, index, result)) return false;
        }
        if ((record_level & last_child_bit) != 0) break;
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

    // The root has no record; a table of the root alone still has one, all zero.
    const int count = table.last_index > 0 ? table.last_index : 1;
    size_t used = 0;
    for (int i = 1; i <= count; ++i) {
        TreeRecord& record = *reinterpret_cast<TreeRecord*>(block + used);
        memset(&record, 0, sizeof record);
        if (i <= table.last_index) {
            // Only the name itself: the bytes after its zero stay zero.
            const char* name = table.nodes[i].name;
            memcpy(record.name, name, strnlen(name, sizeof record.name - 1));
            record.level = table.nodes[i].level;
        }
        used += sizeof record;
        if (used == sizeof block || i == count) {
            written &= put(file, block, used);
            used = 0;
        }
    }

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
    // It is read a block at a time, and what follows the separator there is
    // the start of the records.
    size_t have = 0;
    size_t next = 0;   // the byte after the separator
    for (;;) {
        have = dos::read_records(file, block, 1, sizeof block);
        if (have == 0) return result;
        next = 0;
        while (next < have && block[next] != separator) ++next;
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
    memmove(block, block + next, have - next);
    RecordStream records(file, have - next);
    const TreeRecord* first = records.at(1);
    if (first == nullptr || first->name[0] == '\0') return result;

    const char root[3] = {drive_letter(), ':', '\0'};
    rebuild_subtree(records, root, 0, 0, &result);
    return result;
}

}  // namespace tree
