// The directory scanner: walks a drive with the DOS directory search and
// appends its qualifying directories to the tree table, depth first,
// reporting each node it stores to the progress function it is handed.
#pragma once

#include <cstdint>

#include "dos/dos.hpp"
#include "tree/tree_table.hpp"

namespace tree {

// Directory attributes admitted besides plain directories: 0x01 R, 0x02 H,
// 0x04 S, 0x20 A. 0x27 at start; only the /A option changes it.
extern uint8_t attribute_mask;

// The first and next qualifying subdirectory of a search; 0 found, -1 none.
int find_first_subdir(const char* pattern, dos::SearchRecord* record);
int find_next_subdir(dos::SearchRecord* record);

// Told the number of nodes, root included, each time the scan has taken a
// node (before its path is checked), so that the scan can be watched.
using ScanProgress = void (*)(int nodes);

// Appends the subdirectories below `path` ("C:" for the root; at most
// max_path characters), which is node `parent` at depth `level`. Stops at the first path longer than
// max_path and says so; a full table ends each directory quietly.
FillResult scan_directory(const char* path, int level, int parent, ScanProgress progress);
// The scan of the whole current drive from its root (after clear_tree).
FillResult scan_drive(ScanProgress progress);

}  // namespace tree
