// Framed pop-up windows: help, the drive selection and the drive-not-ready
// dialog. A window that finds no memory for its save buffer draws nothing
// and returns at once with no_memory (or false); the caller ends the program.
#pragma once

#include <cstdint>

namespace views {

void draw_box(int16_t column, int16_t row, int16_t width, int16_t height);

// The key list until any key; false without memory.
bool show_help();

// The drive selection, starting on current_drive: chosen (`drive` set, 0 = A)
// or cancelled.
enum class DriveChoice : uint8_t { chosen, cancelled, no_memory };
DriveChoice select_drive_dialog(uint8_t* drive);

// The dialog of a drive that is not ready, naming current_drive; the
// cursor is back where the interrupted operation left it.
enum class NotReadyAnswer : uint8_t { retry, abort, no_memory };
NotReadyAnswer drive_not_ready_dialog();

}  // namespace views
