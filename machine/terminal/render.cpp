// Glyph and colour tables of the two machine families, and the row
// renderers the families' RowFetchers call.
//
// IBM rows: the glyph row of the console's text profile decides what the
// control-range bytes show (line elements in rows 0 and 2, the code page
// 437 pictures in row 1); Shift-JIS pairs become one character over two
// cells. PC-9801 rows: the one-byte set (ASCII, katakana, arrows, the block
// and box elements at 80h-9Fh) and JIS double-byte words, of which rows
// 29h-2Bh are one cell wide. Code page characters come from the code page
// tables (code_pages.hpp), and so do their widths, which are what the
// screen writer counts the terminal's columns by.
#include "machine/terminal/render.hpp"

#include <array>
#include <cstring>

#include "machine/terminal/code_pages.hpp"

namespace machine::terminal {
namespace {

// ---- glyph tables ---------------------------------------------------------

// Glyph row 0: the line elements of the Japanese text profile, as the
// Japanese single-byte font of the DOS/V and PS/55 displays draws the
// control range: double lines, for the frame, the boxes and the tree alike.
constexpr std::array<char32_t, 32> profile0_controls = [] {
    std::array<char32_t, 32> t{};
    t[0x01] = U'╔'; t[0x02] = U'╗'; t[0x03] = U'╚'; t[0x04] = U'╝';
    t[0x05] = U'║'; t[0x06] = U'═'; t[0x19] = U'╠'; t[0x17] = U'╣';
    t[0x10] = U'╬'; t[0x15] = U'╩'; t[0x16] = U'╦';
    return t;
}();

// Glyph row 2: double-line frame and boxes, single-line tree.
constexpr std::array<char32_t, 32> profile2_controls = [] {
    std::array<char32_t, 32> t{};
    t[0x13] = U'═'; t[0x14] = U'║'; t[0x15] = U'╔'; t[0x16] = U'╗';
    t[0x17] = U'╝'; t[0x18] = U'╚'; t[0x19] = U'╠'; t[0x1B] = U'╣';
    t[0x08] = U'─'; t[0x09] = U'│'; t[0x0D] = U'└'; t[0x0E] = U'├';
    return t;
}();

// Code page 437, 00h-1Fh: the pictures the IBM character ROM shows.
constexpr std::array<char32_t, 32> cp437_controls = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•',
    U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨',
    U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
};

// PC-9801 one-byte set, 80h-9Fh (character ROM).
constexpr std::array<char32_t, 32> pc98_blocks = {
    U'▁', U'▂', U'▃', U'▄', U'▅', U'▆', U'▇', U'█',
    U'▏', U'▎', U'▍', U'▌', U'▋', U'▊', U'▉', U'┼',
    U'┴', U'┬', U'┤', U'├', U'▔', U'─', U'│', U'▕',
    U'┌', U'┐', U'└', U'┘', U'╭', U'╮', U'╰', U'╯',
};

// ---- conversions built once ----------------------------------------------

// Whether a character may be sent to the terminal as a glyph.
bool printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    if (c >= 0xD800 && c < 0xE000) return false;
    if (c >= 0xE000 && c < 0xF900) return false;  // private use: no glyph anywhere
    return c < 0x110000;
}

// Code page 932 double-byte codes: code point, bit 31 = two columns wide.
// Each lead byte's row is converted the first time a code of it is drawn,
// so a screen of ASCII never pays for the whole table.
class Cp932Table {
public:
    uint32_t entry(uint16_t code) {
        int row = row_of(uint8_t(code >> 8));
        if (row < 0) return 0;
        if (!built_[row]) build(row, uint8_t(code >> 8));
        return rows_[row][code & 0xFF];
    }

private:
    // 81h-9Fh then E0h-FCh; -1 for a byte that leads nothing.
    static int row_of(uint8_t lead) {
        if (lead >= 0x81 && lead <= 0x9F) return lead - 0x81;
        if (lead >= 0xE0 && lead <= 0xFC) return lead - 0xE0 + 31;
        return -1;
    }

    void build(int row, uint8_t lead) {
        built_[row] = true;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            const uint8_t pair[2] = {lead, uint8_t(trail)};
            char32_t c = 0;
            if (cp932_char(pair, 2, &c) != 2 || !printable(c)) continue;
            int width = unicode_width(c);
            if (width < 1) continue;
            rows_[row][trail] = uint32_t(c) | (width >= 2 ? 0x80000000u : 0);
        }
    }

    uint32_t rows_[60][256] = {};
    bool built_[60] = {};
};

Cp932Table& cp932_table() {
    static Cp932Table table;
    return table;
}

// Code page 437, 80h-FFh.
struct Cp437Table {
    std::array<char32_t, 128> upper{};

    Cp437Table() {
        upper.fill(U' ');
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char32_t c = cp437_char(uint8_t(b));
            if (printable(c)) upper[b - 0x80] = c;
        }
    }
};

const Cp437Table& cp437_table() {
    static const Cp437Table table;
    return table;
}

// ---- colours --------------------------------------------------------------

// IBM colour numbers put blue in bit 0 and red in bit 2; ANSI the other way.
constexpr uint8_t ibm_to_ansi(uint8_t colour) {
    return uint8_t((colour & 0x0A) | (colour & 0x01) << 2 | (colour & 0x04) >> 2);
}

// PS/55 native display: colour named by attribute AND 0xC8.
uint8_t ps55_colour(uint8_t attr) {
    switch (attr & 0xC8) {
    case 0x00: return 15;  // white
    case 0x08: return 14;  // cyan
    case 0x40: return 13;  // magenta
    case 0x48: return 12;  // blue
    case 0x80: return 11;  // yellow
    case 0x88: return 10;  // green
    case 0xC0: return 9;   // red
    default: return 0;     // C8h: black
    }
}

// The colours and flags of an IBM attribute byte on display kind `kind`.
Cell ibm_attribute(uint8_t attr, int kind) {
    Cell c;
    if (kind == 1) {
        c.fg = ps55_colour(attr);
        c.bg = 0;
        if (attr & 0x04) c.flags |= cell_reverse;
        return c;
    }
    c.fg = ibm_to_ansi(attr & 0x0F);
    c.bg = ibm_to_ansi((attr >> 4) & 0x07);
    if (attr & 0x80) {
        if (kind == 2)
            c.flags |= cell_blink;
        else
            c.bg |= 8;  // DOS/V: bright background, no blinking
    }
    return c;
}

// The colours and flags of a PC-9801 attribute (low byte of the word).
Cell pc98_attribute(uint16_t word) {
    uint8_t attr = uint8_t(word);
    Cell c;
    if (!(attr & 0x01)) {  // not shown: a blank cell
        c.flags = cell_hidden;
        return c;
    }
    // Bits 5-7 are G R B; ANSI wants B G R from high to low.
    uint8_t ansi = uint8_t((attr & 0x40 ? 1 : 0) | (attr & 0x80 ? 2 : 0) | (attr & 0x20 ? 4 : 0));
    c.fg = ansi ? uint8_t(ansi | 8) : 0;
    c.bg = 0;
    if (attr & 0x02) c.flags |= cell_blink;
    if (attr & 0x04) c.flags |= cell_reverse;
    if (attr & 0x08) c.flags |= cell_underline;
    if (attr & 0x10) c.flags |= cell_left_line;
    return c;
}

bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

char32_t katakana(uint8_t b) { return char32_t(0xFF61 + (b - 0xA1)); }

// One byte of the Japanese profiles that is not part of a pair.
char32_t japanese_byte(uint8_t b, int profile) {
    if (b < 0x20) {
        char32_t c = profile == 2 ? profile2_controls[b] : profile0_controls[b];
        return c ? c : U' ';
    }
    if (b < 0x7F) return b;
    if (b >= 0xA1 && b <= 0xDF) return katakana(b);
    return U' ';
}

// One byte of code page 437.
char32_t cp437_byte(uint8_t b) {
    if (b < 0x20) return cp437_controls[b];
    if (b == 0x7F) return U'⌂';
    if (b < 0x7F) return b;
    return cp437_table().upper[b - 0x80];
}

// The PC-9801 one-byte set.
char32_t pc98_byte(uint8_t b) {
    if (b >= 0x20 && b < 0x7F) return b;
    if (b >= 0xA1 && b <= 0xDF) return katakana(b);
    if (b >= 0x80 && b <= 0x9F) return pc98_blocks[b - 0x80];
    switch (b) {
    case 0x1C: return U'→';
    case 0x1D: return U'←';
    case 0x1E: return U'↑';
    case 0x1F: return U'↓';
    default: return U' ';
    }
}

// JIS rows 29h-2Bh (Shift-JIS 8540h-869Eh), one cell each on the PC-9801.
char32_t pc98_narrow_row(int jis1, int jis2) {
    if (jis1 == 0x29) return jis2 >= 0x21 && jis2 <= 0x7E ? char32_t(jis2) : U' ';
    if (jis1 == 0x2A)
        return jis2 >= 0x21 && jis2 <= 0x5F ? katakana(uint8_t(jis2 + 0x80)) : U' ';
    // Row 2Bh: box drawing U+2500-U+254B in Unicode order, JIS 2B24h-2B6Fh
    // (Shift-JIS 8643h-868Fh, where the Shift-JIS trail skips 7Fh).
    if (jis2 < 0x24 || jis2 > 0x6F) return U' ';
    return char32_t(0x2500 + (jis2 - 0x24));
}

}  // namespace

bool cp932_char(uint16_t code, char32_t* ch, bool* wide) {
    uint32_t e = cp932_table().entry(code);
    if (!e) return false;
    *ch = char32_t(e & 0x1FFFFF);
    *wide = (e & 0x80000000u) != 0;
    return true;
}

void render_ibm_row(const uint8_t* cells, int cols, int text_profile, int display_kind,
                    Cell* out) {
    for (int i = 0; i < cols; ++i) {
        uint8_t b = cells[2 * i];
        out[i] = ibm_attribute(cells[2 * i + 1], display_kind);
        if (text_profile == 1) {
            out[i].ch = cp437_byte(b);
            continue;
        }
        out[i].ch = japanese_byte(b, text_profile);
        if (!is_lead(b) || i + 1 >= cols || !is_trail(cells[2 * i + 2])) continue;
        char32_t ch;
        bool wide;
        Cell& right = out[i + 1];
        right = ibm_attribute(cells[2 * i + 3], display_kind);
        if (cp932_char(uint16_t(b << 8 | cells[2 * i + 2]), &ch, &wide)) {
            out[i].ch = ch;
            right.ch = wide ? 0 : U' ';
        } else {
            right.ch = U' ';
        }
        ++i;
    }
}

void render_pc98_row(const uint16_t* chars, const uint16_t* attrs, int cols, Cell* out) {
    for (int i = 0; i < cols; ++i) {
        out[i] = pc98_attribute(attrs[i]);
        bool hidden = out[i].flags & cell_hidden;
        uint16_t word = chars[i];
        uint8_t high = uint8_t(word >> 8);
        if (high == 0) {
            out[i].ch = hidden ? U' ' : pc98_byte(uint8_t(word));
            continue;
        }
        int jis1 = (word & 0x7F) + 0x20;
        int jis2 = high & 0x7F;
        bool valid = jis1 >= 0x21 && jis1 <= 0x7E && jis2 >= 0x21 && jis2 <= 0x7E;
        if (valid && jis1 >= 0x29 && jis1 <= 0x2B) {
            out[i].ch = hidden ? U' ' : pc98_narrow_row(jis1, jis2);
            continue;
        }
        // Two cells, drawn from this one; the right cell's word is not read.
        char32_t ch = U' ';
        bool wide = false;
        if (valid) {
            int lead = ((jis1 + 1) >> 1) + (jis1 <= 0x5E ? 0x70 : 0xB0);
            int trail = jis2 + (jis1 & 1 ? (jis2 >= 0x60 ? 0x20 : 0x1F) : 0x7E);
            if (!cp932_char(uint16_t(lead << 8 | trail), &ch, &wide)) ch = U' ';
        }
        if (hidden) ch = U' ', wide = false;
        if (i + 1 >= cols) {  // no room for the right half
            out[i].ch = wide ? U' ' : ch;
            continue;
        }
        out[i].ch = ch;
        out[i + 1] = pc98_attribute(attrs[i + 1]);
        out[i + 1].ch = wide ? 0 : U' ';
        ++i;
    }
}

}  // namespace machine::terminal
