// The start-up check of the real terminal: whether there is a terminal to
// draw on and whether terminfo knows how to drive it. Apart from the front
// end because <term.h> defines a macro for every terminal capability.
#define NCURSES_WIDECHAR 1

#include "machine/terminal/curses_terminal_check.hpp"

#include <curses.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <term.h>
#include <unistd.h>

namespace machine::terminal {

namespace {

[[noreturn]] void refuse(const char* format, const char* what) {
    fprintf(stderr, "%s: ", program_invocation_short_name);
    fprintf(stderr, format, what);
    fputc('\n', stderr);
    exit(2);
}

}  // namespace

void require_usable_terminal(int in_fd, int out_fd) {
    static bool usable = false;
    if (usable) return;
    if (!isatty(in_fd) || !isatty(out_fd))
        refuse("no terminal to draw on: standard input and output are not a terminal and %s cannot be opened",
               "/dev/tty");
    const char* term = getenv("TERM");
    if (!term || !*term) refuse("TERM is not set, so the kind of terminal is not known%s", "");
    int err = 0;
    if (setupterm(term, out_fd, &err) != OK) {
        if (err < 0) refuse("no terminfo database, so TERM=%s cannot be looked up", term);
        refuse("TERM=%s is a kind of terminal that terminfo does not know", term);
    }
    const char* cup = tigetstr("cup");
    bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    cur_term = nullptr;
    if (!addressable) refuse("TERM=%s cannot place the cursor, so no screen can be drawn", term);
    usable = true;
}

}  // namespace machine::terminal
