// The program's single tree records: the tree table of the drive being
// browsed and the drive state that says which drive that is, and the start
// of a new tree. Filled by the scanner and the tree file reader (for
// load_drive); read by every view.
#include "tree/tree_table.hpp"

#include <cstdio>
#include <cstring>

#include "dos/dos.hpp"

namespace tree {

TreeTable tree_table;
DriveState drive_state;

bool child_path_fits(const char* child, size_t length, FillResult* result) {
    if (length <= static_cast<size_t>(max_path)) return true;
    result->status = FillStatus::path_too_long;
    // The parent's path fits, so the child's (at most 66 + 1 + 12) fits here.
    snprintf(result->long_path, sizeof result->long_path, "%.*s", int(sizeof result->long_path - 1), child);
    return false;
}

void clear_tree() {
    TreeTable& table = tree_table;
    table.last_index = 0;
    table.current_index = 0;
    char dir[64];
    if (dos::get_current_dir(static_cast<uint8_t>(drive_state.current_drive + 1), dir) != 0) dir[0] = '\0';
    dir[sizeof dir - 1] = '\0';
    snprintf(table.current_path, sizeof table.current_path, "%c:\\%s", drive_letter(), dir);
    TreeNode& root = table.nodes[0];
    memset(root.name, 0, sizeof root.name);
    root.name[0] = '\\';
    root.level = 0;
    root.parent = 0;
}

}  // namespace tree
