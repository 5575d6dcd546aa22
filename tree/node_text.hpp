// The two ways a node becomes text: its full path and its tree line.
#pragma once

#include <cstdint>

namespace tree {

// The full path of node `index` ("C:\" for the root, "C:\A\B" below it);
// `out` must hold 256 bytes. Returns `out`.
char* node_path(char* out, int index);

// The tree line of node `index`: the tree columns into `prefix_out`, the
// visible name into `name_out` (256 bytes each). The display form (plain
// false) uses the tree glyphs of the text profile and is clipped by the
// view's horizontal offset and line width; the plain form ("|--", "|  ",
// "   ") is what the tree file holds.
void node_line(char* prefix_out, char* name_out, int index, bool plain);

}  // namespace tree
