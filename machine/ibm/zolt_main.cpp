// The entry of `zolt`: checks the host's options and settings, boots the
// IBM PS/55 / DOS/V machine on the user's terminal and runs the program on
// it, as DOS would load ZOLT.EXE.
#include "machine/host/startup.hpp"
#include "machine/ibm/ibm.hpp"
#include "machine/msdos/msdos.hpp"
#include "machine/terminal/tty_frontend.hpp"

namespace core {
int main_program();   // the program's entry
}

int main(int argc, char** argv) {
    const machine::host::Program program{
        .name = "zolt",
        .machine = "IBM PS/55, DOS/V and plain colour displays",
        .dos_arguments = "[d:] [/C]",
        .dos_options = "  /C           show the position counter\n"
                       "  ZOLT_EXE     options read at start: /A[RHSA] /C /F\n",
        .has_display_setting = true,
    };
    machine::host::Settings settings =
        machine::host::start(program, argc, argv, machine::terminal::tty_frontend());
    // The front end only glances at the terminal while keys wait in the
    // BIOS buffer, so a key already typed never waits for the next one.
    machine::terminal::set_family_keys_waiting(machine::ibm::testing::keys_waiting);
#ifdef ZOLT_ABORT_ON_FIRST_KEY
    machine::terminal::abort_on_first_key();   // the crash build of the terminal tests
#endif
    machine::ibm::boot_on_terminal(settings.display);
    machine::msdos::exit_program(core::main_program());
}
