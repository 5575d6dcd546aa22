// What the two console variants share besides their declarations: the
// rectangle test of the rectangle operations, and the keyboard read that
// the shared poll stands on. Private to console/.
#pragma once

#include <cstdint>

namespace console::shared {

// The rectangle test of save_rect, restore_rect, clear_rect and scroll_rect:
// true (refused) when the corners are crossed or a side leaves the screen.
bool rect_refused(int16_t left, int16_t top, int16_t right, int16_t bottom);

// The key that key_pressed found waiting, taken out without another idle
// call (each variant's keyboard BIOS read).
uint16_t take_waiting_key();

}  // namespace console::shared
