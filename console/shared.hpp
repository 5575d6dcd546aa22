// What the two console variants share besides their declarations: the
// rectangle tests of the rectangle operations, the cell order of a scroll,
// and the keyboard read that the shared key read and poll stand on.
// Private to console/.
#pragma once

#include <cstdint>

namespace console::shared {

// The rectangle test of save_rect, restore_rect, clear_rect and scroll_rect:
// true (refused) when the corners are crossed or a side leaves the screen.
bool rect_refused(int16_t left, int16_t top, int16_t right, int16_t bottom);

// The test of scroll_rect: the rectangle's own, then whether its
// destination (top-left cell at dest_left, dest_top) stays on the screen.
bool scroll_refused(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t dest_left,
                    int16_t dest_top);
// Moves the cells of a rectangle so its top-left cell lands on (dest_left,
// dest_top), one `copy_cell` (from column, row, to column, row) per cell, in
// the order that keeps an overlapping move correct.
void move_cells(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t dest_left, int16_t dest_top,
                void (*copy_cell)(int from_column, int from_row, int to_column, int to_row));

// The key that key_pressed found waiting, taken out without another idle
// call (each variant's keyboard BIOS read).
uint16_t take_waiting_key();

}  // namespace console::shared
