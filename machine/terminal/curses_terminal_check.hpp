// The start-up check of the real terminal (curses_terminal_check.cpp).
#pragma once

namespace machine::terminal {

// Ends the process with exit code 2 and one line on standard error, before
// anything reaches the terminal, when `in_fd` or `out_fd` is not a terminal,
// TERM is not set, or terminfo does not know TERM or how it places the cursor.
// Looks once: the terminal found usable stays so for the process.
void require_usable_terminal(int in_fd, int out_fd);

}  // namespace machine::terminal
