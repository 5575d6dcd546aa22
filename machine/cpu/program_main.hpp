// What `zoltexe` and `zolt98exe` share: their command line
// (`PROGRAM.EXE [ARGUMENTS...]`), the host settings and terminal checks of
// their family's program, and the run of the executable on the CPU.
#pragma once

#include "machine/cpu/cpu.hpp"
#include "machine/host/startup.hpp"

namespace machine::cpu {

struct ProgramMain {
    host::Program program;                  // name, machine and settings, as zolt's or zolt98's
    Family family = Family::ibm;
    int (*keys_waiting)() = nullptr;        // the family's keyboard, for the front end
    void (*boot)(const host::Settings&) = nullptr;   // the family's machine on the terminal
};

// Boots the machine and runs argv[1] with the words after it as its DOS
// command line; returns only for a usage error (exit code 2).
int program_main(const ProgramMain& how, int argc, char** argv);

}  // namespace machine::cpu
