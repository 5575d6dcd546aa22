// The start-up options as plain text rules: the option text of the
// environment variable ZOLT_EXE and the command-line arguments. These
// functions only read text and fill an OptionSet; parse_options
// (browse.hpp) runs them over the real environment and arguments and puts
// the outcome into the program's records. Kept free of the machine so that
// the option rules can be exercised on their own.
#pragma once

#include <cstdint>

namespace core {

// What the options asked for. Start from the program's present state
// (no option switches anything off).
struct OptionSet {
    uint8_t attribute_mask = 0x27;     // R 0x01, H 0x02, S 0x04, A 0x20
    bool show_attribute_mask = false;
    bool show_counter = false;
    bool file_panel_on = false;
    bool underline_cursor = false;     // PC-9801 build only
    char start_letter = 'A';           // the drive the tree starts on
};

// The option text of the first environment entry beginning with
// "ZOLT_EXE=" (the message table's option variable), or nullptr. `entry`
// gives entry i, nullptr after the last.
const char* find_option_text(const char* (*entry)(int index));

// Applies the options of a ZOLT_EXE text: /A letters, /C, /F, /U.
void read_option_text(const char* text, OptionSet& options);

// Applies one command-line argument: a drive "x:", /C or /U.
void read_argument(const char* argument, OptionSet& options);

// The drive test: `letter` lies from A to Z and names one of `drive_count` drives.
bool start_drive_valid(char letter, uint16_t drive_count);

}  // namespace core
