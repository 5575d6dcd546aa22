// The IBM BIOS services as a program's INT instructions reach them: one
// dispatch function that reads a service's arguments from the register
// record, calls the same service function the console variant calls
// (ibm.hpp), and leaves the results in the registers as the BIOS does.
// Serves the real-mode CPU (machine/cpu).
#pragma once

#include <cstdint>

#include "machine/registers.hpp"

namespace machine::ibm {

// INT 10h (video), 15h AX=4900h (BIOS type), 16h (keyboard) and 28h (DOS
// idle). Any other vector or function is unsupported. Memory operands
// (ES:BP of AH=13h) are read from the machine's real-mode memory.
Served dispatch(uint8_t vector, Registers& r);

}  // namespace machine::ibm
