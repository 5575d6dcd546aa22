// The program's address space for the services: each access split where
// its offset wraps, so every byte lies at segment * 16 + a 16-bit offset,
// below 10FFF0h.
#include "machine/guest_memory.hpp"

#include <cstring>

namespace machine {
namespace {

uint8_t* space = nullptr;   // the attached memory
// May be nullptr even while memory is attached, so write_guest tests it before each report.
GuestWriteObserver observer = nullptr;

// Widening the segment first keeps the carry: FFFF:FFFF gives FFFF0h + FFFFh = 10FFEFh, with no
// wrap at 1 MiB.
uint32_t linear(uint16_t segment, uint16_t offset) { return (uint32_t(segment) << 4) + offset; }

// The pieces of a buffer: up to the end of the segment, then from its start.
struct Pieces {
    uint32_t first_at, first_count, second_at, second_count;
};

// For FFFF:FFF0 and a count of 20h, to_end is 10h: 10h bytes lie at 10FFE0h and the other 10h at
// FFFF0h. A buffer that ends inside the segment gets a second_count of 0.
Pieces pieces(uint16_t segment, uint16_t offset, size_t count) {
    if (count > guest_segment_size) count = guest_segment_size;
    uint32_t to_end = uint32_t(guest_segment_size - offset);
    uint32_t first = count < to_end ? uint32_t(count) : to_end;
    return {linear(segment, offset), first, linear(segment, 0), uint32_t(count) - first};
}

}  // namespace

void attach_guest_memory(uint8_t* memory, GuestWriteObserver written) {
    space = memory;
    // Detaching drops the observer too, whatever was passed with the nullptr.
    observer = memory ? written : nullptr;
}

void read_guest(uint16_t segment, uint16_t offset, void* to, size_t count) {
    Pieces p = pieces(segment, offset, count);
    uint8_t* out = static_cast<uint8_t*>(to);
    if (!space) {
        // Only the count as cut by pieces() is cleared; anything past 64 KiB in `to` keeps its old
        // contents.
        std::memset(out, 0, p.first_count + p.second_count);
        return;
    }
    std::memcpy(out, space + p.first_at, p.first_count);
    std::memcpy(out + p.first_count, space + p.second_at, p.second_count);
}

void write_guest(uint16_t segment, uint16_t offset, const void* from, size_t count) {
    if (!space) return;
    Pieces p = pieces(segment, offset, count);
    const uint8_t* in = static_cast<const uint8_t*>(from);
    std::memcpy(space + p.first_at, in, p.first_count);
    std::memcpy(space + p.second_at, in + p.first_count, p.second_count);
    // Reported after both copies, so the observer finds the new bytes in place. A wrapped write
    // gives two reports, and an empty piece gives none.
    if (observer) {
        if (p.first_count) observer(p.first_at, p.first_count);
        if (p.second_count) observer(p.second_at, p.second_count);
    }
}

uint16_t guest_word(uint16_t segment, uint16_t offset) {
    uint8_t b[2];
    read_guest(segment, offset, b, 2);
    return uint16_t(b[0] | b[1] << 8);
}

void set_guest_word(uint16_t segment, uint16_t offset, uint16_t value) {
    const uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
    write_guest(segment, offset, b, 2);
}

bool read_guest_string(uint16_t segment, uint16_t offset, char* out, size_t limit) {
    if (limit > guest_segment_size) limit = guest_segment_size;
    for (size_t i = 0; i < limit; ++i) {
        // The cast wraps the offset, so the byte after FFFFh is read from 0000h of the same
        // segment.
        uint16_t at = uint16_t(offset + i);
        out[i] = space ? char(space[linear(segment, at)]) : 0;
        if (out[i] == 0) return true;
    }
    // Here out holds `limit` bytes and no zero, so it must not be used as a C string.
    return false;
}

size_t guest_length_before(uint16_t segment, uint16_t offset, uint8_t byte) {
    // A detached space counts as all zeros: a zero is found at once, any other byte nowhere.
    if (!space) return byte == 0 ? 0 : guest_segment_size;
    for (size_t i = 0; i < guest_segment_size; ++i)
        if (space[linear(segment, uint16_t(offset + i))] == byte) return i;
    return guest_segment_size;
}

}  // namespace machine
