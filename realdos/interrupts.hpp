// The real-mode machine as the DOS executables reach it: software
// interrupts with a register record, the far memory the program reads and
// writes, and the segments the start-up code found. Shared by the BIOS
// services (ibm_bios.cpp, pc98_bios.cpp) and the DOS kernel (msdos.cpp).
//
// The program is small-model: code in one segment, data and stack in
// another (DS = ES = SS), and every pointer of the program is an offset in
// the data segment. Anything outside it is reached here by segment and
// offset.
#pragma once

#include <cstdint>

namespace realdos {

// Registers in and out of an interrupt. DS and ES start as the program's
// data segment; `flags` comes back with the carry (bit 0) and zero (bit 6)
// flags as the service left them.
struct Registers {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0;
    uint16_t ds = 0, es = 0, flags = 0;
    Registers();
    uint16_t ax() const { return uint16_t(eax); }
    uint8_t ah() const { return uint8_t(eax >> 8); }
    uint8_t al() const { return uint8_t(eax); }
    bool carry() const { return flags & 0x0001; }
    bool zero() const { return flags & 0x0040; }
};

// One entry per interrupt the executables call (start.S).
extern "C" {
void realdos_int10(Registers* r);   // video BIOS (IBM)
void realdos_int15(Registers* r);   // system services (IBM)
void realdos_int16(Registers* r);   // keyboard BIOS (IBM)
void realdos_int18(Registers* r);   // CRT and keyboard BIOS (PC-9801)
void realdos_int21(Registers* r);   // DOS
void realdos_int21_exec(Registers* r);   // DOS's EXEC (4Bh), which may lose SS:SP
void realdos_int28(Registers* r);   // DOS idle

// Set by the start-up code: the program's data segment and its PSP.
extern uint16_t realdos_data_segment;
extern uint16_t realdos_psp_segment;
}

// INT 21h with AX alone, for a call that takes nothing else and answers
// with the carry flag alone (4Fh, the search's next entry, once per entry
// of every folder a scan reads): the carry, 0 or 1. Written in place, not
// called: on the emulated machine's CPU a call and its return each end a
// block of translated code. EBX, ECX, EDX, ESI and EDI are left to the
// compiler to keep; DS, ES and EBP are kept on the stack around the INT
// (stack_check.py counts those 8 bytes and the INT's own 6 in the frame of
// the one function this is written into, INLINE_ASSEMBLY_BYTES there).
[[gnu::always_inline]] inline uint32_t int21_carry(uint32_t ax) {
    uint32_t carry;
    asm volatile("pushw %%ds\n\tpushw %%es\n\tpushl %%ebp\n\tint $0x21\n\t"
                 "popl %%ebp\n\tpopw %%es\n\tpopw %%ds\n\tsbbl %0, %0\n\tnegl %0"
                 : "=a"(carry)
                 : "a"(ax)
                 : "ebx", "ecx", "edx", "esi", "edi", "cc", "memory");
    return carry;
}

// The offset in the data segment of a program pointer (pointers are
// 32 bits under -m16, but only the low 16 address anything).
inline uint16_t near_offset(const void* p) { return uint16_t(reinterpret_cast<uintptr_t>(p)); }

// Far memory, through ES (GCC has no far pointers in C++).
inline uint8_t far_peek_byte(uint16_t segment, uint16_t offset) {
    uint32_t value;
    asm volatile("movw %w1, %%es\n\tmovzbl %%es:(%w2), %0\n\tmovw %%ds, %w1\n\tmovw %w1, %%es"
                 : "=r"(value), "+r"(segment)
                 : "b"(offset)
                 : "memory");
    return uint8_t(value);
}

inline uint16_t far_peek_word(uint16_t segment, uint16_t offset) {
    uint32_t value;
    asm volatile("movw %w1, %%es\n\tmovzwl %%es:(%w2), %0\n\tmovw %%ds, %w1\n\tmovw %w1, %%es"
                 : "=r"(value), "+r"(segment)
                 : "b"(offset)
                 : "memory");
    return uint16_t(value);
}

inline void far_poke_byte(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %w0, %%es\n\tmovb %b2, %%es:(%w1)\n\tmovw %%ds, %w0\n\tmovw %w0, %%es"
                 : "+r"(segment)
                 : "b"(offset), "q"(value)
                 : "memory");
}

inline void far_poke_word(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %w0, %%es\n\tmovw %w2, %%es:(%w1)\n\tmovw %%ds, %w0\n\tmovw %w0, %%es"
                 : "+r"(segment)
                 : "b"(offset), "r"(value)
                 : "memory");
}

// From segment:offset into the program's data.
inline void far_copy_in(void* to, uint16_t segment, uint16_t offset, uint16_t count) {
    uint32_t si = offset, di = near_offset(to), cx = count;
    asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\tcld\n\trep movsb\n\tpopw %%ds"
                 : "+S"(si), "+D"(di), "+c"(cx)
                 : "r"(segment)
                 : "memory");
}

// From the program's data to segment:offset.
inline void far_copy_out(uint16_t segment, uint16_t offset, const void* from, uint16_t count) {
    uint32_t si = near_offset(from), di = offset, cx = count;
    asm volatile("movw %w3, %%es\n\tcld\n\trep movsb\n\tmovw %%ds, %w3\n\tmovw %w3, %%es"
                 : "+S"(si), "+D"(di), "+c"(cx), "+r"(segment)
                 :
                 : "memory");
}

}  // namespace realdos
