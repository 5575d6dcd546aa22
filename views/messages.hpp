// The texts of the program in Shift-JIS and English, per build: every text
// the program shows on the screen or writes to standard output.
#pragma once

#include <cstdint>

namespace views {

struct MessageTable {
    const char* out_of_memory;
    const char* option_variable;    // "ZOLT_EXE=", the same in both
    const char* batch_file;         // "ZOLT_EXE.BAT", the same in both
    const char* banner;             // the frame's top text, with the version and the machine name
    const char* credit;             // the frame's bottom text
    const char* path_label;         // "path=", before the path line
    const char* root_suffix;        // after the root's path on the path line
    const char* help[18];
    const char* drive_prompt;
    const char* drive_range;        // "(A:) - (%c:)         [ ]"
    const char* drive_not_ready;    // with %c
    const char* abort_or_retry;
    const char* reading_drive;      // the scan's progress message, with %c
    const char* invalid_drive;      // the start drive refused
    const char* path_too_long;      // with %d, the longest path
    const char* long_path;          // "PATH=%s\n", the path that ended the program
    const char* device_error;       // a critical error that is not a disk's
    const char* shell_return;       // before the DOS shell of "H"
    const char* no_interpreter;     // SHIFT+RETURN without COMSPEC
};

// The table of the language of the current text profile.
const MessageTable& messages();
// The table of language 0 (Japanese) or 1 (English; Japanese in the PC-9801 build).
const MessageTable& messages(int language);

}  // namespace views
