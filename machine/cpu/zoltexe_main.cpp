// The entry of `zoltexe`: boots the IBM PS/55 / DOS/V machine on the user's
// terminal and runs a DOS executable on its real-mode CPU, as DOS would
// load it: `zoltexe PROGRAM.EXE [ARGUMENTS...]`. The host settings and the
// terminal's checks are zolt's.
#include <cstdio>

#include "machine/cpu/cpu.hpp"
#include "machine/host/startup.hpp"
#include "machine/ibm/ibm.hpp"
#include "machine/msdos/msdos.hpp"
#include "machine/terminal/curses_frontend.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zoltexe PROGRAM.EXE [ARGUMENTS...]\n");
        return 255;
    }
    machine::host::Program program;
    program.name = "zoltexe";
    program.machine = "IBM PS/55, DOS/V and plain colour displays";
    program.has_display_setting = true;
    machine::host::Settings settings = machine::host::read_settings(program);
    // The DOS program's own command line: its name, then its arguments.
    machine::msdos::boot(argc - 1, argv + 1);
    machine::host::apply_language(program);
    machine::terminal::install_frontend(machine::terminal::curses_frontend());
    machine::terminal::set_family_keys_waiting(machine::ibm::testing::keys_waiting);
    machine::cpu::Executable exe = machine::cpu::load_executable(machine::cpu::Family::ibm, argv[1]);
    machine::host::check_terminal(program, settings);
    machine::ibm::boot_on_terminal(machine::ibm::Display(int(settings.display)));
    machine::cpu::run(exe);
}
