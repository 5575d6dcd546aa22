// The real-mode memory of far_memory.hpp on the emulated machines: the
// memory the family's boot hands over (use_real_memory), reached at
// segment * 16 + offset. Serves the consoles over machine/ibm and
// machine/pc98.
#include "services/far_memory.hpp"

#include <cstring>

#include "machine/real_memory.hpp"

namespace machine {

namespace {

uint8_t* memory_base = nullptr;   // linear address 0 of the booted machine

uint8_t* at(uint16_t segment, uint16_t offset) { return memory_base + (uint32_t(segment) << 4) + offset; }

}  // namespace

void use_real_memory(uint8_t* base) { memory_base = base; }

}  // namespace machine

namespace services {

using machine::at;
using machine::real_word;
using machine::set_real_word;

uint8_t peek_byte(uint16_t segment, uint16_t offset) { return *at(segment, offset); }
uint16_t peek_word(uint16_t segment, uint16_t offset) { return real_word(at(segment, offset)); }
void poke_byte(uint16_t segment, uint16_t offset, uint8_t value) { *at(segment, offset) = value; }
void poke_word(uint16_t segment, uint16_t offset, uint16_t value) { set_real_word(at(segment, offset), value); }
void copy_from_real(void* to, uint16_t segment, uint16_t offset, uint16_t count) {
    std::memcpy(to, at(segment, offset), count);
}
void copy_to_real(uint16_t segment, uint16_t offset, const void* from, uint16_t count) {
    std::memcpy(at(segment, offset), from, count);
}

}  // namespace services
