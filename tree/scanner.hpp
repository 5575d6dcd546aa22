// The directory scanner: walks a drive with the DOS directory search and
// appends its qualifying directories to the tree table, depth first, with a
// running counter on the progress row.
#pragma once

#include <cstdint>

#include "dos/dos.hpp"

namespace tree {

// Directory attributes admitted besides plain directories: 0x01 R, 0x02 H,
// 0x04 S, 0x20 A. 0x27 at start; only the /A option changes it.
extern uint8_t attribute_mask;

int find_first_subdir(const char* pattern, dos::SearchRecord* record);
int find_next_subdir(dos::SearchRecord* record);
void scan_directory(const char* path, int level, int parent);

// The screen row of the scan's progress message.
int progress_row();
// The scan of a whole drive: message, scan from the root, message cleared.
void scan_drive();

// The fatal exit for a path over 66 characters (scanner and tree file).
[[noreturn]] void path_too_long(const char* path);

}  // namespace tree
