// The PC-9801 BIOS services as a program's INT instructions reach them: one
// dispatch function that reads a service's arguments from the register
// record, calls the same service function the console variant calls
// (pc98.hpp), and leaves the results in the registers as the BIOS does.
// Serves the real-mode CPU (machine/cpu).
#pragma once

#include <cstdint>

#include "machine/registers.hpp"

namespace machine::pc98 {

// INT 18h (CRT and keyboard) and 28h (DOS idle). Any other vector or
// function is unsupported.
Served dispatch(uint8_t vector, Registers& r);

}  // namespace machine::pc98
