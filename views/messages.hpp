// The texts of the program in Shift-JIS and English, per build.
#pragma once

#include <cstdint>

namespace views {

struct MessageTable {
    const char* out_of_memory;
    const char* option_variable;    // "ZOLT_EXE="
    const char* batch_file;         // "ZOLT_EXE.BAT"
    const char* help[18];
    const char* drive_prompt;
    const char* drive_range;        // "(A:) - (%c:)         [ ]"
    const char* drive_not_ready;    // with %c
    const char* abort_or_retry;
};

// The table of the language of the current text profile.
const MessageTable& messages();
// The table of language 0 (Japanese) or 1 (English; Japanese in the PC-9801 build).
const MessageTable& messages(int language);

}  // namespace views
