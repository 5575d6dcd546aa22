// The real terminal's terminfo entry (tty_terminfo.cpp): the
// start-up check, and the capabilities the front end sends.
#pragma once

#include <string>

namespace machine::terminal {

// Ends the process with exit code 2 and one line on standard error, before
// anything reaches the terminal, when `in_fd` or `out_fd` is not a terminal,
// TERM is not set, or terminfo does not know TERM or how it places the cursor.
// Looks once: the terminal found usable stays so for the process, and its
// entry stays loaded for the functions below, which need it.
void require_usable_terminal(int in_fd, int out_fd);

// The bytes of the string capability `name` (a terminfo name such as
// "smcup"), padding left out; empty when the terminal lacks it.
std::string terminal_string(const char* name);
// The cursor to `row`, `column` (counted from 0), by "cup".
std::string terminal_cursor_to(int row, int column);
// Rows `top` to `bottom` (counted from 0) as the scroll region, by "csr";
// empty when the terminal has none.
std::string terminal_scroll_region(int top, int bottom);
// The number of the terminal's colours when it can set a foreground and a
// background colour, else 0.
int terminal_colours();
// Whether the terminal has the boolean capability `name` ("bce").
bool terminal_flag(const char* name);
// The terminal's size in its entry ("cols", "lines"), or 0 where it names none.
int terminal_number(const char* name);

}  // namespace machine::terminal
