// The main loop and the outcome of one key.
#pragma once

#include <cstdint>

namespace core {

enum BrowseResult : uint16_t {
    browse_handled = 0,
    browse_change_dir = 1,
    browse_quit = 2,
    browse_change_dir_and_run = 3,
    browse_not_handled = 4,
};

BrowseResult browse_loop();
BrowseResult handle_command_key(uint8_t character, uint16_t shift);
void parse_options();
// The program entry: the fixed order; returns the exit code.
int main_program();

}  // namespace core
