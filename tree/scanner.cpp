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

// Whether the entry in `record` belongs in the tree. Asked once for every
// entry of every folder: inlined, so that it costs no call where calls are
// dear (the DOS executables on the emulated machine's CPU).
[[gnu::always_inline]] inline bool qualifies(const dos::SearchRecord* record) {
    const uint8_t attribute = record->attribute;
    const bool admitted = attribute == attr_directory ||
                          ((attribute & attr_directory) != 0 && (attribute & attribute_mask) != 0);
    return admitted && record->name[0] != '.';
}

// The walk keeps one entry per directory being searched, in static
// memory rather than on the stack: on DOS the stack is a few KiB, and a
// path of 66 characters holds 32 levels below the root. Every name the
// search gives has a character and a backslash before it, so no walk from
// a path of its own holds more levels than this.
constexpr int max_levels = max_path / 2 + 1;
static_assert(sizeof(TreeNode::name) - 1 == 12, "a node holds a name of 12 characters");

struct Level {
    dos::SearchRecord record;   // this directory's search, alive until it ends
    uint16_t node;              // the directory's node
    uint16_t last_child;        // the last child stored so far; 0 none
    uint8_t path_length;        // the directory's path in `walk_path`
};

Level levels[max_levels];
// The path of the directory searched deepest, with room for one more name
// behind it ("\" and 12 characters), or for the pattern "\*.*".
char walk_path[max_path + 1 + 12 + 1];

// Starts the search of level `depth`, whose path is the first
// `path_length` characters of walk_path.
int open_level(int depth) {
    char* end = walk_path + levels[depth].path_length;
    memcpy(end, "\\*.*", 5);
    const int found = find_first_subdir(walk_path, &levels[depth].record);
    *end = '\0';
    return found;
}

// The depth-first walk below `path` (at most max_path characters), which
// is node `parent` at depth `level`: the directories of one level in the
// order of the search, each followed by its subtree. Ends at the first path
// longer than max_path, which is then in `result`.
void walk(const char* path, int level, int parent, ScanProgress progress, FillResult* result) {
    TreeTable& table = tree_table;
    const size_t start_length = strnlen(path, max_path);
    memcpy(walk_path, path, start_length);
    walk_path[start_length] = '\0';
    levels[0].node = static_cast<uint16_t>(parent);
    levels[0].last_child = 0;
    levels[0].path_length = static_cast<uint8_t>(start_length);
    int depth = 0;
    int found = open_level(0);
    for (;;) {
        Level& here = levels[depth];
        // A full table ends this directory at once, its last child unmarked.
        const bool full = found == 0 && table.last_index + 1 >= max_nodes;
        if (found != 0 || full) {
            if (!full && here.last_child != 0) table.nodes[here.last_child].level |= last_child_bit;
            if (depth == 0) return;
            --depth;
            walk_path[levels[depth].path_length] = '\0';
            found = find_next_subdir(&levels[depth].record);
            continue;
        }
        const int index = ++table.last_index;
        if (progress != nullptr) progress(table.last_index + 1);
        here.last_child = static_cast<uint16_t>(index);

        char* end = walk_path + here.path_length;
        *end = '\\';
        const size_t name_length = strnlen(here.record.name, 12);
        memcpy(end + 1, here.record.name, name_length);
        end[1 + name_length] = '\0';
        if (!child_path_fits(walk_path, here.path_length + 1 + name_length, result)) return;

        TreeNode& node = table.nodes[index];
        memset(node.name, 0, sizeof node.name);
        memcpy(node.name, here.record.name, name_length);   // at most 12: the node's room
        if (strcmp(walk_path, table.current_path) == 0) table.current_index = static_cast<uint16_t>(index);
        node.level = static_cast<uint8_t>(level + depth + 1);
        node.parent = static_cast<uint16_t>(here.node);

        // The child's own search, below it; a name without a character
        // (which no directory search gives) is not entered.
        if (name_length == 0 || depth + 1 == max_levels) {
            found = find_next_subdir(&here.record);
            continue;
        }
        ++depth;
        levels[depth].node = static_cast<uint16_t>(index);
        levels[depth].last_child = 0;
        levels[depth].path_length = static_cast<uint8_t>(here.path_length + 1 + name_length);
        found = open_level(depth);
    }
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
    walk(path, level, parent, progress, &result);
    return result;
}

FillResult scan_drive(ScanProgress progress) {
    const char root[3] = {drive_letter(), ':', '\0'};
    return scan_directory(root, 0, 0, progress);
}

}  // namespace tree
