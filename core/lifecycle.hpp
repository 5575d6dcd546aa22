// Taking the screen over from DOS and giving it back, the Ctrl-Break
// handler, the flag of the whole run, the exit codes and the one way the
// program ends on a fatal condition.
#pragma once

#include <cstdint>

#include "console/console.hpp"

namespace core {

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

// The conditions that end the program on the spot.
enum class Fatal : uint8_t {
    out_of_memory,   // no block for a screen buffer
    invalid_drive,   // the start drive of the command line
    path_too_long,   // a directory path over 66 characters (scan or tree file)
    device_error,    // a critical error that is not a disk's
};

// Gives the screen back (if taken), writes the condition's message from the
// message table (`path`: the path that was too long) and ends with exit code 255.
[[noreturn]] void fatal_exit(Fatal condition, const char* path = nullptr);

namespace testing {
// Puts the lifecycle back to its program-start state without touching the
// screen: no saved screen (its block went with the machine), browse_running
// false (tests only).
void reset();
}  // namespace testing

}  // namespace core
