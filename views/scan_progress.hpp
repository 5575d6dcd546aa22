// The scan of a drive as the user watches it: a message on the progress
// row and the running count of directories.
#pragma once

#include "tree/tree_table.hpp"

namespace views {

// The screen row of the progress message: the middle of the tree area.
int progress_row();
// "(%3d)" at column 44 of the progress row: the nodes stored so far.
void show_scan_count(int nodes);
// Scans the current drive into the table (cleared by tree::clear_tree)
// under the message "X: ..." at column 18, which is blanked after a scan
// that went to its end.
tree::FillResult scan_with_progress();

}  // namespace views
