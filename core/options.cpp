// The start-up options: the rules of the ZOLT_EXE text and of the
// command-line arguments, and parse_options, which reads both once at
// start-up, fixes the start drive and ends the program on an invalid one.
#include "core/options.hpp"

#include <cstring>

#include "build.hpp"
#include "core/browse.hpp"
#include "core/lifecycle.hpp"
#include "dos/dos.hpp"
#include "tree/scanner.hpp"
#include "tree/tree_table.hpp"
#include "views/view_state.hpp"

namespace core {

namespace {

// ASCII upper case; every other byte stays as it is.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The attribute bit of a letter after /A, 0 for any other character.
uint8_t attribute_letter_bit(char c) {
    switch (upper(c)) {
    case 'R': return 0x01;
    case 'H': return 0x02;
    case 'S': return 0x04;
    case 'A': return 0x20;
    default: return 0;
    }
}

// The invalid-drive exit: the screen goes back first, then the message.
[[noreturn]] void invalid_drive_exit() {
    console_close();
    if (text_profile == 1) {
        dos::write_stdout("\nInvalid Drive");
    } else {
        // "\nドライブが無効です"
        dos::write_stdout("\n\x83\x68\x83\x89\x83\x43\x83\x75\x82\xaa\x96\xb3\x8c\xf8\x82\xc5\x82\xb7");
    }
    dos::exit_program(exit_fatal);
}

}  // namespace

const char* find_option_text(const char* (*entry)(int index)) {
    const size_t prefix = strlen(option_variable);
    for (int i = 0;; ++i) {
        const char* e = entry(i);
        if (e == nullptr) return nullptr;
        if (strncmp(e, option_variable, prefix) == 0) return e + prefix;
    }
}

void read_option_text(const char* text, OptionSet& options) {
    const char* p = text;
    while (*p != '\0') {
        if (*p != '/') {
            ++p;
            continue;
        }
        ++p;   // the option letter
        const char letter = upper(*p);
        if (letter == '\0') break;   // a "/" at the very end does nothing
        if (letter == 'A') {
            options.show_attribute_mask = true;
            options.attribute_mask = 0;
            for (++p; *p != '\0' && *p != ' ' && *p != '/'; ++p) {
                options.attribute_mask |= attribute_letter_bit(*p);
            }
            continue;   // the character that ended the letters is looked at again
        }
        if (letter == 'C') {
            options.show_counter = true;
        } else if (letter == 'F') {
            options.file_panel_on = true;
        } else if (letter == 'U' && build::has_underline_cursor) {
            options.underline_cursor = true;
        }
        ++p;   // behind the option letter, whatever it was
    }
}

void read_argument(const char* argument, OptionSet& options) {
    if (argument[0] == '\0') return;
    if (argument[1] == ':') {
        options.start_letter = upper(argument[0]);
    } else if (argument[0] == '/') {
        const char letter = upper(argument[1]);
        if (letter == 'C') {
            options.show_counter = true;
        } else if (letter == 'U' && build::has_underline_cursor) {
            options.underline_cursor = true;
        }
    }
}

bool start_drive_valid(char letter, uint16_t drive_count) {
    return letter >= 'A' && letter <= 'Z' && letter - 'A' + 1 <= drive_count;
}

// Reads ZOLT_EXE and the command line once at start-up and fixes the start drive.
void parse_options() {
    tree::DriveState& drives = tree::drive_state;
    drives.current_drive = dos::get_current_drive();   // 19h
    drives.drive_count = dos::select_drive(drives.current_drive);   // 0Eh: number of drives

    OptionSet options;
    options.attribute_mask = tree::attribute_mask;
    options.show_attribute_mask = views::view.show_attribute_mask;
    options.show_counter = views::view.show_counter;
    options.file_panel_on = views::view.file_panel_on;
    options.start_letter = static_cast<char>('A' + drives.current_drive);

    if (const char* text = find_option_text(dos::env_entry)) read_option_text(text, options);
    const int count = dos::arg_count();
    for (int i = 0; i < count; ++i) read_argument(dos::arg(i), options);

    tree::attribute_mask = options.attribute_mask;
    views::view.show_attribute_mask = options.show_attribute_mask;
    views::view.show_counter = options.show_counter;
    if (options.file_panel_on) {
        views::view.file_panel_on = true;
        views::view.line_width = 33;
    }
    if (options.underline_cursor) views::view.cursor_style = 0x40;

    // Without arguments the start drive is the DOS current drive, untested.
    if (count == 0) return;
    if (!start_drive_valid(options.start_letter, drives.drive_count)) invalid_drive_exit();
    drives.current_drive = static_cast<uint8_t>(options.start_letter - 'A');
    drives.tree_drive = drives.current_drive;
}

}  // namespace core
