// The NEC PC-9801 of bios.hpp on a real one: the CRT and keyboard BIOS
// (INT 18h) and the DOS idle call (INT 28h); its real-mode memory is
// far_memory.cpp's. Linked into ZOLT98.EXE.
#include "services/pc98/bios.hpp"

#include "realdos/interrupts.hpp"

namespace services::pc98 {

using realdos::Registers;

namespace {
Registers int18(uint16_t ax, uint16_t dx = 0) {
    Registers r;
    r.eax = ax;
    r.edx = dx;
    realdos::realdos_int18(&r);
    return r;
}
}  // namespace

uint16_t int18_read_key() { return int18(0x0000).ax(); }

// BH is 1 when a key waits; AX is that key, left in the buffer.
bool int18_sense_key(uint16_t* ax) {
    Registers r = int18(0x0100);
    *ax = r.ax();
    return (r.ebx >> 8 & 0xFF) != 0;
}

uint8_t int18_shift_flags() { return int18(0x0200).al(); }
void int18_set_crt_mode(uint8_t mode) { int18(uint16_t(0x0A00 | mode)); }
uint8_t int18_get_crt_mode() { return int18(0x0B00).al(); }
void int18_show_cursor() { int18(0x1100); }
void int18_hide_cursor() { int18(0x1200); }
void int18_set_cursor_address(uint16_t dx) { int18(0x1300, dx); }

void int28_idle() {
    Registers r;
    realdos::realdos_int28(&r);
}

}  // namespace services::pc98
