// INT 10h, 15h, 16h and 28h from the register record to the IBM machine's
// service functions and back; the string of AH=13h comes out of the
// program's address space through machine/guest_memory.
#include "machine/ibm/dispatch.hpp"

#include "machine/guest_memory.hpp"
#include "machine/ibm/ibm.hpp"

namespace machine::ibm {
namespace {

Served video(Registers& r) {
    switch (r.ah()) {
    case 0x00: int10_set_mode(r.al()); return Served::done;
    case 0x01: int10_set_cursor_shape(r.cx); return Served::done;
    case 0x02: int10_set_cursor_position(r.bh(), r.dh(), r.dl()); return Served::done;
    case 0x03: {
        uint8_t row = 0, column = 0;
        int10_get_cursor(r.bh(), &row, &column, &r.cx);
        r.set_dh(row);
        r.set_dl(column);
        return Served::done;
    }
    case 0x09: int10_write_char_attr(r.bh(), r.al(), r.bl(), r.cx); return Served::done;
    case 0x0F:
        r.set_al(int10_get_mode());
        r.set_ah(uint8_t(screen_columns()));
        r.set_bh(0);
        return Served::done;
    case 0x13: {
        static uint8_t text[guest_segment_size];
        read_guest(r.es, r.bp, text, r.cx);
        int10_write_string(r.al(), r.bh(), r.bl(), text, r.cx, r.dh(), r.dl());
        return Served::done;
    }
    case 0xFE: int10_get_video_buffer(&r.es, &r.di); return Served::done;
    case 0xFF: int10_update_display(r.es, r.di, r.cx); return Served::done;
    default: return Served::unsupported;
    }
}

Served system(Registers& r) {
    if (r.ax != 0x4900) return Served::unsupported;
    uint8_t ah = 0, bl = r.bl();
    int15_bios_type(&ah, &bl);
    r.set_ah(ah);
    r.set_bl(bl);
    r.set_carry(ah != 0);
    return Served::done;
}

// AH=00h/10h read, 01h/11h look, 02h/12h shift flags: the extended
// functions answer as the plain ones, the keyboard has no more keys.
Served keyboard(Registers& r) {
    switch (r.ah()) {
    case 0x00: case 0x10: r.ax = int16_read_key(); return Served::done;
    case 0x01: case 0x11: {
        uint16_t ax = r.ax;
        bool waiting = int16_key_waiting(&ax);
        if (waiting) r.ax = ax;
        r.set_zero(!waiting);
        return Served::done;
    }
    case 0x02: case 0x12: r.set_al(int16_shift_flags()); return Served::done;
    default: return Served::unsupported;
    }
}

}  // namespace

Served dispatch(uint8_t vector, Registers& r) {
    switch (vector) {
    case 0x10: return video(r);
    case 0x15: return system(r);
    case 0x16: return keyboard(r);
    case 0x28: int28_idle(); return Served::done;
    default: return Served::unsupported;
    }
}

}  // namespace machine::ibm
