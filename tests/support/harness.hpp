// The test harness of the program's suites (ibm_tests and pc98_tests): boots
// a fresh emulated machine of the build on the headless front end, makes
// temporary host directories to map as drives, reads the screen back from
// text memory, feeds keys and runs the program to its exit code.
//
// Positions are 1-based (column, row) like the console's. The build is the
// one whose build.hpp is on the include path (build::pc9801).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace harness {

struct MachineSetup {
    int columns = 80;   // DOS/V text mode (IBM display 0); the others are 80 x 25
    int rows = 25;
    int display = 0;    // IBM: 0 dosv, 1 ps55, 2 color
    bool japanese = true;  // the DOS lead-byte table is not empty
    std::vector<std::pair<char, std::string>> drives;  // letter, host directory
    std::string host_cwd;                  // empty: the first drive's directory
    std::vector<std::string> args;         // after the program name
    std::vector<std::string> env;          // "NAME=value"; the whole environment
    uint8_t pc98_crt_mode = 0;             // the CRT mode the PC-9801 starts in
    int cursor_column = 1;                 // the text cursor at the DOS prompt
    int cursor_row = 1;
};

// A fresh machine: the headless front end, the DOS kernel in test mode, the
// build's machine family, the console state and the program's records at
// their program-start values.
void boot_machine(const MachineSetup& setup = MachineSetup{});

// A host directory under /tmp, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string path(const std::string& rel) const { return path_ + "/" + rel; }
    // Creates the directory `rel` (and its parents); returns its host path.
    std::string mkdir(const std::string& rel) const;
    // Writes `bytes` to the file `rel` (parents created); returns its host path.
    std::string write_file(const std::string& rel, const std::string& bytes) const;

private:
    std::string path_;
};

// ---- the screen as the display shows it ----------------------------------------
//
// IBM: the character bytes of the displayed memory of the display kind
// (DOS/V: the real screen, not the virtual buffer). PC-9801: a word with
// high byte 0 gives its low byte; a double-byte word gives its Shift-JIS
// pair (converted back from JIS), read from its left cell; the right half
// of a two-cell character gives nothing.

// The bytes of row `row`, columns col_from to col_to inclusive.
std::string cell_chars(int row, int col_from, int col_to);
// The attribute byte (IBM) or attribute word (PC-9801) of a cell.
uint16_t cell_attr(int col, int row);
// The character byte (IBM) or character word (PC-9801) of a cell.
uint16_t cell_char(int col, int row);
// The whole screen as the terminal would draw it, rows joined by '\n' (UTF-8).
std::string screen_text();
int screen_columns();
int screen_rows();

// ---- keys -------------------------------------------------------------------------

// Key codes of the build straight into its BIOS keyboard buffer.
void push_key(uint16_t code);
void push_keys(std::initializer_list<uint16_t> codes);
// SHIFT held or not, through the family's shift override.
void set_shift(bool held);
// Runs at every idle call (may push keys, change shift, throw); {} removes it.
void on_idle(std::function<void()> hook);

// Runs the program as DOS would and returns its exit code; -1000 when it
// was still waiting for a key after the test's keys had run out.
int run_program();

// What the program wrote to standard output since boot (code page bytes).
std::string stdout_text();

}  // namespace harness
