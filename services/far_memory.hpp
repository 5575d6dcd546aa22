// Real-mode memory as a real-mode program reaches it: by segment and
// offset, a byte or a little-endian word at a time, or a block copied
// between it and the program's own data. A block does not cross the end
// of its segment. The consoles of both families reach text memory and the
// BIOS data area through these; the addresses are in each family's
// bios.hpp.
//
// Two implementations: the emulated machines' memory (far_memory.cpp: the
// memory of the machine that booted, as a process runs one machine), and
// the real one through far accesses (realdos/far_memory.cpp).
#pragma once

#include <cstdint>

namespace services {

uint8_t peek_byte(uint16_t segment, uint16_t offset);
uint16_t peek_word(uint16_t segment, uint16_t offset);
void poke_byte(uint16_t segment, uint16_t offset, uint8_t value);
void poke_word(uint16_t segment, uint16_t offset, uint16_t value);
void copy_from_real(void* to, uint16_t segment, uint16_t offset, uint16_t count);
void copy_to_real(uint16_t segment, uint16_t offset, const void* from, uint16_t count);

}  // namespace services
