// Framed pop-up windows and the answers to DOS critical errors.
#pragma once

#include <cstdint>

#include "dos/dos.hpp"

namespace views {

void draw_box(int16_t column, int16_t row, int16_t width, int16_t height);
void show_help();
bool select_drive_dialog();
dos::CriticalAnswer critical_error_handler(bool disk_error, uint8_t drive, uint16_t* fail_code);
dos::CriticalAnswer silent_error_handler(bool disk_error, uint8_t drive, uint16_t* fail_code);
extern uint16_t drive_error_seen;

// A save buffer for a window, or the out-of-memory exit.
void* allocate_or_exit(uint16_t bytes);
[[noreturn]] void out_of_memory_exit();

}  // namespace views
