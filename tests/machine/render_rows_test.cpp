// The cell renderers: what each family's text memory looks like on the
// terminal, glyph by glyph and colour by colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/terminal/render.hpp"

namespace machine::terminal {
namespace {

// The characters of an IBM row of `bytes`, all with attribute 07h.
std::u32string ibm_chars(const std::vector<uint8_t>& bytes, int profile) {
    std::vector<uint8_t> cells;
    for (uint8_t b : bytes) cells.insert(cells.end(), {b, 0x07});
    std::vector<Cell> out(bytes.size());
    render_ibm_row(cells.data(), int(bytes.size()), profile, 0, out.data());
    std::u32string s;
    for (const Cell& c : out) s += c.ch;
    return s;
}

struct IbmGlyphCase {
    const char* name;
    int profile;
    std::vector<uint8_t> bytes;
    std::u32string shown;  // U'\0' marks the right half of a wide character
};

TEST(RenderIbm, Glyphs) {
    const IbmGlyphCase cases[] = {
        // Row 0 as the DOS/V and PS/55 Japanese font draws the control range.
        {"row 0 line elements", 0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x19, 0x17, 0x10, 0x15, 0x16},
         U"╔╗╚╝║═╠╣╬╩╦"},
        {"row 0 codes of row 2", 0, {0x13, 0x14, 0x18, 0x1B, 0x08, 0x09, 0x0D, 0x0E}, U"        "},
        {"row 2 line elements", 2,
         {0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1B, 0x08, 0x09, 0x0D, 0x0E},
         U"═║╔╗╝╚╠╣─│└├"},
        // 17h is a right junction in row 0 but a corner in row 2; 01h is
        // nothing in row 2.
        {"row 2 codes of row 0", 2, {0x01, 0x05, 0x06}, U"   "},
        {"ASCII, backslash, katakana", 0, {'A', 0x5C, '~', 0xB1, 0xDF}, U"A\\~ｱﾟ"},
        {"bytes with no glyph", 0, {0x00, 0x07, 0x0A, 0x7F, 0x80, 0xA0, 0xFD, 0xFF},
         U"        "},
        {"wide CP932 pair", 0, {0x8A, 0xBF, 'x'}, std::u32string(U"漢") + U'\0' + U"x"},
        {"one-column CP932 pair", 0, {0x81, 0xA8, 0x84, 0x9F}, U"→ ─ "},
        {"lead byte without a trail", 0, {0x81, 0x20, 'a'}, U"  a"},
        {"lead byte in the last cell", 0, {'a', 0x88}, U"a "},
        {"pair with no character", 0, {0x85, 0x40, 'b'}, U"  b"},
        {"row 1 pictures", 1, {0x00, 0x01, 0x18, 0x19, 0x1A, 0x1B, 0x7F}, U" ☺↑↓→←⌂"},
        {"row 1 line drawing", 1, {0xB3, 0xB9, 0xBA, 0xBB, 0xBC, 0xC0, 0xC3, 0xC4, 0xC8, 0xC9,
                                   0xCC, 0xCD},
         U"│╣║╗╝└├─╚╔╠═"},
        // In English there are no pairs: 81h is its own code page 437 letter.
        {"row 1 has no pairs", 1, {0x81, 0x40, 0x5C}, U"ü@\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(ibm_chars(c.bytes, c.profile), c.shown) << c.name;
}

struct IbmColourCase {
    int kind;
    uint8_t attr;
    Cell cell;  // ch ignored
};

TEST(RenderIbm, Attributes) {
    const IbmColourCase cases[] = {
        {0, 0x0B, {U' ', 14, 0, 0}},  // bright cyan: IBM 3 is ANSI 6
        {0, 0x1C, {U' ', 9, 4, 0}},   // bright red on blue: the red and blue bits swap
        {0, 0x07, {U' ', 7, 0, 0}},
        {0, 0x08, {U' ', 8, 0, 0}},   // dark grey
        {0, 0xB0, {U' ', 0, 14, 0}},  // DOS/V: bit 7 brightens the background
        {2, 0xB0, {U' ', 0, 6, cell_blink}},  // plain colour display: bit 7 blinks
        {2, 0x30, {U' ', 0, 6, 0}},
        {1, 0x00, {U' ', 15, 0, 0}},  // PS/55 native: colours named by attr & C8h
        {1, 0x08, {U' ', 14, 0, 0}},
        {1, 0x40, {U' ', 13, 0, 0}},
        {1, 0x48, {U' ', 12, 0, 0}},
        {1, 0x80, {U' ', 11, 0, 0}},
        {1, 0x88, {U' ', 10, 0, 0}},
        {1, 0xC0, {U' ', 9, 0, 0}},
        {1, 0xC8, {U' ', 0, 0, 0}},
        {1, 0x0C, {U' ', 14, 0, cell_reverse}},
        {1, 0x84, {U' ', 11, 0, cell_reverse}},
    };
    for (const auto& c : cases) {
        uint8_t cell[2] = {' ', c.attr};
        Cell out;
        render_ibm_row(cell, 1, 0, c.kind, &out);
        EXPECT_EQ(out, c.cell) << "kind " << c.kind << " attr " << int(c.attr);
    }
}

TEST(RenderIbm, WideCharacterKeepsEachCellsAttribute) {
    uint8_t cells[] = {0x8A, 0x0E, 0xBF, 0x1E};
    Cell out[2];
    render_ibm_row(cells, 2, 0, 0, out);
    EXPECT_EQ(out[0], (Cell{U'漢', 11, 0, 0}));
    EXPECT_EQ(out[1], (Cell{0, 11, 4, 0}));
}

// A PC-9801 row of words, all shown in white.
std::u32string pc98_chars(const std::vector<uint16_t>& words) {
    std::vector<uint16_t> attrs(words.size(), 0xE1);
    std::vector<Cell> out(words.size());
    render_pc98_row(words.data(), attrs.data(), int(words.size()), out.data());
    std::u32string s;
    for (const Cell& c : out) s += c.ch;
    return s;
}

TEST(RenderPc98, Glyphs) {
    const struct {
        const char* name;
        std::vector<uint16_t> words;
        std::u32string shown;
    } cases[] = {
        {"one-byte set", {0x41, 0x5C, 0xB1, 0x1C, 0x1D, 0x1E, 0x1F}, U"A\\ｱ→←↑↓"},
        {"blocks and boxes", {0x80, 0x87, 0x88, 0x8F, 0x95, 0x96, 0x9C, 0x9F}, U"▁█▏┼─│╭╯"},
        {"one-byte codes with no glyph", {0x00, 0x07, 0x1B, 0x7F, 0xA0, 0xE0, 0xFF}, U"       "},
        // The right half's word (bit 80h set) is not read: any word there.
        {"kanji over two cells", {0x4114, 0x4194, 0x4114, 0x0041},
         std::u32string(U"漢") + U'\0' + U"漢" + U'\0'},
        {"heavy frame glyphs in one cell", {0x330B, 0x250B, 0x370B, 0x270B, 0x470B, 0x4F0B},
         U"┏━┓┃┣┫"},
        // Shift-JIS 8680h: the Shift-JIS trail skips 7Fh, the box table does not.
        {"box glyphs either side of 867Fh", {0x5F0B, 0x600B, 0x6F0B}, U"┻┼╋"},
        {"one-cell rows outside their tables", {0x230B, 0x700B, 0x600A}, U"   "},
        {"half-width ASCII and katakana rows", {0x4109, 0x310A}, U"Aｱ"},
        {"one-column character over two cells", {0x2A02, 0x2A82, 0x41}, U"→ A"},
        {"wide character in the last cell", {0x41, 0x4114}, U"A "},
        {"JIS bytes out of range", {0x4160, 0x0000, 0x8014, 0x0000, 0x41}, U"    A"},
    };
    for (const auto& c : cases) EXPECT_EQ(pc98_chars(c.words), c.shown) << c.name;
}

TEST(RenderPc98, Attributes) {
    const struct {
        uint16_t attr;
        Cell cell;
    } cases[] = {
        {0xE1, {U'A', 15, 0, 0}},
        {0x01, {U'A', 0, 0, 0}},
        {0x21, {U'A', 12, 0, 0}},  // blue
        {0x41, {U'A', 9, 0, 0}},   // red
        {0x61, {U'A', 13, 0, 0}},  // magenta
        {0x81, {U'A', 10, 0, 0}},  // green
        {0xA1, {U'A', 14, 0, 0}},  // cyan
        {0xC1, {U'A', 11, 0, 0}},  // yellow
        {0xA5, {U'A', 14, 0, cell_reverse}},
        {0xC9, {U'A', 11, 0, cell_underline}},
        {0xE3, {U'A', 15, 0, cell_blink}},
        {0xF1, {U'A', 15, 0, cell_left_line}},
        {0xFFE1, {U'A', 15, 0, 0}},  // only the low byte counts
        {0xE4, {U' ', 7, 0, cell_hidden}},  // not shown: blank, whatever else is set
    };
    for (const auto& c : cases) {
        uint16_t ch = 0x41;
        Cell out;
        render_pc98_row(&ch, &c.attr, 1, &out);
        EXPECT_EQ(out, c.cell) << "attr " << c.attr;
    }
}

TEST(RenderPc98, HiddenKanjiBlanksBothCells) {
    uint16_t chars[] = {0x4114, 0x4194};
    uint16_t attrs[] = {0x00E0, 0x00E1};
    Cell out[2];
    render_pc98_row(chars, attrs, 2, out);
    EXPECT_EQ(out[0].ch, U' ');
    EXPECT_EQ(out[1].ch, U' ');
}

bool printable(char32_t c) {
    return c >= 0x20 && !(c >= 0x7F && c < 0xA0) && c < 0x110000;
}

// No cell content of either family ever becomes a control character, and a
// right half (0) only ever follows a character.
TEST(RenderInvariants, EveryCellIsPrintable) {
    for (int profile = 0; profile <= 2; ++profile) {
        for (int pair = 0; pair < 0x10000; ++pair) {
            uint8_t cells[4] = {uint8_t(pair >> 8), 0x07, uint8_t(pair), 0x07};
            Cell out[2];
            render_ibm_row(cells, 2, profile, 0, out);
            ASSERT_TRUE(printable(out[0].ch)) << profile << " " << pair;
            ASSERT_TRUE(out[1].ch == 0 || printable(out[1].ch)) << profile << " " << pair;
        }
    }
    for (int word = 0; word < 0x10000; ++word) {
        uint16_t chars[2] = {uint16_t(word), uint16_t(word)};
        uint16_t attrs[2] = {0xE1, 0xE1};
        Cell out[2];
        render_pc98_row(chars, attrs, 2, out);
        ASSERT_TRUE(printable(out[0].ch)) << word;
        ASSERT_TRUE(out[1].ch == 0 || printable(out[1].ch)) << word;
    }
}

}  // namespace
}  // namespace machine::terminal
