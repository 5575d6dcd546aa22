// The loader of MZ executables: checks an executable's header against the
// file and the machine's memory, lays out the environment block, the PSP
// and the load module in conventional memory, applies the relocations and
// gives the entry registers (CS:IP and SS:SP from the header, DS = ES = the
// PSP). Serves machine/cpu; pure apart from the memory it is handed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace machine::cpu {

// Where DOS keeps its own bytes and where programs go.
constexpr uint16_t dos_segment = 0x0080;          // linear 800h: lead table, callback return
constexpr uint16_t environment_segment = 0x0090;  // the environment block, then the PSP
constexpr size_t environment_limit = 0x8000;      // bytes, as DOS allows

// What a checked executable asks for.
struct MzImage {
    uint16_t entry_cs = 0, entry_ip = 0;   // relative to the load segment
    uint16_t stack_ss = 0, stack_sp = 0;
    uint16_t min_paras = 0, max_paras = 0; // beyond the load module
    size_t module_offset = 0;              // the load module in the file
    size_t module_size = 0;
    std::vector<uint32_t> relocations;     // segment << 16 | offset, in the module
};

// Checks `file` as an MZ executable; false with a message in `error` when
// it is not one or is shorter than its header says.
bool parse_mz(const std::vector<uint8_t>& file, MzImage* image, std::string* error);
// The size the MZ header at the start of `file` gives the executable (0
// while the header is not complete or not MZ).
size_t mz_size(const std::vector<uint8_t>& file);

// The program as loaded: its blocks and entry registers.
struct Loaded {
    uint16_t environment = environment_segment, environment_paras = 0;
    uint16_t psp = 0, program_paras = 0;
    uint16_t cs = 0, ip = 0, ss = 0, sp = 0;
};

// The environment block of the DOS kernel's environment ("NAME=value"
// strings, an empty one, the word 1 and the program's name).
std::vector<uint8_t> environment_block(const char* program_name);
// The command tail of the PSP (length, text, CR) from the DOS arguments.
std::vector<uint8_t> command_tail();

// Whether the program fits below `memory_top` (paragraphs) beside an
// environment block of `environment_size` bytes; false with a message
// ("needs ... KiB of memory, the machine has ... KiB free") when not.
bool fits(const MzImage& image, size_t environment_size, uint16_t memory_top, std::string* error);

// Lays the program out from `environment_segment` up to `memory_top`
// (paragraphs) in `memory`; false with a message when it does not fit.
// The program's block gets what the header allows, up to all that is free.
bool place(const std::vector<uint8_t>& file, const MzImage& image,
           const std::vector<uint8_t>& environment, const std::vector<uint8_t>& tail,
           uint16_t memory_top, uint8_t* memory, Loaded* loaded, std::string* error);

}  // namespace machine::cpu
