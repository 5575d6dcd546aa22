// parse_options: reads ZOLT_EXE and the command line once at start-up
// through the rules of option_rules.cpp, puts what they ask for into the
// program's records, fixes the start drive and ends the program on an
// invalid one.
#include "core/options.hpp"

#include "core/browse.hpp"
#include "core/lifecycle.hpp"
#include "dos/dos.hpp"
#include "tree/scanner.hpp"
#include "tree/tree_table.hpp"
#include "views/view_state.hpp"

namespace core {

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
    views::apply_start_options(options.show_attribute_mask, options.show_counter, options.file_panel_on,
                               options.underline_cursor);

    // Without arguments the start drive is the DOS current drive, untested.
    if (count == 0) return;
    if (!start_drive_valid(options.start_letter, drives.drive_count)) fatal_exit(Fatal::invalid_drive);
    drives.current_drive = static_cast<uint8_t>(options.start_letter - 'A');
    drives.tree_drive = drives.current_drive;
}

}  // namespace core
