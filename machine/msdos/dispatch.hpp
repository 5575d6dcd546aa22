// The DOS services as a program's INT 21h instructions reach them: one
// dispatch function that reads a function's arguments from the register
// record and from the program's real-mode memory (paths at DS:DX, the disk
// transfer area, buffers), calls the same kernel functions dos/ calls
// (msdos.hpp), and leaves the results in the registers and in that memory
// as DOS does. Also the parts of a process only a real-mode program has:
// file handles, the memory blocks in its address space, the vectors 23h
// and 24h pointing into its code.
//
// Call order: the real-mode CPU (machine/cpu) loads a program, calls
// start_program once with the layout it chose, then int21 at each INT 21h.
#pragma once

#include <cstdint>

#include "machine/guest_memory.hpp"
#include "machine/registers.hpp"

namespace machine::msdos {

// Runs the program's own interrupt handler at `seg_off` (segment high,
// offset low) with `regs` as an INT would, until it returns with IRET;
// `regs` then holds its results.
using HandlerCall = void (*)(uint32_t seg_off, Registers& regs);

struct Guest {
    uint8_t* memory = nullptr;     // the real-mode address space (1 MiB + 64 KiB)
    uint16_t dos_segment = 0;      // 256 bytes DOS keeps in that space (the lead table)
    uint16_t environment = 0;      // the environment block and its size
    uint16_t environment_paras = 0;
    uint16_t psp = 0;              // the program's block: its PSP, code, data and stack
    uint16_t program_paras = 0;
    uint16_t memory_top = 0;       // the first paragraph the program may not have
    HandlerCall call_handler = nullptr;
    GuestWriteObserver written = nullptr;   // told of what the services write into `memory`
};

// Takes over the process state for a newly loaded program: no open files,
// the disk transfer area at PSP:0080h, the memory blocks of `guest`, no
// handlers of its own yet; its memory becomes the address space the
// services reach (guest_memory.hpp).
void start_program(const Guest& guest);

// INT 21h. AH=4Ch ends the program (exit_program) once its handles are
// closed, what was written to them kept; a function the kernel does not
// offer is unsupported.
Served int21(Registers& r);

}  // namespace machine::msdos
