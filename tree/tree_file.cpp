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

// The rebuild keeps one entry per level open, in static memory rather
// than on the stack (on DOS the stack is a few KiB). A record's name may be
// empty, so a level adds at least the backslash to a path: no rebuild that
// keeps to max_path holds more levels than this.
constexpr int max_levels = max_path;

struct OpenLevel {
    uint16_t parent;         // the node whose children these are
    uint16_t last_stored;    // the last node stored at this level; 0 none
    uint8_t path_length;     // the parent's path in `rebuild_path`
    bool ends_parent;        // the record that opened this level was a last child
};

OpenLevel open_levels[max_levels];
// The path of the node stored last, with room for one more name behind
// its parent's ("\" and 12 characters).
char rebuild_path[max_path + 1 + 12 + 1];

// Rebuilds the subtree below `path` (at most max_path characters), which is
// node `parent` at depth `level`, from the records: the next records are
// its children, each followed by its own. A level ends at a record with
// the last-child bit or when the records run out; its last node stored
// gets the bit. Ends at the first path longer than max_path, which is then
// in `result`.
void rebuild_subtree(RecordStream& records, const char* path, int level, int parent, FillResult* result) {
    TreeTable& table = tree_table;
    const size_t start_length = strnlen(path, max_path);
    memcpy(rebuild_path, path, start_length);
    open_levels[0] = OpenLevel{static_cast<uint16_t>(parent), 0, static_cast<uint8_t>(start_length), false};
    int depth = 0;
    for (;;) {
        OpenLevel& here = open_levels[depth];
        const TreeRecord* record = records.at(table.last_index + 1);
        bool level_ends = record == nullptr;
        if (record != nullptr) {
            const int index = ++table.last_index;
            const uint8_t record_level = record->level;
            char* end = rebuild_path + here.path_length;
            *end = '\\';
            const size_t name_length = strnlen(record->name, 12);   // at most 12 characters
            memcpy(end + 1, record->name, name_length);
            end[1 + name_length] = '\0';
            if (!child_path_fits(rebuild_path, size_t(end + 1 + name_length - rebuild_path), result)) return;

            TreeNode& node = table.nodes[index];
            memset(node.name, 0, sizeof node.name);
            memcpy(node.name, end + 1, name_length);
            if (strcmp(rebuild_path, table.current_path) == 0) table.current_index = static_cast<uint16_t>(index);
            node.level = static_cast<uint8_t>(level + depth + 1);
            node.parent = here.parent;
            here.last_stored = static_cast<uint16_t>(index);

            // A deeper record next opens this node's children, whatever the step.
            const TreeRecord* next = records.at(index + 1);
            const bool last = (record_level & last_child_bit) != 0;
            if (next != nullptr && (next->level & level_bits) > (record_level & level_bits) &&
                depth + 1 < max_levels) {
                ++depth;
                open_levels[depth] = OpenLevel{static_cast<uint16_t>(index), 0,
                                               static_cast<uint8_t>(here.path_length + 1 + name_length), last};
                continue;
            }
            level_ends = last;
        }
        // Levels that end close upwards: a level whose opening record was a
        // last child ends its parent's level with it.
        while (level_ends) {
            OpenLevel& closing = open_levels[depth];
            if (closing.last_stored != 0) table.nodes[closing.last_stored].level |= last_child_bit;
            if (depth == 0) return;
            level_ends = closing.ends_parent || record == nullptr;
            --depth;
        }
    }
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
