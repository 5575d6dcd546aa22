// The entry of `zolt98`: boots the PC-9801 machine on the user's terminal
// and runs the program on it, as DOS would load ZOLT.EXE.
#include "machine/msdos/msdos.hpp"
#include "machine/pc98/pc98.hpp"
#include "machine/terminal/curses_frontend.hpp"

namespace core {
int main_program();   // the program's entry
}

int main(int argc, char** argv) {
    machine::msdos::boot(argc, argv);
    machine::terminal::install_frontend(machine::terminal::curses_frontend());
    // The front end only glances at the terminal while keys wait in the
    // BIOS buffer, so a key already typed never waits for the next one.
    machine::terminal::set_family_keys_waiting(machine::pc98::testing::keys_waiting);
#ifdef ZOLT_ABORT_ON_FIRST_KEY
    machine::terminal::abort_on_first_key();   // the crash build of the terminal tests
#endif
    machine::pc98::boot();
    machine::msdos::exit_program(core::main_program());
}
