// The IBM PS/55 console's text output, cursor and keyboard: put_char by the
// route of each display kind (DOS/V write-string, PS/55 BIOS for double-byte
// characters, memory), put_string and screen_printf, the cursor shape, and
// the keys as the BIOS buffer hands them out.
#include <gtest/gtest.h>

#include <string>

#include "console/console.hpp"
#include "machine/ibm/ibm.hpp"
#include "machine/terminal/headless_frontend.hpp"
#include "tests/support/harness.hpp"

namespace {

namespace ibm = machine::ibm;
using machine::terminal::Key;
using machine::terminal::KeyEvent;

// The column count stays at the harness default; the wrapping cases below rely on it being 80.
void boot(int display) {
    harness::MachineSetup setup;
    setup.display = display;
    setup.rows = 24;
    harness::boot_machine(setup);
}

std::pair<int, int> cursor() {
    uint16_t col = 0, row = 0;
    console::get_xy(&col, &row);
    return {col, row};
}

TEST(ConsolePutChar, RoutesPerDisplayKind) {
    struct Case {
        const char* name;
        int display;
        int col, row;
        // Literals are split before a letter such as A or B because a hex escape would take it as
        // one more digit.
        std::string bytes;
        std::string cells;  // what columns col.. of the row then hold
        int end_col, end_row;
    } cases[] = {
        {"DBCS on DOS/V", 0, 10, 3, "\x8A\xBF", "\x8A\xBF ", 12, 3},
        {"DBCS on PS/55", 1, 10, 3, "\x8A\xBF" "A", "\x8A\xBF" "A", 13, 3},
        {"DBCS on plain", 2, 10, 3, "\x8A\xBF" "A", "\x8A\xBF" "A", 13, 3},
        // A trail byte in the lead range keeps the lead pending for one more byte.
        {"trail in lead range", 1, 10, 3, "\x81\x81\x41" "B", "\x81\x81" "AB", 14, 3},
        {"last column, PS/55", 1, 80, 3, "x", "x", 1, 4},
        {"last column, plain", 2, 80, 3, "x", "x", 1, 4},
        {"last column, DOS/V", 0, 80, 3, "x", "x", 1, 4},
        {"lead in the last column", 1, 80, 3, "\x8A", "\x8A", 1, 4},
        {"BEL on DOS/V", 0, 10, 3, "\x07", " ", 10, 3},
        {"CR on DOS/V", 0, 10, 3, "ab\x0D", "ab", 1, 3},
        {"BS on DOS/V", 0, 10, 3, "ab\x08", "ab", 11, 3},
        {"BEL on plain is a cell", 2, 10, 3, "\x07", "\x07", 11, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot(c.display);
        console::set_color(2);
        console::goto_xy(uint16_t(c.col), uint16_t(c.row));
        // Bytes go in one at a time, so a double-byte character takes two calls, and each must
        // return its own byte. The cast keeps bytes from 80h up from turning negative.
        for (char b : c.bytes) EXPECT_EQ(console::put_char(uint8_t(b)), uint8_t(b));
        // The length of cells sets how many columns are read: three for the first case, where the
        // blank shows that nothing was written past the pair. After BS the 'b' is still there, as
        // only the cursor moves.
        EXPECT_EQ(harness::cell_chars(c.row, c.col, c.col + int(c.cells.size()) - 1), c.cells);
        // Colour 2 is 88h on the PS/55 and 0Ah on the others. A case that starts with a blank
        // wrote no cell, so it has no attribute to check.
        if (c.cells[0] != ' ') { EXPECT_EQ(harness::cell_attr(c.col, c.row), c.display == 1 ? 0x88 : 0x0A); }
        EXPECT_EQ(cursor(), std::make_pair(c.end_col, c.end_row));
    }
}

TEST(ConsolePutString, ReturnsLengthAndWrapsOnEveryKind) {
    for (int display : {0, 1, 2}) {
        SCOPED_TRACE(display);
        boot(display);
        console::goto_xy(78, 2);
        // The result counts bytes, not characters: 3 + 2 + 1 = 6. From column 78 "abc" fills the
        // row, and the rest wraps to columns 1 to 3 of row 3.
        EXPECT_EQ(console::put_string("abc\x8A\xBF" "d"), 6);
        EXPECT_EQ(harness::cell_chars(2, 78, 80), "abc");
        EXPECT_EQ(harness::cell_chars(3, 1, 3), "\x8A\xBF" "d");
        EXPECT_EQ(cursor(), std::make_pair(4, 3));
        // The displayed cursor was put there too.
        auto& front = machine::terminal::headless_frontend();
        // The front end counts from 1 as the console does, unlike the BIOS cursor.
        EXPECT_EQ(front.cursor_column, 4);
        EXPECT_EQ(front.cursor_row, 3);
    }
}

TEST(ConsolePutString, ScreenPrintfFormats) {
    boot(2);
    console::goto_xy(1, 5);
    // The fields and bars add up to 4 + 1 + 3 + 1 + 1 + 1 + 2 = 13; the 2 before "xyz" is the
    // precision that cuts it to "xy".
    EXPECT_EQ(console::screen_printf("%-4s|%3d|%c|%.*s", "ab", 7, 'z', 2, "xyz"), 13);
    EXPECT_EQ(harness::cell_chars(5, 1, 13), "ab  |  7|z|xy");
}

TEST(ConsoleCursor, GotoAndGetAreOneBasedOnTheBiosCursor) {
    boot(0);
    console::goto_xy(7, 9);
    uint8_t row, col;
    uint16_t shape;
    ibm::int10_get_cursor(0, &row, &col, &shape);
    EXPECT_EQ(row, 8);
    EXPECT_EQ(col, 6);
    EXPECT_EQ(cursor(), std::make_pair(7, 9));
}

TEST(ConsoleCursor, FirstHideKeepsTheShapeForEveryShow) {
    boot(2);
    ibm::int10_set_cursor_shape(0x0B0C);
    console::set_cursor_visible(0);
    // Bit 5 of the start line, the high byte, turns the cursor off.
    EXPECT_EQ(ibm::testing::cursor_shape(), 0x2000);
    EXPECT_FALSE(machine::terminal::headless_frontend().cursor_visible);
    ibm::int10_set_cursor_shape(0x0001);  // someone else changes it meanwhile
    // This second hide must not take 0001h as the shape to bring back: the show returns to 0B0Ch,
    // kept by the first hide.
    console::set_cursor_visible(0);
    console::set_cursor_visible(1);
    EXPECT_EQ(ibm::testing::cursor_shape(), 0x0B0C);
    EXPECT_TRUE(machine::terminal::headless_frontend().cursor_visible);
}

TEST(ConsoleKeys, PollPressedAndRead) {
    boot(0);
    harness::on_idle([] {});
    EXPECT_EQ(console::key_poll(), 0);
    harness::push_keys({0x4800, 0x011B});
    // key_pressed only looks, so asking twice gives the same key; key_read and key_poll take it
    // out of the buffer. The high byte is the scan code, the low byte the character.
    EXPECT_EQ(console::key_pressed(), 0x4800);
    EXPECT_EQ(console::key_pressed(), 0x4800);
    EXPECT_EQ(console::key_read(), 0x4800);
    EXPECT_EQ(console::key_poll(), 0x011B);
    EXPECT_EQ(console::key_poll(), 0);
}

TEST(ConsoleKeys, ReadWaitsThroughIdleCalls) {
    boot(0);
    int calls = 0;
    harness::on_idle([&] {
        // The key arrives on the third idle call, and the read must return without making a
        // fourth.
        if (++calls == 3) harness::push_key(0x1C0D);
    });
    EXPECT_EQ(console::key_read(), 0x1C0D);
    EXPECT_EQ(calls, 3);
}

TEST(ConsoleKeys, ShiftTabAndShiftState) {
    boot(0);
    harness::on_idle([] {});
    KeyEvent shift_tab;
    shift_tab.key = Key::tab;
    shift_tab.ch = 9;
    shift_tab.shift = true;
    machine::terminal::headless_frontend().queued = {shift_tab};
    // Shift+Tab comes out as scan code 0Fh with no character, although the event carries 9.
    EXPECT_EQ(console::key_read(), 0x0F00);
    // The mask covers both Shift keys, 01h right and 02h left; a Shift known only from the key
    // event counts as the left one.
    EXPECT_EQ(console::shift_state() & 0x03, 0x02);
    console::key_poll();  // the next pass: Shift is up again
    EXPECT_EQ(console::shift_state() & 0x03, 0);
    harness::set_shift(true);
    EXPECT_EQ(console::shift_state() & 0x03, 0x02);
}

}  // namespace
