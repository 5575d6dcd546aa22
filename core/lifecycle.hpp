// Taking the screen over from DOS and giving it back, the Ctrl-Break
// handler, and the flags of the whole run.
#pragma once

#include <cstdint>

#include "console/console.hpp"

namespace core {

// The program's language word and glyph row, set by console_open.
extern console::TextProfile text_profile;
// False until the browse loop starts; nothing sets it back.
extern bool browse_running;

void console_open();
// Gives the screen back; a second call without a console_open between does nothing.
void console_close();
void break_handler();

// Exit codes of the program.
constexpr int exit_done = 1;       // RETURN, ESC, drive selection cancelled at start
constexpr int exit_batch_not_run = 3;
constexpr int exit_fatal = 255;

namespace testing {
// Puts the lifecycle back to its program-start state without touching the
// screen: no saved screen (its block went with the machine), browse_running
// false, text profile 0 (tests only).
void reset();
}  // namespace testing

}  // namespace core
