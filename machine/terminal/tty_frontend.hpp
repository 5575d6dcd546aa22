// The real terminal front end (terminfo): draws the emulated screen, reads
// and decodes the terminal's keys itself, and owns the terminal's
// lifecycle (alternate screen, kitty keyboard flags, modifyOtherKeys,
// handing back for a shell, signals and crashes leaving a sane terminal).
//
// Call order: the entry installs tty_frontend(); the machine family asks
// terminal_size() (the terminal is not touched yet) and then attach(), which
// takes the terminal. shutdown() gives it back for good; the DOS kernel
// calls it before any message is written to standard output.
#pragma once

#include "machine/terminal/frontend.hpp"

namespace machine::terminal {

// The one real front end; created on first use.
Frontend* tty_frontend();

// Makes the front end abort the process on the first decoded key, after
// the terminal has been taken: the terminal restore of a crash is tested
// with a build that calls this at its start.
void abort_on_first_key();

// Tells the front end how many keys wait in the machine family's BIOS
// buffer: idle() does not sleep while the machine still has keys to take.
void set_family_keys_waiting(int (*count)());

}  // namespace machine::terminal
