// The host side of starting a program on the emulated machine, shared by
// every executable: the host's own options (--help, --version, --init), the
// host settings that choose how the machine is built (ZOLT_DISPLAY,
// ZOLT_LANG), and the checks that must pass before the terminal is taken
// (a terminal large enough for the display). Every failure here is one line
// on standard error and exit code 2, with the terminal untouched.
//
// Call order, in an executable's entry:
//   1. handle_options(): ends the process for --help, --version, --init and
//      an unknown --word; DOS arguments (d:, /C, /U) pass untouched.
//   2. msdos::boot(argc, argv), then apply_language(): the text profile.
//   3. install the front end, then check_terminal(): the display's size.
//   4. boot the machine family.
// start() runs steps 1 to 3 for the usual case.
#pragma once

#include "machine/terminal/frontend.hpp"
#include "services/ibm/display.hpp"

namespace machine::host {

// What an executable tells the start-up about itself.
struct Program {
    const char* name = "zolt";        // the command, for messages and --init
    const char* machine = "";         // "IBM PS/55 / DOS/V", for --version and --help
    const char* dos_arguments = "";   // the DOS command line's syntax, for --help
    const char* dos_options = "";     // the DOS options' lines of --help
    bool has_display_setting = false; // reads ZOLT_DISPLAY (dosv, ps55, color)
    bool japanese_only = false;       // the machine's DOS is always Japanese
};

// The host settings as read by read_settings().
struct Settings {
    services::ibm::DisplayKind display = services::ibm::DisplayKind::dosv;
};

// Handles the host's options anywhere on the command line (see above).
void handle_options(const Program& program, int argc, char** argv);

// Reads ZOLT_DISPLAY (only where the program has it) and ZOLT_LANG; an
// unknown value ends the process.
Settings read_settings(const Program& program);

// After msdos::boot: the text profile ZOLT_LANG chose, else the locale's
// (which msdos::boot already took), else Japanese where the machine always is.
void apply_language(const Program& program);

// The smallest terminal each display can show whole: the DOS/V display
// needs 80 x 24 (its text mode follows the terminal), the others 80 x 25.
void needed_size(const Program& program, const Settings& settings, int* cols, int* rows);

// Asks the installed front end for the terminal's size; a terminal smaller
// than needed ends the process before it is touched. (The real front end
// itself ends it the same way, inside that question, when there is no
// terminal at all or terminfo cannot drive the one there.)
void check_terminal(const Program& program, const Settings& settings);

// Steps 1 to 3 of the call order, with `frontend` installed.
Settings start(const Program& program, int argc, char** argv, terminal::Frontend* frontend);

// The one-line error of the start-up: "NAME: MESSAGE" on standard error,
// exit code 2.
[[noreturn]] void fail(const Program& program, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The text of --init SHELL for programs in `bin_dir`, or nullptr for a
// shell it does not know. The result stays valid until the next call.
const char* init_script(const char* shell, const char* bin_dir);

}  // namespace machine::host
