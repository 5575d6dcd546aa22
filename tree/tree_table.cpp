// The program's single tree records: the tree table of the drive being
// browsed and the drive state that says which drive that is. Filled by the
// scanner and the tree file reader (load_drive); read by every view.
#include "tree/tree_table.hpp"

namespace tree {

TreeTable tree_table;
DriveState drive_state;

}  // namespace tree
