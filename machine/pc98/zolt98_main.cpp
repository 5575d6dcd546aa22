// The entry of `zolt98`: checks the host's options and settings, boots the
// PC-9801 machine on the user's terminal and runs the program on it, as DOS
// would load ZOLT.EXE.
#include "machine/host/startup.hpp"
#include "machine/msdos/msdos.hpp"
#include "machine/pc98/pc98.hpp"
#include "machine/terminal/curses_frontend.hpp"

namespace core {
int main_program();   // the program's entry
}

int main(int argc, char** argv) {
    machine::host::Program program;
    program.name = "zolt98";
    program.machine = "NEC PC-9801";
    program.dos_arguments = "[d:] [/C] [/U]";
    program.dos_options =
        "  /C           show the position counter\n"
        "  /U           underlined cursor bar\n"
        "  ZOLT_EXE     options read at start: /A[RHSA] /C /F /U\n";
    program.japanese_only = true;
    machine::host::start(program, argc, argv, machine::terminal::curses_frontend());
    // The front end only glances at the terminal while keys wait in the
    // BIOS buffer, so a key already typed never waits for the next one.
    machine::terminal::set_family_keys_waiting(machine::pc98::testing::keys_waiting);
#ifdef ZOLT_ABORT_ON_FIRST_KEY
    machine::terminal::abort_on_first_key();   // the crash build of the terminal tests
#endif
    machine::pc98::boot();
    machine::msdos::exit_program(core::main_program());
}
