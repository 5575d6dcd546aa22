// Turning emulated text-memory cells into terminal cells.
//
// The two machine families call these from their RowFetcher: the IBM family
// with its (character, attribute) byte pairs, the PC-9801 family with its
// character and attribute words. The results are what the front end draws:
// every character is printable (no C0, C1 or DEL ever reaches the
// terminal), and a character two columns wide stands in its left cell with
// ch == 0 in the right one. Code page conversions are looked up in tables
// built on first use, so rendering a row costs no conversion calls.
#pragma once

#include <cstdint>

#include "machine/terminal/frontend.hpp"

namespace machine::terminal {

// Renders one IBM text row: `cells` holds `cols` (character, attribute) byte
// pairs. `text_profile` is the console's glyph row (0 Japanese, 1 English,
// 2 Japanese on the plain colour display); `display_kind` is 0 (DOS/V), 1
// (PS/55 native) or 2 (plain colour display) and decides the attribute bits.
void render_ibm_row(const uint8_t* cells, int cols, int text_profile, int display_kind,
                    Cell* out);

// Renders one PC-9801 text row: `chars` from the character plane (A000h),
// `attrs` from the attribute plane (A200h, low byte significant).
void render_pc98_row(const uint16_t* chars, const uint16_t* attrs, int cols, Cell* out);

// The Unicode character of a code page 932 double-byte code (lead << 8 |
// trail) and whether the terminal draws it two columns wide; false when the
// code has no character. The PC-9801 one-cell rows (85xx, 86xx) are not
// included: they belong to the PC-9801 renderer.
bool cp932_char(uint16_t code, char32_t* ch, bool* wide);

}  // namespace machine::terminal
