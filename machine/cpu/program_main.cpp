// The start of a DOS executable on the real-mode CPU, for both families.
#include "machine/cpu/program_main.hpp"

#include <cstdio>
#include <utility>

#include "machine/msdos/msdos.hpp"
#include "machine/platform/platform.hpp"
#include "machine/terminal/tty_frontend.hpp"

namespace machine::cpu {

int program_main(const ProgramMain& how, int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM.EXE [ARGUMENTS...]\n", how.program.name);
        return 2;   // a usage error, as for the host's own options
    }
    // The engine's larger blocks (its tables, its pools of translation
    // work) in mappings of their own: those it frees and makes again leave
    // no holes in the heap, about 70 kB less at the peak.
    platform::map_large_blocks(16 << 10);
    host::Settings settings = host::read_settings(how.program);
    // The DOS program's own command line: its name, then its arguments.
    msdos::boot(argc - 1, argv + 1);
    host::apply_language(how.program);
    terminal::install_frontend(terminal::tty_frontend());
    terminal::set_family_keys_waiting(how.keys_waiting);
    Executable exe = load_executable(how.family, argv[1]);
    host::check_terminal(how.program, settings);
    how.boot(settings);
    run(std::move(exe));
}

}  // namespace machine::cpu
