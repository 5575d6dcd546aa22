// The program entry: takes the screen, reads the options, loads the start
// drive, runs the browse loop, gives the screen back and turns the loop's
// outcome into the exit code or, after SHIFT+RETURN, the start of
// ZOLT_EXE.BAT through the command interpreter. Called by the machine's
// executable entry as DOS would start ZOLT.EXE.
#include "core/browse.hpp"
#include "core/drive_loading.hpp"
#include "core/lifecycle.hpp"
#include "dos/dos.hpp"
#include "views/messages.hpp"

namespace core {

namespace {

// Normal, hidden and system files; a directory of that name does not count.
constexpr uint16_t batch_file_mask = 6;

// After SHIFT+RETURN: replaces the program by the command interpreter
// running ZOLT_EXE.BAT of the new current directory, when there is one.
void run_batch_file() {
    const char* batch_file = views::messages().batch_file;
    dos::SearchRecord record;
    if (dos::find_first(batch_file, batch_file_mask, &record) != 0) return;
    const char* comspec = dos::get_env("COMSPEC");
    if (comspec != nullptr && comspec[0] != '\0') {   // an empty COMSPEC names nothing
        dos::replace_program(comspec, batch_file);   // returns only when it failed
        return;
    }
    dos::write_stdout(views::messages().no_interpreter);
}

}  // namespace

// The whole program in its fixed order; returns the exit code.
int main_program() {
    console_open();
    parse_options();
    load_drive(true);
    const BrowseResult r = browse_loop();
    console_close();
    switch (r) {
    case BrowseResult::change_dir_and_run:
        run_batch_file();   // returns only when the batch file did not start
        return exit_batch_not_run;
    case BrowseResult::change_dir:
    case BrowseResult::quit:
    case BrowseResult::handled:
    case BrowseResult::not_handled: break;   // the loop ends on the others only
    }
    return exit_done;
}

}  // namespace core
