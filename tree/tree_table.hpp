// The tree of the drive being browsed: one fixed table of at most 1024
// nodes in pre-order (node 0 the root), and the drive state that says which
// drive it belongs to. Filled by the scanner (scanner.hpp) or from the tree
// file (tree_file.hpp); everything else addresses directories by node index.
//
// Invariants kept by the fillers: nodes 1..last_index in pre-order; a
// node's parent is smaller than its index and one level up; the last child
// of each node, and no other, carries the last-child bit (except where the
// scan stopped at the full table); no full path is longer than 66 characters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tree {

constexpr int max_nodes = 1024;
constexpr int max_path = 66;            // characters of a full DOS path
constexpr uint8_t last_child_bit = 0x80;
constexpr uint8_t level_bits = 0x7F;

struct TreeNode {
    char name[13] = {};     // 8.3 name, zero-terminated; "\" for the root
    uint8_t level = 0;      // bits 0-6 depth, bit 7 last child
    uint16_t parent = 0;
};

struct TreeTable {
    TreeNode nodes[max_nodes];
    uint16_t last_index = 0;
    uint16_t current_index = 0;
    char current_path[80] = {};   // "C:\DIR\SUB" of the drive's current directory
};

struct DriveState {
    uint8_t current_drive = 0;   // 0 = A
    uint8_t tree_drive = 0;
    uint16_t drive_count = 0;
};

// The program's single records.
extern TreeTable tree_table;
extern DriveState drive_state;

// The letter of the current drive.
inline char drive_letter() { return static_cast<char>('A' + drive_state.current_drive); }

// How filling the table from the disk or the tree file ended: whole (as far
// as the table holds), or stopped at a directory whose full path is longer
// than max_path characters. The program cannot go on with such a tree.
enum class FillStatus : uint8_t { ok, path_too_long };
struct FillResult {
    FillStatus status = FillStatus::ok;
    char long_path[96] = {};   // the path that was too long ("C:\...": at most 66 + 1 + 12 bytes)
};

// Whether the full path of a child, `length` characters (its strlen, which
// the callers have at hand), is within max_path; when it is not, says so in
// `result` with the path.
bool child_path_fits(const char* child, size_t length, FillResult* result);

// Empties the table down to the root of the current drive and notes the
// drive's current directory (47h), whose node the filling marks current.
void clear_tree();

inline int depth(const TreeNode& node) { return node.level & level_bits; }

}  // namespace tree
