// A node's tree line as the tree view shows it.
#pragma once

namespace views {

// The tree line of node `index` in display form: the tree glyphs of the
// text profile, the columns cut by the view's horizontal offset, then the
// whole line cut to the view's line width; a cut through a double-byte
// character shows its remaining byte as a blank. `prefix_out` and
// `name_out` hold 256 bytes each.
void tree_line(char* prefix_out, char* name_out, int index);

}  // namespace views
