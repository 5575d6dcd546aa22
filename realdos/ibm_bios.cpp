// The IBM PS/55 / DOS/V machine of bios.hpp on a real one: the video BIOS
// (INT 10h), the BIOS type query (INT 15h AX=4900h), the keyboard BIOS
// (INT 16h) and the DOS idle call (INT 28h); its real-mode memory is
// far_memory.cpp's. Linked into ZOLT.EXE.
#include "services/ibm/bios.hpp"

#include "realdos/interrupts.hpp"

namespace services::ibm {

using realdos::Registers;

void int10_set_mode(uint8_t mode) {
    Registers r;
    r.eax = mode;
    realdos::realdos_int10(&r);
}

void int10_set_cursor_shape(uint16_t cx) {
    Registers r;
    r.eax = 0x0100;
    r.ecx = cx;
    realdos::realdos_int10(&r);
}

void int10_set_cursor_position(uint8_t page, uint8_t row, uint8_t column) {
    Registers r;
    r.eax = 0x0200;
    r.ebx = uint32_t(page) << 8;
    r.edx = uint32_t(row) << 8 | column;
    realdos::realdos_int10(&r);
}

void int10_get_cursor(uint8_t page, uint8_t* row, uint8_t* column, uint16_t* shape) {
    Registers r;
    r.eax = 0x0300;
    r.ebx = uint32_t(page) << 8;
    realdos::realdos_int10(&r);
    *row = uint8_t(r.edx >> 8);
    *column = uint8_t(r.edx);
    *shape = uint16_t(r.ecx);
}

void int10_write_char_attr(uint8_t page, uint8_t ch, uint8_t attr, uint16_t count) {
    Registers r;
    r.eax = 0x0900 | ch;
    r.ebx = uint32_t(page) << 8 | attr;
    r.ecx = count;
    realdos::realdos_int10(&r);
}

uint8_t int10_get_mode() {
    Registers r;
    r.eax = 0x0F00;
    realdos::realdos_int10(&r);
    return r.al();
}

// ES:BP is the text; ES is our data segment already.
void int10_write_string(uint8_t al, uint8_t page, uint8_t attr, const uint8_t* text,
                        uint16_t length, uint8_t row, uint8_t column) {
    Registers r;
    r.eax = 0x1300 | al;
    r.ebx = uint32_t(page) << 8 | attr;
    r.ecx = length;
    r.edx = uint32_t(row) << 8 | column;
    r.ebp = realdos::near_offset(text);
    realdos::realdos_int10(&r);
}

// Without a DOS/V video driver ES:DI comes back as it went in.
void int10_get_video_buffer(uint16_t* es, uint16_t* di) {
    Registers r;
    r.eax = 0xFE00;
    r.es = *es;
    r.edi = *di;
    realdos::realdos_int10(&r);
    *es = r.es;
    *di = uint16_t(r.edi);
}

void int10_update_display(uint16_t es, uint16_t di, uint16_t count) {
    Registers r;
    r.eax = 0xFF00;
    r.es = es;
    r.edi = di;
    r.ecx = count;
    realdos::realdos_int10(&r);
}

// AH stays 86h when the BIOS does not know the query (it sets the carry too).
void int15_bios_type(uint8_t* ah, uint8_t* bl) {
    Registers r;
    r.eax = 0x4900;
    realdos::realdos_int15(&r);
    *ah = r.ah();
    *bl = uint8_t(r.ebx);
}

bool int16_key_waiting(uint16_t* ax) {
    Registers r;
    r.eax = 0x0100;
    realdos::realdos_int16(&r);
    *ax = r.ax();
    return !r.zero();
}

uint16_t int16_read_key() {
    Registers r;
    realdos::realdos_int16(&r);
    return r.ax();
}

uint8_t int16_shift_flags() {
    Registers r;
    r.eax = 0x0200;
    realdos::realdos_int16(&r);
    return r.al();
}

void int28_idle() {
    Registers r;
    realdos::realdos_int28(&r);
}

}  // namespace services::ibm
