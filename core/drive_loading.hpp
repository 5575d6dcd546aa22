// Drive loading: the tree of the current drive made ready to browse, with
// the critical-error hook it installs and the drive selection it may run.
#pragma once

#include <cstdint>

#include "dos/dos.hpp"

namespace core {

// Makes sure the current drive can be read (the drive-not-ready dialog,
// then the drive selection while it cannot), fills the tree table from its
// tree file (when `use_tree_file` and there is one) or by scanning, and
// draws the main screen with the cursor bar on the current directory.
// Before the browse loop the frame is drawn first, and a cancelled drive
// selection ends the program (exit code 1); later it leaves the tree as it
// was. A path over 66 characters ends the program (exit code 255).
void load_drive(bool use_tree_file);

// The drive selection window: true when a drive was chosen, which is then
// current_drive; cancelled, current_drive is tree_drive again, and before
// the browse loop runs the program ends.
bool choose_drive();

// The critical-error hook while a tree is loaded or browsed: the
// drive-not-ready dialog for disk errors (abort fails the operation, retry
// repeats it). Any other error gives the screen back and ends the program
// with "Device Error": by then the saved screen is gone, so going on would
// leave the program's screen over the user's at the end.
dos::CriticalAnswer critical_error_handler(bool disk_error, uint8_t drive, uint16_t* fail_code);
// The critical-error hook while a drive key probes a drive: the operation
// fails at once, without a window.
dos::CriticalAnswer silent_error_handler(bool disk_error, uint8_t drive, uint16_t* fail_code);

}  // namespace core
