// The two ways a node becomes text: its full path and its tree line.
#pragma once

#include <cstdint>

namespace tree {

// The full path of node `index` ("C:\" for the root, "C:\A\B" below it);
// `out` must hold 256 bytes. Returns `out`.
char* node_path(char* out, int index);

// The column strings of a tree line, three bytes each (a shorter string is
// padded with blanks): the node's own column when it is the last child of
// its parent and when it is not, and the column of an ancestor that has a
// later sibling. An ancestor without one gets three blanks.
struct LineColumns {
    const char* last_child;
    const char* branch;
    const char* continuation;
};

// The columns of the tree file's text section.
constexpr LineColumns plain_columns = {"|--", "|--", "|  "};

// The tree line of node `index`, whole: the tree columns into `prefix_out`
// (three bytes per level below the root), the name into `name_out` (the
// drive letter, colon and backslash for the root); 256 bytes each. The
// tree view draws it with its own glyphs and clips it (views/tree_line.hpp).
void node_line(char* prefix_out, char* name_out, int index, const LineColumns& columns = plain_columns);

}  // namespace tree
