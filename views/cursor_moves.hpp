// The moves of the cursor bar that the navigation keys make, worked out on
// the view and drawn with as little as they need: one or two rows, a
// one-row scroll of the tree area, or the whole tree area. Each says
// whether it did anything, so that the caller knows whether the path line
// and the panel are to follow.
#pragma once

namespace views {

// Up / Down: one node, the tree rows scrolling one row at the first or
// last tree row; false at the first or last node (nothing drawn).
bool step_cursor_up();
bool step_cursor_down();

// PgUp / PgDn (ROLL DOWN / ROLL UP): the list moves by up to half the tree
// rows, one row at a time, the bar keeping its row; at the end of the list
// the bar goes to its first or last row instead. False when neither applies.
bool half_page_up();
bool half_page_down();

// Left / Right: the window jumps by half its height and the bar stands on
// its middle row. False only when the window and bar stand there already.
bool half_page_jump_up();
bool half_page_jump_down();

// SHIFT+Left / SHIFT+Right: the tree rows are cut `step` (3 or -3) columns
// more or less on the left, from 0 to 72; beyond that nothing happens.
void scroll_sideways(int step);

// "<" and ">": the whole tree area drawn around `target`; false when the
// bar is on it already (nothing drawn).
bool jump_to_end(int target);

// The cursor bar between reverse video and underline (PC-9801).
void toggle_cursor_style();

}  // namespace views
