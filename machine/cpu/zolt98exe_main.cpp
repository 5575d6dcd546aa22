// The entry of `zolt98exe`: boots the PC-9801 machine on the user's
// terminal and runs a DOS executable on its real-mode CPU, as DOS would
// load it: `zolt98exe PROGRAM.EXE [ARGUMENTS...]`. The host settings and
// the terminal's checks are zolt98's.
#include <cstdio>

#include "machine/cpu/cpu.hpp"
#include "machine/host/startup.hpp"
#include "machine/msdos/msdos.hpp"
#include "machine/pc98/pc98.hpp"
#include "machine/terminal/curses_frontend.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zolt98exe PROGRAM.EXE [ARGUMENTS...]\n");
        return 255;
    }
    machine::host::Program program;
    program.name = "zolt98exe";
    program.machine = "NEC PC-9801";
    program.japanese_only = true;
    machine::host::Settings settings = machine::host::read_settings(program);
    // The DOS program's own command line: its name, then its arguments.
    machine::msdos::boot(argc - 1, argv + 1);
    machine::host::apply_language(program);
    machine::terminal::install_frontend(machine::terminal::curses_frontend());
    machine::terminal::set_family_keys_waiting(machine::pc98::testing::keys_waiting);
    machine::cpu::Executable exe = machine::cpu::load_executable(machine::cpu::Family::pc98, argv[1]);
    machine::host::check_terminal(program, settings);
    machine::pc98::boot();
    machine::cpu::run(exe);
}
