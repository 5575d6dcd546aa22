// Terminal characters as single bytes of a DOS code page, for the keyboards
// of machine/ibm and machine/pc98 (a typed character that has no key of its
// own reaches the program as its code page byte).
#pragma once

#include <cstdint>

#include "machine/terminal/code_pages.hpp"

namespace machine {

// The byte of `ch` in code page 932 (or 437 when `japanese` is false), or 0
// when the character has no single-byte form there.
inline uint8_t code_page_byte(char32_t ch, bool japanese) {
    if (ch < 0x80) return uint8_t(ch);
    uint8_t bytes[2] = {};
    if (japanese) return terminal::cp932_bytes(ch, bytes) == 1 ? bytes[0] : 0;
    return terminal::cp437_byte(ch, bytes) ? bytes[0] : 0;
}

}  // namespace machine
