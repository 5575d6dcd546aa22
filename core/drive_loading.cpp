// Drive loading: which critical-error answer is in force, what a drive that
// cannot be read and a cancelled drive selection lead to, where the tree
// comes from (tree file or scan) and what a tree that cannot be held means.
// The tree itself is filled by tree/, drawn by views/. Serves the program
// entry and the drive, re-read and "L" keys.
#include "core/drive_loading.hpp"

#include "core/lifecycle.hpp"
#include "tree/tree_file.hpp"
#include "tree/tree_table.hpp"
#include "views/scan_progress.hpp"
#include "views/tree_view.hpp"
#include "views/windows.hpp"

namespace core {

namespace {

// Fail codes of the critical-error answers.
constexpr uint16_t fail_aborted = 1;   // the user chose abort, or the silent answer
constexpr uint16_t fail_device = 2;    // an error that is not a disk error

// The tree of the current drive from its tree file, else from the disk.
tree::FillResult fill_tree(bool use_tree_file) {
    dos::File* file = use_tree_file ? tree::open_tree_file() : nullptr;
    if (file == nullptr) return views::scan_with_progress();
    const tree::FillResult result = tree::read_tree_file(file);
    dos::close_file(file);
    return result;
}

}  // namespace

void load_drive(bool use_tree_file) {
    tree::DriveState& drives = tree::drive_state;

    // Before the browse loop a dialog at start-up stands on the frame.
    if (!browse_running) views::draw_frame();
    dos::set_critical_handler(critical_error_handler);   // 25h 24h

    char dir[64];
    while (dos::get_current_dir(static_cast<uint8_t>(drives.current_drive + 1), dir) != 0) {   // 47h
        if (!choose_drive()) return;
    }
    drives.tree_drive = drives.current_drive;
    views::draw_frame();

    tree::clear_tree();
    const tree::FillResult result = fill_tree(use_tree_file);
    if (result.status == tree::FillStatus::path_too_long) fatal_exit(Fatal::path_too_long, result.long_path);
    views::show_tree();
}

bool choose_drive() {
    tree::DriveState& drives = tree::drive_state;
    uint8_t drive = drives.current_drive;
    switch (views::select_drive_dialog(&drive)) {
    case views::DriveChoice::chosen:
        drives.current_drive = drive;
        return true;
    case views::DriveChoice::cancelled: break;
    case views::DriveChoice::no_memory: fatal_exit(Fatal::out_of_memory);
    }
    drives.current_drive = drives.tree_drive;
    if (!browse_running) {
        console_close();
        dos::exit_program(exit_done);
    }
    return false;
}

dos::CriticalAnswer critical_error_handler(bool disk_error, uint8_t /*drive*/, uint16_t* fail_code) {
    if (!disk_error) {
        *fail_code = fail_device;
        fatal_exit(Fatal::device_error);
    }
    switch (views::drive_not_ready_dialog()) {
    case views::NotReadyAnswer::retry: return dos::CriticalAnswer::retry;
    case views::NotReadyAnswer::abort: break;
    case views::NotReadyAnswer::no_memory: fatal_exit(Fatal::out_of_memory);
    }
    *fail_code = fail_aborted;
    return dos::CriticalAnswer::fail;
}

dos::CriticalAnswer silent_error_handler(bool /*disk_error*/, uint8_t /*drive*/, uint16_t* fail_code) {
    *fail_code = fail_aborted;
    return dos::CriticalAnswer::fail;
}

}  // namespace core
