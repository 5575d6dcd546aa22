// The real-mode CPU of the emulated machine: runs a DOS executable (MZ,
// 16-bit, 386 instructions included) on the machine's own real-mode memory,
// so the text memory, the BIOS data area and the DOS/V buffer it writes are
// the bytes the front end draws. Each INT the program executes is served by
// the machine's dispatch functions (machine/ibm, machine/pc98 for the BIOS,
// machine/msdos for INT 21h); anything else ends the run with a fault.
//
// Call order: boot the DOS kernel (its arguments are the program's), read
// the executable with `load_executable` (faults end the run before the
// terminal is taken), boot the machine family, then `run`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace machine::cpu {

enum class Family : uint8_t { ibm, pc98 };

// An executable read from the host and checked.
struct Executable {
    Family family = Family::ibm;
    std::string name;            // for messages ("ZOLT.EXE")
    std::vector<uint8_t> file;
};

// Reads and checks the executable at host path `path`; ends the run with
// a fault (exit code 255) when it cannot be read, is not MZ or is truncated.
Executable load_executable(Family family, const char* path);

// Places the program in the booted machine's memory and runs it until it
// ends (INT 21h AH=4Ch, a fault, or a terminating signal). The file's bytes
// are let go once the program is in place.
[[noreturn]] void run(Executable executable);

namespace testing {
// The stack segment the program that `run` placed last started with (its
// data segment, in the small model of ZOLT.EXE); 0 before any run.
uint16_t program_stack_segment();
// Whether the last run read and wrote the registers in the engine's own
// state (under the 2.0 engine, whose layout machine/cpu/cpu.cpp knows)
// rather than through the engine's calls.
bool registers_in_place();
}  // namespace testing

}  // namespace machine::cpu
