// VOVORU.DAT in a drive's root: a text listing of the tree (plain tree
// lines), 0x1A 0x00, one 16-byte record per node (name zero-filled to 13
// bytes, two zero bytes, the level byte), and 0x00 0x00. And load_drive,
// which makes the tree table hold the tree of the current drive, from that
// file or by scanning, and draws it.
#pragma once

#include <cstdint>

#include "dos/dos.hpp"

namespace tree {

struct TreeRecord {
    char name[13];
    uint8_t zero[2];
    uint8_t level;
};
static_assert(sizeof(TreeRecord) == 16);

void write_tree_file();
void read_tree_file(dos::File* file);
void rebuild_subtree(const TreeRecord* records, int count, const char* path, int level, int parent);
void load_drive(bool use_tree_file);

}  // namespace tree
