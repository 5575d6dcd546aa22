// The main loop, the outcome of one key and the program's entry.
#pragma once

#include <cstdint>

#include "console/console.hpp"

namespace core {

// What a key came to: the loop goes on (handled, or nothing to do), or it
// ends the program (main turns these into exit codes).
enum class BrowseResult : uint8_t {
    handled,
    change_dir,           // RETURN: the directory under the cursor is current
    quit,                 // ESC
    change_dir_and_run,   // SHIFT+RETURN: and ZOLT_EXE.BAT is to run there
    not_handled,          // the key cannot act; the loop's idle step runs
};

// What lives from one pass of the browse loop to the next.
struct BrowseState {
    uint8_t character = 0;     // the pass's key: upper-cased character, 0 for none
    uint8_t scan = 0;          // its scan code, only when the character is 0
    bool fast_mode = false;    // SHIFT+Up/Down: the key repeats while SHIFT is held
    bool panel_fresh = true;   // the resident panel shows the node under the cursor
};

// The main loop of the program; returns the result that ended it.
BrowseResult browse_loop();

// One pass of the browse loop over `key` (0: none waiting) and the shift
// flags: the key found in the table of bindings and carried out, or, with
// SHIFT, a character key without a SHIFT binding searches by initial
// letter; a key that does nothing leaves the pass to the idle step.
BrowseResult handle_key(BrowseState& state, console::KeyCode key, console::ShiftState shift);

void parse_options();
// The program entry: the fixed order; returns the exit code.
int main_program();

}  // namespace core
