// The table of key bindings of the browse loop and what its actions share
// with the loop. Private to core/.
#pragma once

#include <cstdint>

#include "core/browse.hpp"

namespace core {

// Which shift state a binding is for.
enum class Shift : uint8_t { without, with, either };

// An action of a key: `character` is the pass's character (the digit of a
// drive key). Returns what the key came to.
using KeyAction = BrowseResult (*)(BrowseState& state, uint8_t character);

struct KeyBinding {
    uint16_t key;      // the character code, or for a key without one its scan code << 8
    Shift shift;
    KeyAction action;
};

// The binding of `key` in the shift state, or nullptr.
const KeyBinding* find_binding(uint16_t key, bool shifted);

// With SHIFT, a character key that has no binding for SHIFT searches for
// the next node whose name begins with its character.
BrowseResult search_initial(BrowseState& state, uint8_t character);

// After a move of the navigation keys: the path line (not while the fast
// cursor runs), and the resident panel goes stale until the keyboard is idle.
void after_move(BrowseState& state);
// The fast cursor met an end of the tree: it stops, and what it skipped is drawn.
void stop_fast_cursor(BrowseState& state);
// After a command key that moved the cursor or drew the tree: the resident
// panel, when it is on, drawn at once.
void redraw_panel();
// Reads and discards the keys that are waiting.
void drain_keyboard();

}  // namespace core
