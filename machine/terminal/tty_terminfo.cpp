// The real terminal's terminfo entry: whether there is a terminal to draw
// on and whether terminfo knows how to drive it, and the capabilities the
// front end sends (read by terminfo.cpp: the front end draws with its own
// screen writer and needs nothing else of terminfo).
#include "machine/terminal/tty_terminfo.hpp"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "machine/terminal/terminfo.hpp"

namespace machine::terminal {
namespace {

Terminfo entry;   // the terminal's, once require_usable_terminal found it

[[noreturn]] void refuse(const char* format, const char* what) {
    fprintf(stderr, "%s: ", program_invocation_short_name);
    fprintf(stderr, format, what);
    fputc('\n', stderr);
    exit(2);
}

// The string capability `name` with the parameters `a` and `b` put in;
// empty when the terminal lacks it.
std::string with_two(const char* name, int a, int b) {
    const char* s = entry.string(name);
    const int p[] = {a, b};
    return s ? terminfo_without_delays(entry.format(s, p, 2).c_str()) : std::string();
}

}  // namespace

void require_usable_terminal(int in_fd, int out_fd) {
    if (entry.loaded()) return;
    if (!isatty(in_fd) || !isatty(out_fd))
        refuse("no terminal to draw on: standard input and output are not a terminal and %s cannot be opened",
               "/dev/tty");
    const char* term = getenv("TERM");
    if (!term || !*term) refuse("TERM is not set, so the kind of terminal is not known%s", "");
    // The entry as terminfo has it: the size comes from the kernel at each
    // look (the front end's), never from LINES and COLUMNS.
    switch (entry.load(term)) {
        case Terminfo::Found::ok: break;
        case Terminfo::Found::no_database: refuse("no terminfo database, so TERM=%s cannot be looked up", term);
        case Terminfo::Found::unknown: refuse("TERM=%s is a kind of terminal that terminfo does not know", term);
    }
    if (!entry.string("cup")) refuse("TERM=%s cannot place the cursor, so no screen can be drawn", term);
}

std::string terminal_string(const char* name) {
    const char* s = entry.string(name);
    return s ? terminfo_without_delays(s) : std::string();
}

std::string terminal_cursor_to(int row, int column) { return with_two("cup", row, column); }

std::string terminal_scroll_region(int top, int bottom) { return with_two("csr", top, bottom); }

int terminal_colours() {
    const int colours = entry.number("colors");
    const bool set = (entry.string("setf") && entry.string("setb")) ||
                     (entry.string("setaf") && entry.string("setab")) || entry.string("scp");
    return colours > 0 && entry.number("pairs") > 0 && set ? colours : 0;
}

bool terminal_flag(const char* name) { return entry.flag(name); }

int terminal_number(const char* name) {
    const int n = entry.number(name);
    return n > 0 ? n : 0;
}

}  // namespace machine::terminal
