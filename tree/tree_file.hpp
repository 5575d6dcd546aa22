// VOVORU.DAT in a drive's root: a text listing of the tree (plain tree
// lines), 0x1A 0x00, one 16-byte record per node (name zero-filled to 13
// bytes, two zero bytes, the level byte), and 0x00 0x00. Written from the
// table and read into it, always the current drive's.
#pragma once

#include <cstdint>

#include "dos/dos.hpp"
#include "tree/tree_table.hpp"

namespace tree {

struct TreeRecord {
    char name[13];
    uint8_t zero[2];
    uint8_t level;
};
static_assert(sizeof(TreeRecord) == 16);

// Writes the table to the current drive's tree file; false when the file
// could not be made or a write fell short (DOS then keeps the old file).
bool write_tree_file();

// The current drive's tree file opened for reading, or nullptr when there
// is none; the caller closes it.
dos::File* open_tree_file();
// Rebuilds the table (cleared by clear_tree) from an open tree file. A file
// without its separator or records holds no tree and leaves the root alone.
FillResult read_tree_file(dos::File* file);

}  // namespace tree
