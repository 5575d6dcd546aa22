// The real terminal front end (ncursesw): draws the emulated screen, reads
// and decodes the terminal's keys itself, and owns the terminal's
// lifecycle (alternate screen, kitty keyboard flags, modifyOtherKeys,
// handing back for a shell, signals and crashes leaving a sane terminal).
#pragma once

#include "machine/terminal/frontend.hpp"

namespace machine::terminal {

// The one real front end; created on first use.
Frontend* curses_frontend();

}  // namespace machine::terminal
