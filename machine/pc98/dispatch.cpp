// INT 18h and 28h from the register record to the PC-9801 machine's service
// functions and back.
#include "machine/pc98/dispatch.hpp"

#include "machine/pc98/pc98.hpp"

namespace machine::pc98 {
namespace {

Served crt_and_keyboard(Registers& r) {
    switch (r.ah()) {
    // With the buffer empty this call does not return until a key comes; the wait runs the same
    // idle step as INT 28h.
    case 0x00: r.ax = int18_read_key(); return Served::done;
    case 0x01: {
        // The service works on a copy, so AX changes only when a key waits; otherwise the program
        // keeps the AX it passed in and learns the answer from BH.
        uint16_t ax = r.ax;
        bool waiting = int18_sense_key(&ax);
        if (waiting) r.ax = ax;
        r.set_bh(waiting ? 1 : 0);
        return Served::done;
    }
    case 0x02: r.set_al(int18_shift_flags()); return Served::done;
    case 0x0A: int18_set_crt_mode(r.al()); return Served::done;
    case 0x0B: r.set_al(int18_get_crt_mode()); return Served::done;
    case 0x11: int18_show_cursor(); return Served::done;
    case 0x12: int18_hide_cursor(); return Served::done;
    // DX counts bytes, two per cell: 160 is cell 80, the first column of the second row.
    case 0x13: int18_set_cursor_address(r.dx); return Served::done;
    default: return Served::unsupported;
    }
}

}  // namespace

Served dispatch(uint8_t vector, Registers& r) {
    switch (vector) {
    case 0x18: return crt_and_keyboard(r);
    case 0x28: int28_idle(); return Served::done;
    default: return Served::unsupported;
    }
}

}  // namespace machine::pc98
