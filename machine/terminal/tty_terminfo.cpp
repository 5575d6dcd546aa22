// The real terminal's terminfo entry: whether there is a terminal to draw
// on and whether terminfo knows how to drive it, and the capabilities the
// front end sends (only terminfo's low level: the front end draws with its
// own screen writer). Apart from the front end because <term.h> defines a
// macro for every terminal capability.
#include "machine/terminal/tty_terminfo.hpp"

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

bool present(const char* s) { return s != nullptr && s != reinterpret_cast<char*>(-1); }

// What tputs writes, one character at a time, while `expand` runs.
std::string* expanding = nullptr;
int collect(int c) {
    expanding->push_back(char(c));
    return c;
}

// `s` as sent: tputs leaves out the padding ("$<5>") that terminfo strings may hold.
std::string expand(const char* s) {
    std::string out;
    if (!present(s) || !cur_term) return out;
    expanding = &out;
    tputs(s, 1, collect);
    expanding = nullptr;
    return out;
}

const char* capability(const char* name) { return tigetstr(const_cast<char*>(name)); }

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
    // The entry as terminfo has it: the size comes from the kernel at each
    // look (the front end's), never from LINES and COLUMNS.
    use_env(FALSE);
    if (setupterm(term, out_fd, &err) != OK) {
        if (err < 0) refuse("no terminfo database, so TERM=%s cannot be looked up", term);
        refuse("TERM=%s is a kind of terminal that terminfo does not know", term);
    }
    if (!present(capability("cup"))) refuse("TERM=%s cannot place the cursor, so no screen can be drawn", term);
    usable = true;
}

std::string terminal_string(const char* name) { return cur_term ? expand(capability(name)) : std::string(); }

namespace {

// The string capability `name` with the parameters `a` and `b` put in;
// empty when the terminal lacks it.
std::string with_two(const char* name, int a, int b) {
    const char* s = cur_term ? capability(name) : nullptr;
    return present(s) ? expand(tiparm(s, a, b)) : std::string();
}

}  // namespace

std::string terminal_cursor_to(int row, int column) { return with_two("cup", row, column); }

std::string terminal_scroll_region(int top, int bottom) { return with_two("csr", top, bottom); }

int terminal_colours() {
    if (!cur_term) return 0;
    const int colours = tigetnum(const_cast<char*>("colors"));
    const int pairs = tigetnum(const_cast<char*>("pairs"));
    const bool set = (present(capability("setf")) && present(capability("setb"))) ||
                     (present(capability("setaf")) && present(capability("setab"))) ||
                     present(capability("scp"));
    return colours > 0 && pairs > 0 && set ? colours : 0;
}

bool terminal_flag(const char* name) { return cur_term && tigetflag(const_cast<char*>(name)) > 0; }

int terminal_number(const char* name) {
    const int n = cur_term ? tigetnum(const_cast<char*>(name)) : -1;
    return n > 0 ? n : 0;
}

}  // namespace machine::terminal
