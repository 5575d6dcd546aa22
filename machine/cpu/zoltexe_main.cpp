// The entry of `zoltexe`: boots the IBM PS/55 / DOS/V machine on the user's
// terminal and runs a DOS executable on its real-mode CPU, as DOS would
// load it: `zoltexe PROGRAM.EXE [ARGUMENTS...]`. The host settings and the
// terminal's checks are zolt's.
#include "machine/cpu/program_main.hpp"
#include "machine/ibm/ibm.hpp"

int main(int argc, char** argv) {
    const machine::cpu::ProgramMain how{
        .program = {.name = "zoltexe", .machine = "IBM PS/55, DOS/V and plain colour displays",
                    .has_display_setting = true},
        .family = machine::cpu::Family::ibm,
        .keys_waiting = machine::ibm::testing::keys_waiting,
        // The display as ZOLT_DISPLAY chose it.
        .boot = [](const machine::host::Settings& settings) {
            machine::ibm::boot_on_terminal(settings.display);
        },
    };
    return machine::cpu::program_main(how, argc, argv);
}
