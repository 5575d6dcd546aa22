// The start-up of an executable before its machine boots: host options,
// host settings and the terminal check, each failure one line and exit 2.
#include "machine/host/startup.hpp"

#include <limits.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/msdos/msdos.hpp"
#include "machine/platform/platform.hpp"

#ifndef ZOLT_VERSION
#define ZOLT_VERSION "0"
#endif

namespace machine::host {

// The shell functions of shell/, compiled in (shell_text.cpp, made by the build).
extern const char* const shell_function_sh;
// init_script appends one of these two texts after the line that sets ZOLT_BIN_DIR.
extern const char* const shell_function_fish;

namespace {

constexpr int exit_usage = 2;

// One format string takes all the values, so the argument list must follow the order of its
// conversions. The dos_options and display texts are followed directly by the next help line, so
// each must end its own lines; an empty dos_options leaves no gap.
void print_help(const Program& p) {
    const char* n = p.name;
    std::printf(
        "Usage: %s %s\n"
        "       %s PATH            (a directory: ./src, src/, /usr/share/doc/, ..)\n"
        "       %s --init bash|zsh|fish\n"
        "       %s --help | --version\n"
        "In the tree, End (HELP) shows the help window with every key.\n"
        "\n"
        "A full-screen directory-tree navigator of MS-DOS, running on an emulated\n"
        "machine (%s)\n"
        "with DOS over your file system. RETURN makes the directory under the\n"
        "cursor current and ends; through the shell function\n"
        "(eval \"$(%s --init bash)\" in ~/.bashrc) your shell follows it.\n"
        "\n"
        "Drives: C: is /, D: your home; ZOLT_DRIVES maps others. PATH starts on a\n"
        "drive whose root is PATH.\n"
        "\n"
        "Keys (letters as typed: an upper-case one is Shift+letter, the search):\n"
        "  Up Down      move             PgUp PgDn    half a page\n"
        "  Left Right   half-page jump   Home         back to the current directory\n"
        "  < >          first, last      BS           parent\n"
        "  Tab          same depth       Shift+letter next name with that letter\n"
        "  Space        files            f            file panel      c  counter\n"
        "  1-9, l       another drive    r            read again      w  save VOVORU.DAT\n"
        "  h            shell (EXIT)     End          help\n"
        "  Return       change directory and end\n"
        "  Shift+Return (or Alt+Return) the same, then run ZOLT_EXE.BAT\n"
        "  Esc          end without a change\n"
        "\n"
        "Options:\n"
        "  d:           start on drive d\n"
        "%s"
        "  --init SHELL print the shell function for bash, zsh or fish\n"
        "  --help       this text\n"
        "  --version    name, version and machine\n"
        "\n"
        "Host settings (environment):\n"
        "  ZOLT_DRIVES    drive map, L=PATH pairs: C=/;D=~/work;A=/media/usb\n"
        "%s"
        "  ZOLT_CWD_FILE  receives the new directory at the end (the shell function's)\n"
        "\n"
        "Exit codes: 1 after Return or Esc; 3 after Shift+Return when ZOLT_EXE.BAT\n"
        "did not run, else the batch interpreter's; 255 after a fatal error or\n"
        "when ZOLT_CWD_FILE cannot be written; 2 for a wrong option, host\n"
        "setting or PATH, a terminal too small or none it can drive; 128 + the\n"
        "signal after a signal.\n"
        "\n"
        "More: man %s\n",
        n, p.dos_arguments, n, n, n, p.machine, n, p.dos_options,
        p.has_display_setting
            ? "  ZOLT_DISPLAY   dosv (default), ps55 or color\n"
              "  ZOLT_LANG      ja or en: Japanese or English mode (default: the locale)\n"
            : "  (the PC-9801's DOS is always in Japanese mode)\n",
        n);
}

// The directory this executable lies in, for --init.
std::string own_directory(const char* argv0) {
    // realpath needs room for PATH_MAX bytes. It is tried on argv[0] only when that holds a slash:
    // a bare command name was found through PATH, and realpath would look for it in the current
    // directory instead.
    char buf[PATH_MAX];
    std::string path;
    if (platform::executable_path(buf, sizeof buf)) {
        path = buf;
    } else if (argv0 && std::strchr(argv0, '/') && realpath(argv0, buf)) {
        path = buf;
    }
    // /usr/bin/zoltexe gives /usr/bin, and /zoltexe gives / rather than an empty name. When
    // neither lookup worked, path is empty, no slash is found and the result is empty.
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Each test runs only if the one before held, so a short argument is not read past its zero. A
// bare -- is not a word.
bool is_word(const char* arg) { return arg[0] == '-' && arg[1] == '-' && arg[2] != 0; }

}  // namespace

// A message longer than 511 characters is cut to fit the line. Callers rely on this not returning:
// read_settings, for one, goes on to use an index that is valid only because the failing case
// ended here.
void fail(const Program& program, const char* format, ...) {
    char line[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    std::fprintf(stderr, "%s: %s\n", program.name, line);
    std::exit(exit_usage);
}

const char* init_script(const char* shell, const char* bin_dir) {
    // Static because the caller gets a pointer into it; the next call that knows its shell
    // overwrites the text.
    static std::string text;
    std::string dir(bin_dir ? bin_dir : "");
    // The comment's copy of the folder: a line end there would end the
    // comment and run the rest of the name.
    std::string shown = dir;
    // Without the cast, the bytes of a UTF-8 name would be negative where char is signed and would
    // all turn into question marks. Only this copy is altered; the assignment below uses the real
    // name.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    if (std::strcmp(shell, "bash") == 0 || std::strcmp(shell, "zsh") == 0) {
        std::string quoted = "'";
        // Nothing can be escaped inside single quotes in sh, so a quote closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        for (char c : dir) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        quoted += "'";
        text = "# The zolt shell functions, for programs in " + shown + "\n";
        // A ZOLT_BIN_DIR that is already set and not empty wins. The :- form keeps the test from
        // failing in a shell that runs with set -u.
        text += "[ -n \"${ZOLT_BIN_DIR:-}\" ] || ZOLT_BIN_DIR=" + quoted + "\n";
        text += shell_function_sh;
        return text.c_str();
    }
    if (std::strcmp(shell, "fish") == 0) {
        std::string quoted = "'";
        for (char c : dir) {
            // In fish, a backslash inside single quotes escapes a quote or another backslash, so
            // both get one: it's becomes 'it\'s'.
            if (c == '\'' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += "'";
        text = "# The zolt shell functions, for programs in " + shown + "\n";
        // set -q asks whether the variable exists, not whether it holds anything, so an existing
        // empty one is kept.
        text += "set -q ZOLT_BIN_DIR; or set -g ZOLT_BIN_DIR " + quoted + "\n";
        text += shell_function_fish;
        return text.c_str();
    }
    return nullptr;
}

// The first --word decides, since each branch below ends the process: --help followed by an
// unknown word still prints the help. The function returns only when the command line holds no
// such word.
void handle_options(const Program& program, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!a || !is_word(a)) continue;
        if (std::strcmp(a, "--help") == 0) {
            print_help(program);
            // Output is buffered, so a write error such as a full disk may show only at the flush;
            // checking it turns that into exit code 1.
            std::exit(std::fflush(stdout) == 0 ? 0 : 1);
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("%s %s (%s)\n", program.name, ZOLT_VERSION, program.machine);
            std::exit(std::fflush(stdout) == 0 ? 0 : 1);
        }
        if (std::strcmp(a, "--init") == 0 || std::strncmp(a, "--init=", 7) == 0) {
            // In --init=bash, a[6] is the equals sign and the name starts at a + 7. In a plain
            // --init, a[6] is the closing zero and the next argument is taken; with none left, the
            // empty name matches no shell and fails below.
            const char* shell = a[6] == '=' ? a + 7 : i + 1 < argc ? argv[i + 1] : "";
            // The temporary directory string lives to the end of this statement, which is enough
            // because init_script copies it.
            const char* text = init_script(shell, own_directory(argv[0]).c_str());
            if (!text) fail(program, "--init takes bash, zsh or fish (try %s --help)", program.name);
            std::fputs(text, stdout);
            std::exit(std::fflush(stdout) == 0 ? 0 : 1);
        }
        fail(program, "unknown option %s (try %s --help)", a, program.name);
    }
}

Settings read_settings(const Program& program) {
    Settings settings;
    const char* kind = std::getenv("ZOLT_DISPLAY");
    // An unset or empty variable leaves the default, dosv. A program without the setting ignores
    // the variable, even a wrong value.
    if (program.has_display_setting && kind && *kind) {
        // The order must match the values of DisplayKind, as the index found is cast to it: color
        // is 2.
        static const char* const names[] = {"dosv", "ps55", "color"};
        int found = -1;
        for (int i = 0; i < 3; ++i)
            if (std::strcmp(kind, names[i]) == 0) found = i;
        if (found < 0) fail(program, "ZOLT_DISPLAY=%s is not one of dosv, ps55, color", kind);
        settings.display = services::ibm::DisplayKind(found);
    }
    const char* lang = std::getenv("ZOLT_LANG");
    // ZOLT_LANG is only checked here, so that a wrong value ends the process before DOS boots. It
    // is not kept in Settings; apply_language reads the environment again.
    if (!program.japanese_only && lang && *lang && std::strcmp(lang, "ja") != 0 &&
        std::strcmp(lang, "en") != 0) {
        fail(program, "ZOLT_LANG=%s is not one of ja, en", lang);
    }
    return settings;
}

void apply_language(const Program& program) {
    // Returns before ZOLT_LANG is looked at, so the variable cannot switch such a machine to
    // English.
    if (program.japanese_only) {
        msdos::set_japanese(true);
        return;
    }
    const char* lang = std::getenv("ZOLT_LANG");
    if (lang && std::strcmp(lang, "ja") == 0) msdos::set_japanese(true);
    if (lang && std::strcmp(lang, "en") == 0) msdos::set_japanese(false);
}

// Settings start out as dosv even for a program without the display setting, so
// has_display_setting must be tested too; otherwise such a program would be let through with 24
// rows.
void needed_size(const Program& program, const Settings& settings, int* cols, int* rows) {
    *cols = 80;
    *rows = program.has_display_setting && settings.display == services::ibm::DisplayKind::dosv ? 24 : 25;
}

void check_terminal(const Program& program, const Settings& settings) {
    // The size starts at 0 x 0, so a front end that leaves it unfilled counts as too small.
    int need_cols, need_rows, cols = 0, rows = 0;
    needed_size(program, settings, &need_cols, &need_rows);
    terminal::frontend().terminal_size(&cols, &rows);
    // The exact size passes: for the DOS/V display 80 x 24 is enough, while 79 x 24 or 80 x 23
    // fails.
    if (cols < need_cols || rows < need_rows) {
        fail(program, "the terminal is %d x %d; the display needs at least %d x %d", cols, rows,
             need_cols, need_rows);
    }
}

// Options and settings come first, so --help or a wrong value ends the process before DOS boots.
// The language follows msdos::boot because it overrides the profile taken there, and the front end
// must be installed before check_terminal asks it for the size. The caller still has to boot the
// machine with the settings returned.
Settings start(const Program& program, int argc, char** argv, terminal::Frontend* frontend) {
    handle_options(program, argc, argv);
    Settings settings = read_settings(program);
    msdos::boot(argc, argv);
    apply_language(program);
    terminal::install_frontend(frontend);
    check_terminal(program, settings);
    return settings;
}

}  // namespace machine::host
