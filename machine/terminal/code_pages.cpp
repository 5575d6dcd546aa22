// Code pages 437 and 932 by the tables made from iconv at build time, and
// the columns of each character by those made from wcwidth then
// (code_page_tables.inc in the build's generated/ folder).
#include "machine/terminal/code_pages.hpp"

#include <algorithm>
#include <iterator>

namespace machine::terminal {
namespace {

#include "code_page_tables.inc"

// The code of `c` in one of the sorted tables from Unicode; false when none.
template <size_t N>
bool find_code(const uint16_t (&chars)[N], const uint16_t (&codes)[N], char32_t c, uint16_t* code) {
    if (c >= 0x10000) return false;   // the tables hold no code point beyond them
    const uint16_t* at = std::lower_bound(std::begin(chars), std::end(chars), uint16_t(c));
    if (at == std::end(chars) || *at != c) return false;
    *code = codes[at - std::begin(chars)];
    return true;
}

}  // namespace

char32_t cp437_char(uint8_t byte) { return cp437_to_unicode[byte]; }

bool cp437_byte(char32_t c, uint8_t* byte) {
    uint16_t code = 0;
    if (!find_code(cp437_from_chars, cp437_from_codes, c, &code)) return false;
    *byte = uint8_t(code);
    return true;
}

size_t cp932_char(const uint8_t* bytes, size_t size, char32_t* c) {
    const uint16_t single = cp932_singles[bytes[0]];
    if (single == none) return 0;
    if (single != lead) {
        *c = single;
        return 1;
    }
    if (size < 2) return 0;
    const uint16_t pair = cp932_pairs[(cp932_row_of[bytes[0]] - 1) * 256 + bytes[1]];
    if (pair == none) return 0;
    *c = pair;
    return 2;
}

size_t cp932_bytes(char32_t c, uint8_t out[2]) {
    uint16_t code = 0;
    if (!find_code(cp932_from_chars, cp932_from_codes, c, &code)) return 0;
    if (code < 0x100) {
        out[0] = uint8_t(code);
        return 1;
    }
    out[0] = uint8_t(code >> 8);
    out[1] = uint8_t(code);
    return 2;
}

int unicode_width(char32_t c) {
    if (c >= 0x110000) return -1;
    const uint32_t* run = std::upper_bound(std::begin(width_run_starts), std::end(width_run_starts), uint32_t(c)) - 1;
    const int value = width_run_values[run - std::begin(width_run_starts)];
    return value == 3 ? -1 : value;
}

void append_utf8(char32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (c >> 18)));
        out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

}  // namespace machine::terminal
