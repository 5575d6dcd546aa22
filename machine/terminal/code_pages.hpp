// Code pages 437 and 932 to Unicode and back, as the C library's iconv
// converts them ("IBM437", "CP932"), and the columns a terminal gives a
// character, as wcwidth tells them in a UTF-8 locale, from tables made when
// the program is built (tables/make_code_pages.cpp): constant data, of
// which only the pages a run looks at become resident, and no conversion
// module or locale to load. Safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace machine::terminal {

// The code point of a code page 437 byte.
char32_t cp437_char(uint8_t byte);
// The code page 437 byte of `c`; false when it has none (iconv refuses
// it, or gives no bytes for it, as for the tag characters from U+E0000).
bool cp437_byte(char32_t c, uint8_t* byte);

// The first character of `size` code page 932 bytes (size > 0): its code
// point and how many bytes it took (1 or 2); 0 when they do not begin
// with a character (an invalid or unmapped code, or a lead byte at the end).
size_t cp932_char(const uint8_t* bytes, size_t size, char32_t* c);
// The code page 932 bytes of `c` (one, or a lead and a trail byte); 0 when
// it has none (as cp437_byte).
size_t cp932_bytes(char32_t c, uint8_t out[2]);

// The columns `c` takes on a terminal: 0, 1 or 2, or -1 when it is not
// printable (what the C library's wcwidth says in the C.UTF-8 locale).
int unicode_width(char32_t c);

// Appends `c` in UTF-8.
void append_utf8(char32_t c, std::string* out);

}  // namespace machine::terminal
