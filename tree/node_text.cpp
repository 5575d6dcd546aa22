// A node as text: its full DOS path, and its tree line (the tree columns
// and the name) with the columns it is given. Serves the tree view, the
// path line, the command keys and the tree file writer.
#include "tree/node_text.hpp"

#include <cstring>

#include "tree/tree_table.hpp"

namespace tree {

namespace {

constexpr int text_size = 256;     // prefix_out, name_out and node_path's out
constexpr int column_bytes = 3;    // one tree column: three single-byte cells
constexpr int max_columns = (text_size - 1) / column_bytes;

bool is_last_child(int index) { return (tree_table.nodes[index].level & last_child_bit) != 0; }

// Puts `column` (three bytes, or fewer when a glyph string is short) at `at`.
void put_column(char* at, const char* column) {
    for (int i = 0; i < column_bytes; ++i) at[i] = column[i] != '\0' ? column[i] : ' ';
}

// Copies the name of node `index` into `out` (at most 12 bytes and a zero).
void copy_name(char* out, int index) {
    const char* name = tree_table.nodes[index].name;
    size_t n = strnlen(name, sizeof tree_table.nodes[index].name - 1);
    memcpy(out, name, n);
    out[n] = '\0';
}

}  // namespace

char* node_path(char* out, int index) {
    // The names from the node up to the root's child, each put in front of
    // what is there, from the end of a scratch line.
    char line[text_size];
    int at = text_size - 1;
    line[at] = '\0';
    int steps = 0;
    for (int i = index; i != 0 && steps < max_nodes; i = tree_table.nodes[i].parent, ++steps) {
        const char* name = tree_table.nodes[i].name;
        int n = static_cast<int>(strnlen(name, sizeof tree_table.nodes[i].name - 1));
        const int separator = i != index ? 1 : 0;
        if (n + separator > at - 3) break;   // longer than a line: only in a damaged table
        if (separator) line[--at] = '\\';
        at -= n;
        memcpy(line + at, name, static_cast<size_t>(n));
    }
    out[0] = drive_letter();
    out[1] = ':';
    out[2] = '\\';
    memcpy(out + 3, line + at, static_cast<size_t>(text_size - at));
    return out;
}

void node_line(char* prefix_out, char* name_out, int index, const LineColumns& columns) {
    // The columns right to left: the node's own, then one per ancestor
    // below the root.
    int count = 0;
    if (index != 0) count = 1;
    for (int j = index; tree_table.nodes[j].parent != 0 && count < max_nodes; j = tree_table.nodes[j].parent)
        ++count;
    // Deeper than a line can hold only in a damaged table; keep the nearest columns.
    if (count > max_columns) count = max_columns;

    int at = count;
    if (index != 0 && at > 0) {
        --at;
        put_column(prefix_out + at * column_bytes, is_last_child(index) ? columns.last_child : columns.branch);
    }
    for (int j = index; at > 0 && tree_table.nodes[j].parent != 0;) {
        j = tree_table.nodes[j].parent;
        --at;
        put_column(prefix_out + at * column_bytes, is_last_child(j) ? "   " : columns.continuation);
    }
    prefix_out[count * column_bytes] = '\0';

    if (index == 0) {
        name_out[0] = drive_letter();
        name_out[1] = ':';
        name_out[2] = '\\';
        name_out[3] = '\0';
    } else {
        copy_name(name_out, index);
    }
}

}  // namespace tree
