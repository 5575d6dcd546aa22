// The rules of the start-up options over plain text: which environment
// entry carries them, what the ZOLT_EXE text and each command-line
// argument ask for, and the drive test. parse_options (options.cpp) applies
// them to the real environment; the fuzz target applies them to any text.
#include <cstring>

#include "build.hpp"
#include "console/console.hpp"
#include "core/options.hpp"
#include "views/messages.hpp"

namespace core {

namespace {

// ASCII upper case; every other byte stays as it is.
char upper(char c) { return static_cast<char>(console::ascii_upper(static_cast<uint8_t>(c))); }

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

}  // namespace

const char* find_option_text(const char* (*entry)(int index)) {
    // The same in both languages: no text profile is needed to know it.
    const char* option_variable = views::messages(0).option_variable;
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

}  // namespace core
