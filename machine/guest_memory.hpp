// The address space of the real-mode program the CPU runs, as the services
// that take its far pointers reach it: DOS's buffers, paths, parameter
// blocks and disk transfer area, the video BIOS's strings, the frames of
// the calls into the program's own handlers. Every such access goes
// through here, and nothing here can reach a byte outside the space.
//
// The space is the one a 286 or later has in real mode with the A20 line
// on: 1 MiB + 64 KiB - 16 bytes, FFFF:FFFF being linear 10FFEFh; the
// machine maps 110000h bytes. A buffer named by segment:offset runs on
// inside its segment: its offset wraps from FFFFh to 0000h, as the
// processor's 16-bit string instructions wrap SI and DI, so a buffer of
// 65,535 bytes at FFFF:FFF0 is FFFF:FFF0-FFFF:FFFF, then FFFF:0000
// onwards. So no far pointer and no count a program passes can fail or
// leave the space; a buffer holds at most one whole segment (64 KiB).
//
// The CPU attaches its memory before the program runs, with an observer
// told of each range a service writes (its translated code there is
// dropped, so the program runs what a read put over its code).
#pragma once

#include <cstddef>
#include <cstdint>

namespace machine {

constexpr uint32_t guest_space_size = 0x110000;     // bytes mapped from linear 0
constexpr size_t guest_segment_size = 0x10000;      // the most one buffer holds

// Told of each linear range [first, first + count) a service wrote.
using GuestWriteObserver = void (*)(uint32_t first, uint32_t count);

// Makes `memory` (guest_space_size bytes) the program's address space; nullptr
// detaches it (reads then give zeros, writes go nowhere).
void attach_guest_memory(uint8_t* memory, GuestWriteObserver written = nullptr);

// `count` bytes of the buffer at segment:offset (at most guest_segment_size;
// more is cut to that), copied out of or into the space.
void read_guest(uint16_t segment, uint16_t offset, void* to, size_t count);
void write_guest(uint16_t segment, uint16_t offset, const void* from, size_t count);

// A little-endian word; its second byte is at offset + 1 in the segment.
uint16_t guest_word(uint16_t segment, uint16_t offset);
void set_guest_word(uint16_t segment, uint16_t offset, uint16_t value);

// The zero-terminated string at segment:offset into out[0..limit), with its
// zero; false when no zero comes within `limit` bytes (limit <= 64 KiB).
bool read_guest_string(uint16_t segment, uint16_t offset, char* out, size_t limit);

// How many bytes of the segment, from `offset` on, come before the first
// `byte`; guest_segment_size when the whole segment holds none.
size_t guest_length_before(uint16_t segment, uint16_t offset, uint8_t byte);

}  // namespace machine
