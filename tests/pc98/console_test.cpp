// The PC-9801 console: attribute values, the two-plane rectangle image,
// clear and scroll on both planes, put_char with its Shift-JIS conversion
// and control codes, new_line, the cursor in the DOS work area and on the
// display, the CRT mode, and the keys with SHIFT.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "machine/pc98/pc98.hpp"
#include "machine/terminal/headless_frontend.hpp"
#include "tests/support/harness.hpp"

namespace {

namespace pc98 = machine::pc98;
using machine::terminal::Key;
using machine::terminal::KeyEvent;

// Puts a fresh machine in place under the default setup. The tests that loop over scroll or
// put_char cases call it again for each case, so that cells, colour and cursor left by one case
// can't affect the next.
void boot() { harness::boot_machine(harness::MachineSetup{}); }

// The column comes first and, like the row, counts from 1. Returning a pair lets a test compare
// both in one EXPECT_EQ.
std::pair<int, int> cursor() {
    uint16_t col = 0, row = 0;
    console::get_xy(&col, &row);
    return {col, row};
}

// Gives rows 1 to 24 characters between 21h and 7Ah, so no cell holds a blank, a control code or
// DEL, and a cleared cell can be told from an untouched one. Neighbours differ by 1 along a row
// and by 7 down a column, modulo 90, which shows up a copy that is off by one. Row 25 is left
// alone.
void fill_pattern() {
    for (int row = 1; row <= 24; ++row) {
        // Needed for each row, since put_char in column 80 of row 24 leaves the cursor on row 24.
        console::goto_xy(1, uint16_t(row));
        for (int col = 1; col <= 80; ++col) {
            console::set_color(uint16_t((row + col) % 8 | (col % 3 ? 0x10 : 0x40)));
            console::put_char(uint8_t('!' + (row * 7 + col) % 90));
        }
    }
}

// Character and attribute words of every cell of the 25 rows.
std::vector<uint32_t> planes() {
    // The cell at (col, row) has index (row - 1) * 80 + col - 1, with the character in the low
    // word and the attribute in the high one. A cleared cell therefore reads 0x00070020.
    std::vector<uint32_t> out;
    for (int i = 0; i < 80 * 25; ++i)
        out.push_back(uint32_t(pc98::character_plane()[i]) | uint32_t(pc98::attribute_plane()[i]) << 16);
    return out;
}

// The low digit of the code picks the top three attribute bits, and bit 0 is set throughout. The
// high digit adds a bit of its own: 1 gives 04h, 2 gives 02h, 4 gives 08h and 8 gives 10h. So 45h
// is A1h for the 5 plus 08h for the 4, which makes A9h.
TEST(Pc98Console, AttributeValues) {
    struct Case {
        console::ColorCode code;
        uint16_t attribute;
    } cases[] = {
        {0, 0x01},    {1, 0x21},    {2, 0x81},    {3, 0x41},    {4, 0x61},    {5, 0xA1},
        {6, 0xC1},    {7, 0xE1},    {0x15, 0xA5}, {0x16, 0xC5}, {0x45, 0xA9}, {0x46, 0xC9},
        {0x27, 0xE3}, {0x87, 0xF1},
    };
    boot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        console::set_color(c.code);
        console::goto_xy(1, 1);
        console::put_char('x');
        EXPECT_EQ(harness::cell_attr(1, 1), c.attribute);
    }
}

TEST(Pc98Console, StartState) {
    boot();
    EXPECT_EQ(console::geometry().last_column, 80);
    // The planes have a 25th row, but it doesn't count as usable screen.
    EXPECT_EQ(console::geometry().last_row, 24);
    EXPECT_EQ(console::bios_rows_minus_1(), 24);
    EXPECT_EQ(console::console_text_profile(), 0);
    console::goto_xy(1, 1);
    console::put_char('a');
    EXPECT_EQ(harness::cell_attr(1, 1), 0x07);  // the attribute before any set_color
}

TEST(Pc98Console, ImageHoldsCharactersBeforeAttributes) {
    boot();
    fill_pattern();
    std::vector<uint32_t> before = planes();
    // Three columns by two rows, two words a cell. Words 0 to 5 are the characters row by row,
    // words 6 to 11 the attributes in the same order: i = 4 is column 5 of row 3, its attribute in
    // word 10.
    std::vector<uint16_t> image(2 * 3 * 2);
    ASSERT_EQ(console::save_rect(4, 2, 6, 3, image.data()), 0);
    for (int i = 0; i < 6; ++i) {
        int col = 4 + i % 3, row = 2 + i / 3;
        EXPECT_EQ(image[i], harness::cell_char(col, row));
        EXPECT_EQ(image[6 + i], harness::cell_attr(col, row));
    }
    std::vector<uint16_t> whole(2 * 65 * 24);
    ASSERT_EQ(console::save_rect(1, 1, 65, 24, whole.data()), 0);
    // Clears wider than the saved 65 columns, so that columns 66 to 80 must still be blank after
    // the restore.
    console::clear_rect(1, 1, 80, 24);
    ASSERT_EQ(console::restore_rect(1, 1, 65, 24, whole.data()), 0);
    std::vector<uint32_t> now = planes();
    for (int i = 0; i < 80 * 24; ++i)
        ASSERT_EQ(now[i], i % 80 < 65 ? before[i] : 0x00070020u) << "cell " << i;
}

TEST(Pc98Console, RefusedRectangles) {
    boot();
    fill_pattern();
    std::vector<uint32_t> before = planes();
    std::vector<uint16_t> image(4 * 80 * 25, 0xAAAA);
    // In turn: left past right, top past bottom, column 81, row 25, column 0, and negative
    // corners.
    const int16_t rects[][4] = {{5, 1, 4, 1}, {1, 5, 1, 4}, {1, 1, 81, 1}, {1, 1, 80, 25}, {0, 1, 1, 1},
                                {-1, -1, 3, 3}};
    for (const auto& r : rects) {
        EXPECT_EQ(console::save_rect(r[0], r[1], r[2], r[3], image.data()), 1);
        EXPECT_EQ(console::restore_rect(r[0], r[1], r[2], r[3], image.data()), 1);
        EXPECT_EQ(console::clear_rect(r[0], r[1], r[2], r[3]), 1);
        // The destination (1, 1) is a valid one, so the refusal comes from the source rectangle.
        EXPECT_EQ(console::scroll_rect(r[0], r[1], r[2], r[3], 1, 1), 1);
    }
    EXPECT_EQ(image[0], 0xAAAA);
    EXPECT_EQ(planes(), before);
    // The bounds are inclusive: the last usable cell alone is a valid rectangle.
    EXPECT_EQ(console::clear_rect(80, 24, 80, 24), 0);
}

TEST(Pc98Console, ClearUsesWord0007) {
    boot();
    fill_pattern();
    // A colour other than the default, to show that clearing ignores the current one.
    console::set_color(0x45);
    ASSERT_EQ(console::clear_rect(3, 3, 5, 4), 0);
    EXPECT_EQ(harness::cell_char(3, 3), 0x0020);
    EXPECT_EQ(harness::cell_attr(5, 4), 0x0007);
    EXPECT_NE(harness::cell_char(6, 4), 0x0020);
}

// Most of these moves overlap their source, down, up, left and right, so a cell must be read
// before the copy writes over it. The expected screen is built from a snapshot, and source cells
// outside the destination keep their contents. For the move to (12, 9), cell (10, 5) goes from
// index 329 to 651.
TEST(Pc98Console, ScrollMovesBothPlanes) {
    struct Case {
        int16_t left, top, right, bottom, dest_left, dest_top;
    } cases[] = {
        {2, 4, 64, 22, 2, 5}, {2, 5, 64, 23, 2, 4}, {10, 5, 30, 8, 4, 5},
        {10, 5, 30, 8, 15, 5}, {10, 5, 30, 8, 12, 9}, {10, 5, 30, 8, 8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left * 100 + c.dest_left * 10 + c.dest_top);
        boot();
        fill_pattern();
        std::vector<uint32_t> before = planes();
        ASSERT_EQ(console::scroll_rect(c.left, c.top, c.right, c.bottom, c.dest_left, c.dest_top), 0);
        std::vector<uint32_t> want = before;
        for (int row = c.top; row <= c.bottom; ++row)
            for (int col = c.left; col <= c.right; ++col)
                want[(row - c.top + c.dest_top - 1) * 80 + (col - c.left + c.dest_left - 1)] =
                    before[(row - 1) * 80 + col - 1];
        EXPECT_EQ(planes(), want);
    }
}

// The result is the JIS code with its bytes swapped: 8ABFh is JIS 3441h, giving 4134h.
TEST(Pc98Console, SjisToVramCode) {
    EXPECT_EQ(console::sjis_to_vram_code(0x8ABF), 0x4134);  // 漢
    EXPECT_EQ(console::sjis_to_vram_code(0x8652), 0x332B);
    EXPECT_EQ(console::sjis_to_vram_code(0x889F), 0x2130);  // first kanji
    EXPECT_EQ(console::sjis_to_vram_code(0xE040), 0x215F);  // lead bytes from E0h
    EXPECT_EQ(console::sjis_to_vram_code(0x8140), 0x2121);
}

TEST(Pc98Console, PutCharCells) {
    // In the character plane the low byte is 20h less than sjis_to_vram_code gives, and the right
    // half of a kanji adds 80h: 4134h is stored as 4114h and 4194h. A word of 0020h here marks a
    // cell that must stay blank. The z still standing on row 24 shows that filling the last column
    // there doesn't scroll.
    struct Case {
        const char* name;
        bool double_byte;
        int col, row;
        std::string bytes;
        std::vector<uint16_t> words;  // the character words from col on
        int end_col, end_row;
        int returned;                 // the last put_char's result
    } cases[] = {
        {"kanji, two cells", true, 10, 3, "\x8A\xBF", {0x4114, 0x4194, 0x0020}, 12, 3, 0xBF},
        {"narrow frame glyph", true, 10, 3, "\x86\x52", {0x330B, 0x0020}, 11, 3, 0x52},
        {"lead byte alone", true, 10, 3, "\x8A", {0x0020}, 10, 3, 0x8A},
        {"katakana", true, 10, 3, "\xB1", {0x00B1}, 11, 3, 0xB1},
        {"line element, double-byte off", false, 10, 3, "\x9C", {0x009C}, 11, 3, 0x9C},
        {"LF stored, double-byte off", false, 10, 3, "\x0A", {0x000A}, 11, 3, 0x0A},
        {"BS in column 1", true, 1, 5, "\x08", {0x0020}, 80, 5, 0x08},
        {"LF on row 24", true, 30, 24, "\x0A", {0x0020}, 1, 24, 0x0A},
        {"LF", true, 30, 7, "\x0A", {0x0020}, 1, 8, 0x0A},
        {"BEL dropped", true, 10, 3, "\x07", {0x0020}, 10, 3, 0},
        {"DEL dropped", true, 10, 3, "\x7F", {0x0020}, 10, 3, 0},
        {"column 80", true, 80, 3, "z", {0x007A}, 1, 4, 'z'},
        {"column 80 of row 24", true, 80, 24, "z", {0x007A}, 1, 24, 'z'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot();
        console::set_double_byte(c.double_byte);
        console::set_color(2);
        console::goto_xy(uint16_t(c.col), uint16_t(c.row));
        int result = -1;
        for (char b : c.bytes) result = console::put_char(uint8_t(b));
        EXPECT_EQ(result, c.returned);
        for (size_t i = 0; i < c.words.size(); ++i) {
            EXPECT_EQ(harness::cell_char(c.col + int(i), c.row), c.words[i]) << "cell " << i;
            // Blank cells weren't written by put_char, so they don't carry the colour set above.
            if (c.words[i] != 0x0020) { EXPECT_EQ(harness::cell_attr(c.col + int(i), c.row), 0x81); }
        }
        EXPECT_EQ(cursor(), std::make_pair(c.end_col, c.end_row));
    }
}

TEST(Pc98Console, PendingLeadCompletesWithTheNextByte) {
    boot();
    console::goto_xy(5, 2);
    // The lead byte is counted although nothing is drawn and the cursor stays at column 6. It
    // stays pending after put_string returns, for the put_char below to complete.
    EXPECT_EQ(console::put_string("a\x8A"), 2);
    EXPECT_EQ(cursor(), std::make_pair(6, 2));
    EXPECT_EQ(harness::cell_char(6, 2), 0x0020);
    console::put_char(0xBF);
    EXPECT_EQ(harness::cell_chars(2, 5, 7), "a\x8A\xBF");
    EXPECT_EQ(cursor(), std::make_pair(8, 2));
}

TEST(Pc98Console, PutStringCountsWhatItWrote) {
    boot();
    console::goto_xy(1, 1);
    // BEL is dropped and not counted, so five bytes give 4. The literal is split because b would
    // otherwise be read as part of the hex escape.
    EXPECT_EQ(console::put_string("a\x07" "b\x8A\xBF"), 4);
    EXPECT_EQ(harness::cell_chars(1, 1, 4), "ab\x8A\xBF");
    EXPECT_EQ(console::screen_printf("%3d", 42), 3);
}

TEST(Pc98Console, CursorInWorkAreaAndOnDisplay) {
    boot();
    auto& front = machine::terminal::headless_frontend();
    console::goto_xy(12, 7);
    // The work area counts from 0, whereas goto_xy and the front end count from 1.
    EXPECT_EQ(*pc98::far_ptr(pc98::work_segment, pc98::work_cursor_column), 11);
    EXPECT_EQ(*pc98::far_ptr(pc98::work_segment, pc98::work_cursor_row), 6);
    console::set_cursor_visible(1);
    // Two bytes a cell: 2 * (6 * 80 + 11) = 982.
    EXPECT_EQ(pc98::testing::cursor_address(), 2 * (6 * 80 + 11));
    EXPECT_TRUE(front.cursor_visible);
    EXPECT_EQ(front.cursor_column, 12);
    EXPECT_EQ(front.cursor_row, 7);
    console::set_cursor_visible(0);
    EXPECT_FALSE(front.cursor_visible);
}

TEST(Pc98Console, CrtModeChangeBlanksTheUsableScreen) {
    boot();
    fill_pattern();
    console::goto_xy(1, 25);
    console::put_char('q');  // row 25 is outside the usable screen
    console::set_crt_mode(0x01);
    EXPECT_EQ(console::get_crt_mode(), 0x01);
    EXPECT_EQ(harness::cell_char(80, 24), 0x0020);
    EXPECT_EQ(harness::cell_attr(1, 1), 0x0007);
    EXPECT_EQ(harness::cell_char(1, 25), 'q');
}

TEST(Pc98Console, Keys) {
    boot();
    harness::on_idle([] {});
    EXPECT_EQ(console::key_poll(), 0);
    harness::push_keys({0x3A00, 0x001B});
    // key_pressed only looks, so it gives the same key twice and key_read still gets it.
    EXPECT_EQ(console::key_pressed(), 0x3A00);
    EXPECT_EQ(console::key_pressed(), 0x3A00);
    EXPECT_EQ(console::key_read(), 0x3A00);
    EXPECT_EQ(console::key_poll(), 0x001B);
    KeyEvent shift_tab;
    shift_tab.key = Key::tab;
    shift_tab.ch = 9;
    shift_tab.shift = true;
    machine::terminal::headless_frontend().queued = {shift_tab};
    // The low byte is the character, 9 for the tab. Reading the key also brings its SHIFT into
    // shift_state, as bit 0.
    EXPECT_EQ(console::key_read(), 0x0F09);
    EXPECT_EQ(console::shift_state() & 0x01, 0x01);
    harness::set_shift(false);
    console::key_poll();
    EXPECT_EQ(console::shift_state() & 0x01, 0);
    harness::set_shift(true);
    EXPECT_EQ(console::shift_state(), 0x01);
}

}  // namespace
