// The real terminal: the front end draws, reads and decodes standard input
// itself (decoder.hpp) and infers Shift (shift.hpp).
//
// Drawing: at a draw the front end fetches every row from the machine and
// the screen writer (screen_writer.hpp) sends the terminal what changed.
// The terminal's terminfo entry (tty_terminfo.hpp) gives the
// sequences that take the screen and give it back and the colours it has;
// the modes are set here (raw input, no echo, no newline translation), as
// a curses library would set them, without its windows. Draws happen at
// every idle call and, between idle calls, at most every 1/30 s.
//
// Waiting: idle() sleeps in poll() on standard input and a self-pipe that
// the signal handlers write to, with a time-out only when something is due
// (the end of a lone ESC's wait, the end of a shift hold, or a few ms when
// the machine is busy), so a program waiting for a key costs nothing.
//
// The terminal's modes: the kitty keyboard flags (31: every key as an
// event, with Shift's own press and release) and focus reports where the
// terminal answers the flags query, xterm's modifyOtherKeys elsewhere; all
// of it is undone whenever the terminal is handed back, at the end, on a
// terminating signal, on a stop (Ctrl-Z) and on a crash.
//
// Signals: those that end a process (SIGTERM, SIGHUP, SIGINT, SIGQUIT, the
// user, timer and limit signals) reach the main flow through the self-pipe
// and end the program there, the terminal given back, with 128 + the
// signal. A stop (SIGTSTP) is handled the same way while the program holds
// the terminal: it is given back whole, the process stops, and on continue
// it is taken again and redrawn. While a child holds the terminal, or once
// it was given back for good, a stop just stops.
#include "machine/terminal/tty_frontend.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

#include <vector>

#include "machine/platform/platform.hpp"
#include "machine/terminal/tty_terminfo.hpp"
#include "machine/terminal/decoder.hpp"
#include "machine/terminal/screen_writer.hpp"
#include "machine/terminal/shift.hpp"

namespace machine::terminal {
namespace {

// Sequences sent to the terminal.
constexpr char query_start[] = "\x1b[6n\x1b[?u\x1b[c";   // cursor, kitty flags, device attributes
constexpr char query_cursor[] = "\x1b[6n\x1b[c";        // cursor, device attributes
constexpr char push_kitty[] = "\x1b[>31u\x1b[?1004h";    // all keys as events; focus reports
constexpr char pop_kitty[] = "\x1b[<u\x1b[?1004l";
constexpr char push_other_keys[] = "\x1b[>4;2m";         // xterm modifyOtherKeys 2
constexpr char pop_other_keys[] = "\x1b[>4m";
// What a crash writes, whatever was pushed: it must not depend on state.
constexpr char crash_restore[] =
    "\x1b[<u\x1b[?1004l\x1b[>4m\x1b[?1049l\x1b[?25h\x1b[0m";

constexpr int64_t frame_us = 1000000 / 30;
constexpr int64_t busy_wake_us = 5000;
constexpr int64_t query_wait_us = 100000;
// A program that ends before the answers are in waits for them, up to this
// long after the questions went out: an answer that came after the hand
// back would be typed into the shell.
constexpr int64_t end_answer_wait_us = 500000;
constexpr int64_t answer_glance_us = 1000;
constexpr int64_t glance_window_us = 50000;
constexpr int64_t glance_us = 1000;

// Signals that end the program through the main flow. SIGXFSZ is among
// them only when it comes from outside: the kernel's own, for a write past
// the file size limit, is left to the write that then fails.
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGTRAP, SIGSYS, SIGXFSZ};

// State the signal handlers see.
int signal_pipe[2] = {-1, -1};
volatile sig_atomic_t signal_seen = 0;
volatile sig_atomic_t terminal_taken = 0;    // our modes are on the terminal
volatile sig_atomic_t terminal_lent = 0;     // handed back to a child for now
volatile sig_atomic_t stopping = 0;          // stopped with the terminal given back
struct termios saved_modes;                  // the terminal's modes before we came
volatile sig_atomic_t have_saved_modes = 0;
bool abort_on_key = false;
int (*keys_waiting)() = nullptr;
// The terminal: standard input and output, or /dev/tty where either is
// redirected, so that the program's standard output (its messages after
// the screen is given back) stays apart from the screen.
int term_in = STDIN_FILENO;
int term_out = STDOUT_FILENO;

int64_t now_us() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void write_all(const char* s, size_t n) {
    while (n > 0) {
        ssize_t w = write(term_out, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        s += w;
        n -= size_t(w);
    }
}
template <size_t N>
void write_all(const char (&s)[N]) { write_all(s, N - 1); }

// Hands a signal to the main flow.
void note_signal(int signo) {
    int saved = errno;
    unsigned char b = static_cast<unsigned char>(signo);
    signal_seen = 1;
    ssize_t ignored = write(signal_pipe[1], &b, 1);  // a full pipe already holds a wake-up
    (void)ignored;
    errno = saved;
}

// The ending signals, SIGWINCH and SIGCONT: noted for the main flow.
// While a child has the terminal, Ctrl-C and Ctrl-\ there are the child's.
void on_signal(int signo, siginfo_t* info, void*) {
    if (terminal_lent && (signo == SIGINT || signo == SIGQUIT)) return;
    if (signo == SIGXFSZ && info && info->si_code == SI_USER && info->si_pid == getpid()) return;
    if (signo == SIGCONT && stopping) return;   // our own stop: the main flow takes the terminal again
    note_signal(signo);
}

void on_stop(int);

void install_stop_handler() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
}

// Stops the process as SIGTSTP's own action does, and returns once it is
// continued. Safe in a signal handler.
void stop_process() {
    signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);   // inside the handler it is blocked till here
    install_stop_handler();
}

// SIGTSTP: while our modes are on the terminal the main flow gives it back
// before stopping; otherwise (a child has it, or it is given back for
// good) the process stops at once and leaves the terminal alone. Except
// while a child that has job control of its own (an interactive bash, zsh
// or fish: its own process group in the terminal's foreground) has the
// terminal: a stop of ours would hand the terminal to the shell we were
// started from, and the child would read its end; so the stop is ignored
// and the child keeps it. (A child in our own process group, a shell
// without job control, is stopped with us by a Ctrl-Z typed there.)
void on_stop(int) {
    if (terminal_taken && !terminal_lent) {
        note_signal(SIGTSTP);
        return;
    }
    int saved = errno;
    if (terminal_lent) {
        pid_t foreground = tcgetpgrp(term_in);
        if (foreground > 0 && foreground != getpgrp()) {
            errno = saved;
            return;
        }
    }
    stop_process();
    errno = saved;
}

// SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL: leave the terminal usable, then
// die of the signal as if nothing had caught it.
void on_crash(int signo) {
    if (terminal_taken) {
        ssize_t ignored = write(term_out, crash_restore, sizeof crash_restore - 1);
        (void)ignored;
    }
    if (have_saved_modes) tcsetattr(term_in, TCSANOW, &saved_modes);
    signal(signo, SIG_DFL);
    raise(signo);
}

void install_handlers() {
    if (!platform::make_pipe(signal_pipe, true)) signal_pipe[0] = signal_pipe[1] = -1;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_signal;
    sa.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    for (int s : ending_signals) sigaction(s, &sa, nullptr);
    sigaction(SIGWINCH, &sa, nullptr);
    sigaction(SIGCONT, &sa, nullptr);
    install_stop_handler();

    alignas(16) static char alt_stack[1 << 16];   // untouched until a crash
    stack_t st;
    memset(&st, 0, sizeof st);
    st.ss_sp = alt_stack;
    st.ss_size = sizeof alt_stack;
    sigaltstack(&st, nullptr);
    struct sigaction crash;
    memset(&crash, 0, sizeof crash);
    crash.sa_handler = on_crash;
    crash.sa_flags = SA_RESETHAND | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&crash.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) sigaction(s, &crash, nullptr);
}

// Once the terminal is given back for good an ending signal simply ends the
// process; a write past the file size limit still only fails.
void default_handlers() {
    for (int s : ending_signals) signal(s, s == SIGXFSZ ? SIG_IGN : SIG_DFL);
}

// The terminal's size now, from whichever standard stream is the terminal.
bool window_size(int* cols, int* rows) {
    struct winsize ws;
    for (int fd : {term_out, term_in, STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO}) {
        if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
            *cols = ws.ws_col;
            *rows = ws.ws_row;
            return true;
        }
    }
    return false;
}

// Finds the terminal when standard input or output is redirected.
void open_terminal() {
    static bool opened = false;
    if (opened) return;
    opened = true;
    bool in_tty = isatty(STDIN_FILENO), out_tty = isatty(STDOUT_FILENO);
    if (in_tty && out_tty) return;
    int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    if (!in_tty) term_in = fd;
    if (!out_tty) term_out = fd;
}

class TtyFrontend final : public Frontend {
public:
    void terminal_size(int* cols, int* rows) override {
        if (attached_) {
            *cols = columns_;
            *rows = lines_;
            return;
        }
        open_terminal();
        require_usable_terminal(term_in, term_out);
        if (!window_size(cols, rows)) *cols = 80, *rows = 24;
    }
    void poll_signals() override {
        check_signals();
        collect_answers();
    }

    void attach(int cols, int rows, RowFetcher fetch, KeySink sink) override;
    void screen_changed() override;
    void set_cursor(bool visible, int column, int row) override;
    void idle(bool busy) override;
    bool shift_held() override;
    void hand_back() override { give_back(Place::text_cursor); }
    void take_again() override { take(true); }
    void shutdown() override { finish(Place::text_cursor); }
    void give_up() override { finish(Place::where_taken); }
    void set_cursor_mover(CursorMover move) override { mover_ = move; }
    void output_written(const char* text, size_t size) override;

private:
    // Where the terminal's cursor goes when it is given back.
    enum class Place {
        stays,         // where leaving the screen leaves it: where the screen was taken
        text_cursor,   // where the program left the machine's text cursor
        where_taken,   // where it stood when the terminal was last taken, a line of its own
    };
    void give_back(Place place);
    void finish(Place place);
    void take(bool follow_cursor);
    void take_modes();
    void set_modes(const struct termios& modes);
    void enter_screen(bool hide_cursor);
    void leave_screen(std::string out);
    void show_cursor(int state);
    void send(const char* s, size_t n);
    template <size_t N>
    void send(const char (&s)[N]) { send(s, N - 1); }
    void query_terminal(bool first);
    bool read_answers(int timeout_ms);
    void await_answers(int64_t until_us);
    void take_answer(const InputEvent& e);
    void collect_answers(bool at_once = false);
    void finish_answers();
    void take_cursor(bool first);
    void map_cursor_from(int column, int row);
    bool same_size() const;
    void place_cursor();
    void return_cursor();
    void draw_notice();
    void check_signals();
    void suspend();
    void apply_resize();
    void draw();
    TerminalTraits traits() const;
    void read_input();
    void handle(const InputEvent& e);
    void deliver_pending();

    bool attached_ = false;
    bool taken_ = false;
    bool finished_ = false;
    int cols_ = 0, rows_ = 0;
    RowFetcher fetch_ = nullptr;
    KeySink sink_ = nullptr;

    std::vector<Cell> screen_;  // the machine's screen, cols_ x rows_
    ScreenWriter writer_;
    std::string out_;           // the bytes of one draw
    bool dirty_ = true;
    bool redraw_all_ = true;
    bool resized_ = false;
    int64_t last_draw_us_ = 0;

    bool cursor_visible_ = false;
    int cursor_column_ = 1, cursor_row_ = 1;
    int cursor_state_ = -1;     // the cursor as last sent: 0 hidden, 1 shown, -1 not known

    // The terminal as its entry and the kernel tell: its size, its colours,
    // whether erasing fills with the current background, and its modes to
    // give back (the shell's) and ours.
    int columns_ = 0, lines_ = 0;
    bool colours_ = false;
    int colour_count_ = 0;
    bool erase_with_colour_ = false;
    bool have_modes_ = false;
    struct termios shell_modes_ {}, prog_modes_ {};

    int64_t glance_until_us_ = 0;  // idle sleeps at most glance_us until then

    bool kitty_ = false;
    bool console_shift_ = false;
    KeyDecoder decoder_;
    ShiftTracker shift_;
    std::vector<InputEvent> early_;  // decoded while the start-up queries were answered
    // The start-up answers still to come: until the device attributes or
    // the deadline; meanwhile the keys are xterm's modifyOtherKeys.
    bool answers_pending_ = false;
    bool answer_flags_ = false, answer_done_ = false;
    int64_t answers_due_us_ = 0;
    int64_t answers_glanced_us_ = 0;
    struct termios answer_modes_ {};  // the modes before the questions, put back when answered
    bool answer_modes_set_ = false;

    // Where the terminal's cursor stood when it was last taken (0: not
    // known), the terminal's size then, and how many rows and columns the
    // terminal's numbers run ahead of the machine's text cursor.
    int term_cursor_column_ = 0, term_cursor_row_ = 0;
    int term_cols_ = 0, term_rows_ = 0;
    int row_offset_ = 0, column_offset_ = 0;
    bool cursor_mapped_ = false;   // the machine's text cursor stands for the terminal's
    // Taken before the terminal told its cursor: the text cursor was put at
    // (start_column_, start_row_), which a late answer maps.
    bool cursor_provisional_ = false;
    int start_column_ = 1, start_row_ = 1;
    CursorMover mover_ = nullptr;
    // Where send() collects the bytes of the start, which go out in one
    // write (each write to a terminal wakes its reader); null: sent at once.
    std::string* held_ = nullptr;
    bool line_open_ = false;   // handed back: the cursor stands after text on its line
    bool notice_ = false;      // the terminal shows the too-small notice, not the screen
};

void TtyFrontend::attach(int cols, int rows, RowFetcher fetch, KeySink sink) {
    cols_ = cols;
    rows_ = rows;
    fetch_ = fetch;
    sink_ = sink;
    screen_.assign(size_t(cols) * size_t(rows), Cell{});
    if (attached_) {
        redraw_all_ = dirty_ = true;
        return;
    }
    attached_ = true;

    // Exported, these would hold a size that a resize makes wrong, for the
    // terminfo entry and for the programs started from here alike.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    open_terminal();
    require_usable_terminal(term_in, term_out);
    if (tcgetattr(term_in, &saved_modes) == 0) have_saved_modes = 1;
    install_handlers();
    // What the start sends goes out in one write at the end: the questions,
    // the screen taken, our keyboard modes.
    std::string start;
    held_ = &start;
    // On the user's own screen, where the cursor is. The answers are taken
    // later; until then the terminal stays without echo, so that they stay
    // off the screen, and the modes kept to give back are those (they are
    // put back at each hand back).
    query_terminal(true);

    if (!window_size(&columns_, &lines_)) {
        columns_ = terminal_number("cols") ? terminal_number("cols") : 80;
        lines_ = terminal_number("lines") ? terminal_number("lines") : 24;
    }
    colour_count_ = terminal_colours();
    colours_ = colour_count_ > 0;
    erase_with_colour_ = terminal_flag("bce");
    // Ours: raw input (no signals, no flow control, no line editing), no
    // echo, no newline translation either way.
    have_modes_ = tcgetattr(term_out, &shell_modes_) == 0;
    prog_modes_ = shell_modes_;
    prog_modes_.c_lflag &= ~tcflag_t(ICANON | ISIG | IEXTEN | ECHO);
    prog_modes_.c_iflag &= ~tcflag_t(IXON | BRKINT | PARMRK | ICRNL);
    prog_modes_.c_oflag &= ~tcflag_t(ONLCR);
    prog_modes_.c_cc[VMIN] = 1;
    prog_modes_.c_cc[VTIME] = 0;
    set_modes(prog_modes_);
    enter_screen(true);  // the alternate screen is on the terminal before our keyboard modes
    terminal_taken = 1;
    taken_ = true;

    char c = 6;  // TIOCLINUX 6: the Linux console's shift state
    console_shift_ = ioctl(term_in, TIOCLINUX, &c) == 0;

    take_modes();   // modifyOtherKeys while the answers are out; the keyboard protocol once it answers
    atexit([] { tty_frontend()->shutdown(); });
    // The machine's screen is blank and the terminal cleared: nothing to
    // draw yet, not even for the text cursor put in place below. The next
    // frame is due a frame's time from now, as after a draw, or at the
    // first idle call.
    last_draw_us_ = now_us();
    take_cursor(true);
    held_ = nullptr;
    write_all(start.data(), start.size());
}

// Asks where the terminal's cursor is and, the first time, for the kitty
// flags, then for the device attributes, which every terminal answers last:
// a flags reply before them means the keyboard protocol is there. Meanwhile
// the terminal neither echoes nor edits lines, so the replies reach us
// whole and stay off the screen; its modes are put back afterwards.
// The first time nothing is waited for: the answers are taken while the
// machine boots and the program scans (collect_answers), and the program
// starts from a provisional cursor that the cursor's place maps when it
// comes (take_cursor). Later, the answers are waited for, at most
// query_wait_us.
void TtyFrontend::query_terminal(bool first) {
    struct termios found, quiet;
    bool have_modes = tcgetattr(term_in, &found) == 0;
    if (have_modes) {
        quiet = found;
        quiet.c_lflag &= ~tcflag_t(ICANON | ECHO);
        quiet.c_cc[VMIN] = 1;
        quiet.c_cc[VTIME] = 0;
        tcsetattr(term_in, TCSANOW, &quiet);
    }
    if (first)
        send(query_start);
    else
        send(query_cursor);
    decoder_.expect_cursor_report(true);
    term_cursor_column_ = term_cursor_row_ = 0;
    if (!window_size(&term_cols_, &term_rows_)) term_cols_ = term_rows_ = 0;
    int64_t start = now_us();
    answer_flags_ = answer_done_ = false;
    answers_due_us_ = start + query_wait_us;
    if (first) {
        answers_pending_ = true;
        answer_modes_ = found;
        answer_modes_set_ = have_modes;
        return;
    }
    await_answers(answers_due_us_);
    decoder_.expect_cursor_report(false);
    if (have_modes) tcsetattr(term_in, TCSANOW, &found);
}

// Takes what the terminal answers until the device attributes are in or
// the time `until_us` has come.
void TtyFrontend::await_answers(int64_t until_us) {
    while (!answer_done_) {
        int64_t left = until_us - now_us();
        if (left <= 0 || !read_answers(int((left + 999) / 1000))) break;
    }
}

// Reads what the terminal sends within `timeout_ms` (0: what is there
// already) and takes the answers in it; false when nothing came.
bool TtyFrontend::read_answers(int timeout_ms) {
    struct pollfd p = {term_in, POLLIN, 0};
    int r;
    while ((r = poll(&p, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    if (r <= 0 || !(p.revents & POLLIN)) return false;
    uint8_t buf[512];
    ssize_t n = read(term_in, buf, sizeof buf);
    if (n <= 0) return false;
    decoder_.feed(buf, size_t(n), now_us());
    InputEvent e;
    while (decoder_.next(&e)) take_answer(e);
    return true;
}

// One event read while answers are awaited.
void TtyFrontend::take_answer(const InputEvent& e) {
    if (e.kind == InputKind::kitty_flags) {
        answer_flags_ = true;
    } else if (e.kind == InputKind::device_attributes) {
        answer_done_ = true;
    } else if (e.kind == InputKind::cursor_report) {
        term_cursor_row_ = e.value;
        term_cursor_column_ = e.column;
        // Late: the program has read the provisional place already, so that
        // place stands for the terminal's from now on.
        if (cursor_provisional_) map_cursor_from(start_column_, start_row_);
    } else {
        early_.push_back(e);  // the user was quicker than the terminal
    }
}

// The start-up answers are in (or given up on): the keyboard protocol is
// known, and Shift is followed by what it offers.
void TtyFrontend::finish_answers() {
    kitty_ = answer_flags_ && answer_done_;
    shift_.set_source(kitty_ ? ShiftTracker::Source::kitty : ShiftTracker::Source::keys);
}

// Takes what the terminal has answered since (without waiting), at most
// every answer_glance_us unless `at_once`; once the device attributes are
// in or the time is up, the keyboard modes go on.
void TtyFrontend::collect_answers(bool at_once) {
    if (!answers_pending_) return;
    const int64_t now = now_us();
    if (!at_once && now < answers_glanced_us_ + answer_glance_us && now < answers_due_us_) return;
    answers_glanced_us_ = now;
    while (!answer_done_ && read_answers(0)) {
    }
    if (!answer_done_ && now_us() < answers_due_us_) return;
    answers_pending_ = false;
    // A cursor report still to come is not taken for a key (CSI row;col R
    // reads as F3).
    decoder_.expect_cursor_report(!answer_done_ && term_cursor_row_ <= 0);
    finish_answers();
    if (taken_ && kitty_) {
        send(pop_other_keys);
        take_modes();
    }
}

// The machine's text cursor goes where the terminal's stands; a cursor
// beyond the screen's last row or column puts it there, the distance kept
// as an offset for the way back. When the terminal has not told its place
// yet (`first` take only), the text cursor starts on the bottom row, where
// a shell's cursor most often is, and a later answer maps that place to
// the terminal's: the way back is then the same as with a prompt answer.
void TtyFrontend::take_cursor(bool first) {
    cursor_provisional_ = false;
    if (!mover_) return;
    if (term_cursor_row_ <= 0 || term_cursor_column_ <= 0) {
        if (!first) return;
        start_column_ = 1;
        start_row_ = rows_;
        cursor_provisional_ = true;
        mover_(start_column_, start_row_);
        return;
    }
    int row = term_cursor_row_ < rows_ ? term_cursor_row_ : rows_;
    int column = term_cursor_column_ < cols_ ? term_cursor_column_ : cols_;
    map_cursor_from(column, row);
    mover_(column, row);
}

// The text cursor's place (column, row) stands for the terminal's cursor.
void TtyFrontend::map_cursor_from(int column, int row) {
    row_offset_ = term_cursor_row_ - row;
    column_offset_ = term_cursor_column_ - column;
    cursor_mapped_ = true;
    cursor_provisional_ = false;
}

// Whether the terminal still has the size it had when it was last taken
// (after a resize the user's screen has moved under us).
bool TtyFrontend::same_size() const {
    int cols = 0, rows = 0;
    return window_size(&cols, &rows) && cols == term_cols_ && rows == term_rows_;
}

// Handed back: the terminal's cursor goes where the program left the text
// cursor (leaving the screen left it where it stood before the screen was
// taken). After a resize it stays where leaving the screen left it.
void TtyFrontend::place_cursor() {
    int cols = 0, rows = 0;
    line_open_ = term_cursor_column_ > 1;
    if (!cursor_mapped_ || term_cursor_row_ <= 0 || !same_size() || !window_size(&cols, &rows)) return;
    int row = cursor_row_ + row_offset_, column = cursor_column_ + column_offset_;
    row = row < 1 ? 1 : row > rows ? rows : row;
    column = column < 1 ? 1 : column > cols ? cols : column;
    char move_to[32];
    int n = snprintf(move_to, sizeof move_to, "\x1b[%d;%dH", row, column);
    write_all(move_to, size_t(n));
    line_open_ = true;   // the line of the command that started us
}

// Given up (a signal, a fault: the program did not put its cursor back):
// the terminal's cursor goes where it stood when the terminal was last
// taken, where the command's output goes on, and a line left open there
// is ended, so that the next prompt starts a line of its own.
void TtyFrontend::return_cursor() {
    line_open_ = false;
    if (term_cursor_row_ <= 0 || term_cursor_column_ <= 0 || !same_size()) return;
    char move_to[32];
    int n = snprintf(move_to, sizeof move_to, "\x1b[%d;%dH", term_cursor_row_, term_cursor_column_);
    write_all(move_to, size_t(n));
    if (term_cursor_column_ > 1) write_all("\r\n", 2);
}

// What reached standard output after the hand back: where it went to the
// terminal, its last byte tells whether the cursor starts a line; a line
// left open is ended, so that the next prompt starts a line of its own.
void TtyFrontend::output_written(const char* text, size_t size) {
    if (taken_ || !attached_) return;
    if (size > 0 && term_out == STDOUT_FILENO) line_open_ = text[size - 1] != '\n';
    if (line_open_) write_all("\r\n", 2);
    line_open_ = false;
}

void TtyFrontend::set_modes(const struct termios& modes) {
    if (have_modes_) tcsetattr(term_out, TCSADRAIN, &modes);
}

// The screen taken: the alternate screen, the whole of it the scroll
// region, plain attributes, cleared; with `hide_cursor`, no cursor.
void TtyFrontend::enter_screen(bool hide_cursor) {
    std::string out = terminal_string("smcup");
    out += terminal_scroll_region(0, lines_ - 1);
    out += terminal_string("sgr0");
    out += terminal_string("clear");
    if (hide_cursor) {
        out += terminal_string("civis");
        cursor_state_ = 0;
    }
    send(out.data(), out.size());
}

// The screen given back, after `out`: the cursor to the last row and shown,
// the user's screen back with the cursor at the start of its line (where
// tab stops count from), the keypad in its own mode, the shell's modes.
void TtyFrontend::leave_screen(std::string out) {
    out += terminal_cursor_to(lines_ - 1, 0);
    if (cursor_state_ != 1) out += terminal_string("cnorm");
    cursor_state_ = 1;
    out += terminal_string("rmcup");
    out += '\r';
    out += terminal_string("rmkx");
    write_all(out.data(), out.size());
    set_modes(shell_modes_);
}

// The cursor hidden (0) or shown (1).
void TtyFrontend::show_cursor(int state) {
    const std::string out = terminal_string(state ? "cnorm" : "civis");
    send(out.data(), out.size());
    cursor_state_ = state;
}

void TtyFrontend::send(const char* s, size_t n) {
    if (held_)
        held_->append(s, n);
    else
        write_all(s, n);
}

// Our keyboard modes on.
void TtyFrontend::take_modes() {
    if (kitty_)
        send(push_kitty);
    else
        send(push_other_keys);
}

void TtyFrontend::screen_changed() {
    dirty_ = true;
    check_signals();
    collect_answers();
    if (taken_ && now_us() - last_draw_us_ >= frame_us) draw();
}

void TtyFrontend::set_cursor(bool visible, int column, int row) {
    if (visible == cursor_visible_ && column == cursor_column_ && row == cursor_row_) return;
    cursor_visible_ = visible;
    cursor_column_ = column;
    cursor_row_ = row;
    screen_changed();
}

bool TtyFrontend::shift_held() {
    if (console_shift_) {
        char c = 6;
        if (ioctl(term_in, TIOCLINUX, &c) == 0) return (c & 0x31) != 0;
    }
    return shift_.held(now_us());
}

void TtyFrontend::idle(bool busy) {
    check_signals();
    if (!attached_ || !taken_) return;
    if (resized_) apply_resize();
    if (dirty_ || redraw_all_) draw();
    collect_answers();
    if (!early_.empty()) {
        deliver_pending();
        return;
    }

    int64_t now = now_us();
    int64_t due = -1;
    for (int64_t d : {decoder_.deadline_us(), shift_.deadline_us(now),
                      busy ? now + busy_wake_us : int64_t(-1), answers_pending_ ? answers_due_us_ : int64_t(-1)})
        if (d >= 0 && (due < 0 || d < due)) due = d;
    // For a moment after keys were handed over, idle only glances: the
    // machine's key checks make the idle call before they look at the
    // buffer, and a key's own Shift lasts until the next idle call, so the
    // program needs a pass or two to take its keys and see Shift go.
    if (now < glance_until_us_ && (due < 0 || due > now + glance_us)) due = now + glance_us;
    // Keys the machine has not taken yet: only look for more, do not wait.
    if (keys_waiting && keys_waiting() > 0) due = now;
    int timeout = -1;
    if (due >= 0) {
        int64_t ms = (due - now + 999) / 1000;
        timeout = ms < 0 ? 0 : ms > 1000000 ? 1000000 : int(ms);
    }

    struct pollfd p[2] = {{term_in, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
    int r = poll(p, signal_pipe[0] >= 0 ? 2 : 1, timeout);
    if (r < 0 && errno != EINTR) r = 0;
    check_signals();
    if (resized_) {
        apply_resize();
        draw();
    }
    if (answers_pending_) {
        collect_answers(true);   // the answers come before any key typed after them
        if (!early_.empty()) deliver_pending();
        return;
    }
    if (r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) read_input();
    decoder_.tick(now_us());
    InputEvent e;
    while (decoder_.next(&e)) handle(e);
}

// Reads what standard input has; a terminal that is gone ends the program
// as a hang-up would.
void TtyFrontend::read_input() {
    uint8_t buf[4096];
    ssize_t n = read(term_in, buf, sizeof buf);
    if (n > 0) {
        decoder_.feed(buf, size_t(n), now_us());
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    give_up();
    _exit(128 + SIGHUP);
}

void TtyFrontend::deliver_pending() {
    std::vector<InputEvent> early;
    early.swap(early_);
    for (const InputEvent& e : early) handle(e);
}

void TtyFrontend::handle(const InputEvent& e) {
    switch (e.kind) {
    case InputKind::key:
        shift_.key(e.key, now_us());
        if (abort_on_key) abort();
        glance_until_us_ = now_us() + glance_window_us;
        if (sink_) sink_(e.key);
        return;
    case InputKind::shift_press: shift_.shift_key(e.right, true); return;
    case InputKind::shift_release: shift_.shift_key(e.right, false); return;
    case InputKind::focus_out: shift_.focus_out(); return;
    // Answers after the wait for them was given up: the cursor's place
    // still maps a provisional one; the device attributes come last.
    case InputKind::cursor_report:
        take_answer(e);
        decoder_.expect_cursor_report(false);
        return;
    case InputKind::device_attributes:
        answer_done_ = true;
        decoder_.expect_cursor_report(false);
        return;
    default: return;
    }
}

// A terminating signal ends the program here, the terminal given back and
// no current directory reported; a stop gives the terminal back while the
// process is stopped; a resize is noted for the next draw.
void TtyFrontend::check_signals() {
    if (!signal_seen) return;
    signal_seen = 0;
    unsigned char b[64];
    int ending = 0;
    bool stop = false, continued = false;
    ssize_t n;
    while ((n = read(signal_pipe[0], b, sizeof b)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (b[i] == SIGWINCH)
                resized_ = true;
            else if (b[i] == SIGTSTP)
                stop = true;
            else if (b[i] == SIGCONT)
                continued = true;
            else if (!ending)
                ending = b[i];
        }
    }
    if (ending) {
        give_up();
        _exit(128 + ending);
    }
    if (stop) {
        suspend();
    } else if (continued && taken_) {
        // Stopped by something else (SIGSTOP): whoever had the terminal
        // meanwhile may have changed its modes and drawn on it.
        set_modes(prog_modes_);
        redraw_all_ = dirty_ = true;
    }
}

// Ctrl-Z: the terminal goes back whole, the process stops; once it is
// continued the terminal is taken again and drawn anew.
void TtyFrontend::suspend() {
    if (!taken_) {
        stop_process();
        return;
    }
    // The program's text cursor was not put anywhere for this: the
    // terminal's cursor stays where the screen was taken, right after the
    // command (or the H shell's last line).
    give_back(Place::stays);
    terminal_lent = 0;   // nobody else has it: a second stop just stops
    stopping = 1;
    stop_process();
    stopping = 0;
    // Meanwhile the shell wrote on the user's screen, and the line the
    // program started on has moved: the end leaves the terminal's cursor
    // after the shell's last line instead of going back to that line.
    cursor_mapped_ = false;
    cursor_provisional_ = false;
    take(false);
}

void TtyFrontend::apply_resize() {
    resized_ = false;
    int cols, rows;
    if (window_size(&cols, &rows)) {
        columns_ = cols;
        lines_ = rows;
    }
    redraw_all_ = true;
}

// What the screen writer may rely on: the colours of the terminal's entry
// and whether erasing fills with the current background.
TerminalTraits TtyFrontend::traits() const {
    TerminalTraits t;
    t.colours = !colours_ ? 0 : colour_count_ >= 16 ? 16 : 8;
    t.erase_with_colour = erase_with_colour_;
    return t;
}

// A terminal smaller than the text mode shows what it needs instead of a
// cut-off screen, in the longest form that fits; the keys still go on.
void TtyFrontend::draw_notice() {
    char text[3][96];
    snprintf(text[0], sizeof text[0], "The screen needs %d x %d; the terminal is %d x %d.", cols_,
             rows_, columns_, lines_);
    snprintf(text[1], sizeof text[1], "needs %d x %d", cols_, rows_);
    snprintf(text[2], sizeof text[2], "%dx%d", cols_, rows_);
    // Plain colours, the terminal cleared, the text on its middle row; the
    // writer forgets what the terminal showed, so the screen comes back whole.
    std::string out = "\x1b[0m\x1b[H\x1b[2J";
    for (const char* t : text) {
        if (int(strlen(t)) <= columns_) {
            char move_to[24];
            snprintf(move_to, sizeof move_to, "\x1b[%dH", (lines_ - 1) / 2 + 1);
            out += move_to;
            out += t;
            break;
        }
    }
    write_all(out.data(), out.size());
    if (cursor_state_ != 0) show_cursor(0);
    writer_.reset(columns_, lines_, traits());
    notice_ = true;
    dirty_ = redraw_all_ = false;
    last_draw_us_ = now_us();
}

// Brings the terminal up to the machine's screen and cursor.
void TtyFrontend::draw() {
    if (!taken_ || !fetch_) return;
    if (lines_ < rows_ || columns_ < cols_) {
        // Drawn once per size: the screen's changes wait until it fits.
        if (!notice_ || redraw_all_) draw_notice();
        dirty_ = false;
        return;
    }
    if (notice_) {
        notice_ = false;
        redraw_all_ = true;
    }
    int visible_rows = rows_ < lines_ ? rows_ : lines_;
    int visible_cols = cols_ < columns_ ? cols_ : columns_;
    if (redraw_all_) writer_.reset(columns_, lines_, traits());
    for (int r = 0; r < rows_; ++r) fetch_(r, &screen_[size_t(r) * size_t(cols_)], cols_);
    bool show = cursor_visible_ && cursor_column_ >= 1 && cursor_row_ >= 1 &&
                cursor_column_ <= visible_cols && cursor_row_ <= visible_rows;
    out_.clear();
    writer_.update(screen_.data(), cols_, rows_, show, cursor_column_, cursor_row_, &out_);
    held_ = &out_;   // the cursor's change in the same write
    if (cursor_state_ != int(show)) show_cursor(int(show));
    held_ = nullptr;
    write_all(out_.data(), out_.size());
    dirty_ = redraw_all_ = false;
    last_draw_us_ = now_us();
}

// Gives the terminal back, its cursor put as `place` says.
void TtyFrontend::give_back(Place place) {
    if (!taken_) return;
    // Answers still out, even those given up on for the keys' sake, are
    // waited for here: after the hand back the shell would take them.
    if (!answer_done_ && answers_due_us_ > 0) {
        decoder_.expect_cursor_report(true);
        await_answers(answers_due_us_ - query_wait_us + end_answer_wait_us);
        decoder_.expect_cursor_report(false);
    }
    answers_due_us_ = 0;
    if (answers_pending_) collect_answers(true);
    // The writer leaves its last colours set; then our keyboard modes off.
    std::string out = "\x1b[0m";
    out += kitty_ ? pop_kitty : pop_other_keys;
    terminal_lent = 1;
    terminal_taken = 0;
    if (have_modes_) tcgetattr(term_out, &prog_modes_);
    leave_screen(std::move(out));
    // The screen was taken while the start-up answers were awaited: the
    // shell's modes kept then are the quiet ones; the terminal's own go
    // back instead.
    if (answer_modes_set_) tcsetattr(term_in, TCSADRAIN, &answer_modes_);
    taken_ = false;
    if (place == Place::text_cursor) place_cursor();
    if (place == Place::where_taken) return_cursor();
}

// Takes the terminal again; with `follow_cursor`, the text cursor goes
// where the child left the terminal's.
void TtyFrontend::take(bool follow_cursor) {
    if (taken_ || finished_ || !attached_) return;
    query_terminal(false);
    early_.clear();
    set_modes(prog_modes_);
    enter_screen(false);
    take_modes();
    terminal_taken = 1;
    terminal_lent = 0;
    taken_ = true;
    // Keys and Shift events the shell saw are not ours to finish.
    decoder_.reset();
    shift_.set_source(shift_.source());
    cursor_state_ = -1;
    apply_resize();
    if (follow_cursor) take_cursor(false);
    draw();
    check_signals();
}

void TtyFrontend::finish(Place place) {
    if (finished_) return;
    finished_ = true;
    if (taken_) give_back(place);
    terminal_lent = 0;
    if (attached_) default_handlers();
}

}  // namespace

Frontend* tty_frontend() {
    static TtyFrontend instance;
    return &instance;
}

void abort_on_first_key() { abort_on_key = true; }

void set_family_keys_waiting(int (*count)()) { keys_waiting = count; }

}  // namespace machine::terminal
