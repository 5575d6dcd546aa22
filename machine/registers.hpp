// The register record of a real-mode interrupt: what a program hands a BIOS
// or DOS service in its registers and gets back in them. The real-mode CPU
// (machine/cpu) fills one at each INT and writes it back afterwards; the
// services' dispatch functions (machine/ibm, machine/pc98, machine/msdos)
// read their arguments from it and leave their results in it.
#pragma once

#include <cstdint>

namespace machine {

struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, bp = 0, sp = 0;
    uint16_t ds = 0, es = 0, ss = 0, cs = 0;
    uint16_t ip = 0;       // behind the INT instruction
    uint16_t flags = 0;    // FLAGS as the INT found them

    static constexpr uint16_t carry_flag = 0x0001;   // FLAGS bit 0
    static constexpr uint16_t zero_flag = 0x0040;    // FLAGS bit 6

    uint8_t al() const { return uint8_t(ax); }
    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t bl() const { return uint8_t(bx); }
    uint8_t bh() const { return uint8_t(bx >> 8); }
    uint8_t cl() const { return uint8_t(cx); }
    uint8_t ch() const { return uint8_t(cx >> 8); }
    uint8_t dl() const { return uint8_t(dx); }
    uint8_t dh() const { return uint8_t(dx >> 8); }
    void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
    void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | v << 8); }
    void set_bl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
    void set_bh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | v << 8); }
    void set_ch(uint8_t v) { cx = uint16_t((cx & 0x00FF) | v << 8); }
    void set_cl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
    void set_dh(uint8_t v) { dx = uint16_t((dx & 0x00FF) | v << 8); }
    void set_dl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }

    bool carry() const { return flags & carry_flag; }
    void set_carry(bool on) { flags = uint16_t(on ? flags | carry_flag : flags & ~carry_flag); }
    void set_zero(bool on) { flags = uint16_t(on ? flags | zero_flag : flags & ~zero_flag); }
};

// What a dispatch function made of an interrupt.
enum class Served : uint8_t {
    done,          // served; the registers hold the results
    unsupported,   // the machine has no such function: the run ends with a fault
};

}  // namespace machine
