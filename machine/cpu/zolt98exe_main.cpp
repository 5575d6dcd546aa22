// The entry of `zolt98exe`: boots the PC-9801 machine on the user's
// terminal and runs a DOS executable on its real-mode CPU, as DOS would
// load it: `zolt98exe PROGRAM.EXE [ARGUMENTS...]`. The host settings and
// the terminal's checks are zolt98's.
#include "machine/cpu/program_main.hpp"
#include "machine/pc98/pc98.hpp"

int main(int argc, char** argv) {
    const machine::cpu::ProgramMain how{
        .program = {.name = "zolt98exe", .machine = "NEC PC-9801", .japanese_only = true},
        .family = machine::cpu::Family::pc98,
        .keys_waiting = machine::pc98::testing::keys_waiting,
        .boot = [](const machine::host::Settings&) { machine::pc98::boot(); },
    };
    return machine::cpu::program_main(how, argc, argv);
}
