// Terminal characters as single bytes of a DOS code page, for the keyboards
// of machine/ibm and machine/pc98 (a typed character that has no key of its
// own reaches the program as its code page byte).
#pragma once

#include <iconv.h>

#include <cstdint>
#include <cstring>

namespace machine {

// The byte of `ch` in code page 932 (or 437 when `japanese` is false), or 0
// when the character has no single-byte form there.
inline uint8_t code_page_byte(char32_t ch, bool japanese) {
    if (ch < 0x80) return uint8_t(ch);
    iconv_t cd = iconv_open(japanese ? "CP932" : "CP437", "UTF-32LE");
    if (cd == iconv_t(-1)) return 0;
    uint32_t in_value = uint32_t(ch);
    char in_bytes[4];
    std::memcpy(in_bytes, &in_value, 4);
    char out_bytes[8];
    char* in = in_bytes;
    char* out = out_bytes;
    size_t in_left = 4, out_left = sizeof out_bytes;
    size_t r = iconv(cd, &in, &in_left, &out, &out_left);
    iconv_close(cd);
    if (r == size_t(-1) || sizeof out_bytes - out_left != 1) return 0;
    return uint8_t(out_bytes[0]);
}

}  // namespace machine
