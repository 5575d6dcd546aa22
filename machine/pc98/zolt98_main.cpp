// The entry of `zolt98`: checks the host's options and settings, boots the
// PC-9801 machine on the user's terminal and runs the program on it, as DOS
// would load ZOLT.EXE.
#include "machine/host/startup.hpp"
#include "machine/msdos/msdos.hpp"
#include "machine/pc98/pc98.hpp"
#include "machine/terminal/tty_frontend.hpp"

namespace core {
int main_program();   // the program's entry
}

int main(int argc, char** argv) {
    const machine::host::Program program{
        .name = "zolt98",
        .machine = "NEC PC-9801",
        .dos_arguments = "[d:] [/C] [/U]",
        .dos_options = "  /C           show the position counter\n"
                       "  /U           underlined cursor bar\n"
                       "  ZOLT_EXE     options read at start: /A[RHSA] /C /F /U\n",
        .japanese_only = true,
    };
    machine::host::start(program, argc, argv, machine::terminal::tty_frontend());
    // The front end only glances at the terminal while keys wait in the
    // BIOS buffer, so a key already typed never waits for the next one.
    machine::terminal::set_family_keys_waiting(machine::pc98::testing::keys_waiting);
    machine::pc98::boot();
    machine::msdos::exit_program(core::main_program());
}
