// The real-mode memory of far_memory.hpp on a real machine: far accesses
// through ES. Linked into both executables.
#include "services/far_memory.hpp"

#include "realdos/interrupts.hpp"

namespace services {

uint8_t peek_byte(uint16_t segment, uint16_t offset) { return realdos::far_peek_byte(segment, offset); }
uint16_t peek_word(uint16_t segment, uint16_t offset) { return realdos::far_peek_word(segment, offset); }
void poke_byte(uint16_t segment, uint16_t offset, uint8_t value) {
    realdos::far_poke_byte(segment, offset, value);
}
void poke_word(uint16_t segment, uint16_t offset, uint16_t value) {
    realdos::far_poke_word(segment, offset, value);
}
void copy_from_real(void* to, uint16_t segment, uint16_t offset, uint16_t count) {
    realdos::far_copy_in(to, segment, offset, count);
}
void copy_to_real(uint16_t segment, uint16_t offset, const void* from, uint16_t count) {
    realdos::far_copy_out(segment, offset, from, count);
}

}  // namespace services
