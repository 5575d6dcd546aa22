// The IBM PS/55 console's screen buffer: display detection and text
// profile, attribute values per display, the rectangle test, and save,
// restore, clear and scroll on the text buffer of each display kind (on
// DOS/V through the virtual buffer and push_cells to the real screen).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/console.hpp"
#include "machine/ibm/ibm.hpp"
#include "machine/msdos/msdos.hpp"
#include "tests/support/harness.hpp"

namespace {

namespace ibm = machine::ibm;

// In these tests display 0 is DOS/V, 1 the PS/55 and 2 a plain colour display. Each call boots the
// machine again, so the geometry is to be read after it.
void boot(int display, bool japanese = true, int cols = 80, int rows = 24) {
    harness::MachineSetup setup;
    setup.display = display;
    setup.japanese = japanese;
    setup.columns = cols;
    setup.rows = rows;
    harness::boot_machine(setup);
}

// Gives every cell of the text buffer its own character and attribute.
void fill_pattern() {
    const console::ScreenGeometry& g = console::geometry();
    for (int row = 1; row <= g.last_row; ++row) {
        for (int col = 1; col <= g.last_column; ++col) {
            console::goto_xy(uint16_t(col), uint16_t(row));
            // The low three bits run along the diagonals and odd columns add 10h, so side by side
            // cells differ: row 1 column 1 gets code 12h, column 2 gets 03h.
            console::set_color(uint16_t(((row + col) % 8) | (col % 2 ? 0x10 : 0)));
            // The character runs from '!' to 'z' and is never a blank or a double-byte lead, so
            // one cell is one character and a cleared cell can be told from a filled one. Row 1
            // column 1 gives 33 + 8 = 41, a ')'.
            console::put_char(uint8_t('!' + (row * 7 + col) % 90));
        }
    }
}

// The displayed cells of rows 1 .. last_row.
std::vector<uint16_t> screen_cells() {
    // One word per cell, character in the low byte and attribute in the high, row after row. A
    // cell lies at (row - 1) * last_column + col - 1, so column 3 of row 2 is index 82 on an
    // 80-column screen.
    std::vector<uint16_t> out;
    const console::ScreenGeometry& g = console::geometry();
    for (int row = 1; row <= g.last_row; ++row)
        for (int col = 1; col <= g.last_column; ++col)
            out.push_back(uint16_t(harness::cell_char(col, row) | harness::cell_attr(col, row) << 8));
    return out;
}

TEST(ConsoleDetection, DisplayKindAndTextProfile) {
    struct Case {
        int display;
        bool japanese;
        console::DisplayKind kind;
        console::TextProfile profile;
    } cases[] = {
        {0, true, console::DisplayKind::dosv, 0},  {0, false, console::DisplayKind::dosv, 1},
        {1, true, console::DisplayKind::ps55, 0},  {1, false, console::DisplayKind::ps55, 1},
        {2, true, console::DisplayKind::color, 2},  // INT 15h unsupported, INT 7Dh offset 0
        {2, false, console::DisplayKind::color, 1},  // empty lead table: English whatever the kind
    };
    for (const Case& c : cases) {
        // The trace number reads as display, then language: 21 is display 2 in Japanese.
        SCOPED_TRACE(c.display * 10 + c.japanese);
        boot(c.display, c.japanese);
        EXPECT_EQ(console::detect_display_kind(), c.kind);
        // The profile detected now and the one the console reports must agree.
        EXPECT_EQ(console::detect_text_profile(), c.profile);
        EXPECT_EQ(console::console_text_profile(), c.profile);
    }
}

// Display 2 leaves INT 15h unsupported, so the offset of the INT 7Dh vector decides. The second
// answer is asked without a reboot, so detection has to look at the vector on each call.
TEST(ConsoleDetection, UnsupportedQueryWithPs55VectorIsPs55) {
    boot(2);
    machine::msdos::set_vector(0x7D, 0xE0000010);  // a handler at a non-zero offset
    EXPECT_EQ(console::detect_display_kind(), console::DisplayKind::ps55);
    machine::msdos::set_vector(0x7D, 0xE0000000);  // only the offset counts
    EXPECT_EQ(console::detect_display_kind(), console::DisplayKind::color);
}

TEST(ConsoleGeometry, DosVFollowsBiosKindsOneAndTwoUse24Rows) {
    boot(0, true, 132, 43);
    EXPECT_EQ(console::geometry().last_column, 132);
    EXPECT_EQ(console::geometry().last_row, 43);
    EXPECT_EQ(console::bios_rows_minus_1(), 42);
    // The PS/55 keeps 80 by 24 although 132 by 43 was asked for. Its BIOS value is 24, not 23:
    // that stands for 25 rows, one more than the console's last_row.
    boot(1, true, 132, 43);
    EXPECT_EQ(console::geometry().last_column, 80);
    EXPECT_EQ(console::geometry().last_row, 24);
    EXPECT_EQ(console::bios_rows_minus_1(), 24);
}

TEST(ConsoleColor, AttributePerDisplayAndProfile) {
    struct Column {
        int display;
        bool japanese;
    } columns[] = {{0, true}, {0, false}, {2, true}, {1, true}};
    struct Case {
        // On the first three columns, codes from 10h move the colour into the high half: 5 gives
        // 0Bh, and 15h gives B0h in DOS/V profile 0 but 30h, with bit 7 clear, in the other two.
        // On the PS/55 they add 04h instead: 08h becomes 0Ch.
        console::ColorCode code;
        uint8_t attribute[4];  // DOS/V profile 0, DOS/V profile 1, plain display, PS/55
    } cases[] = {
        {2, {0x0A, 0x0A, 0x0A, 0x88}},    {5, {0x0B, 0x0B, 0x0B, 0x08}},
        {6, {0x0E, 0x0E, 0x0E, 0x80}},    {7, {0x0F, 0x0F, 0x0F, 0x00}},
        {0, {0x08, 0x08, 0x08, 0xC8}},    {3, {0x0C, 0x0C, 0x0C, 0xC0}},
        {0x15, {0xB0, 0x30, 0x30, 0x0C}}, {0x16, {0xE0, 0x60, 0x60, 0x84}},
        {0x17, {0xF0, 0x70, 0x70, 0x04}},
    };
    // The index k picks both the machine to boot and the attribute to expect, so columns and
    // attribute must stay in the same order.
    for (int k = 0; k < 4; ++k) {
        boot(columns[k].display, columns[k].japanese);
        for (const Case& c : cases) {
            SCOPED_TRACE(k * 1000 + c.code);
            console::set_color(c.code);
            console::goto_xy(1, 1);
            console::put_char('x');
            EXPECT_EQ(harness::cell_attr(1, 1), c.attribute[k]);
        }
    }
}

TEST(ConsoleRect, RefusedRectanglesChangeNothing) {
    struct Case {
        // Coordinates are 1-based and inclusive, and signed so that negative ones can be tried. A
        // result of 1 means refused, 0 done; a single cell in the last corner is still accepted.
        int16_t left, top, right, bottom;
        int result;
    } cases[] = {
        {5, 1, 4, 1, 1},    {1, 5, 1, 4, 1},   {1, 1, 81, 1, 1},  {1, 1, 80, 25, 1},
        {0, 1, 10, 1, 1},   {1, 0, 10, 1, 1},  {-3, 1, 10, 1, 1}, {1, -1, 10, -1, 1},
        {1, 1, 80, 24, 0},  {80, 24, 80, 24, 0},
    };
    for (int display : {0, 2}) {
        boot(display);
        fill_pattern();
        // The largest accepted rectangle needs 80 * 24 * 2 = 3840 bytes and this holds 8000,
        // leaving room for a refused one that is saved after all, which the comparison then shows.
        std::vector<uint8_t> image(4 * 80 * 25, 0xAA);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.left * 1000 + c.top * 100 + c.right);
            std::vector<uint8_t> before_image = image;
            EXPECT_EQ(console::save_rect(c.left, c.top, c.right, c.bottom, image.data()), c.result);
            // Accepted rectangles are only saved: the calls below all expect a refusal.
            if (c.result == 0) continue;
            EXPECT_EQ(image, before_image);
            std::vector<uint16_t> before = screen_cells();
            EXPECT_EQ(console::restore_rect(c.left, c.top, c.right, c.bottom, image.data()), 1);
            EXPECT_EQ(console::clear_rect(c.left, c.top, c.right, c.bottom), 1);
            // The destination corner 1,1 is valid in itself, so the refusal has to come from the
            // rectangle.
            EXPECT_EQ(console::scroll_rect(c.left, c.top, c.right, c.bottom, 1, 1), 1);
            EXPECT_EQ(screen_cells(), before);
        }
    }
}

TEST(ConsoleRect, SaveLayoutAndRestoreRoundTrip) {
    for (int display : {0, 1, 2}) {
        SCOPED_TRACE(display);
        boot(display);
        fill_pattern();
        std::vector<uint16_t> original = screen_cells();
        std::vector<uint8_t> image(4 * 65 * 24);
        // Three columns by two rows take 12 bytes. A row is 6 bytes long, so image[6] starts row 3
        // and image[11] is the attribute of the last cell.
        ASSERT_EQ(console::save_rect(3, 2, 5, 3, image.data()), 0);
        // Character byte then attribute byte, row by row from the left.
        EXPECT_EQ(image[0], harness::cell_char(3, 2));
        EXPECT_EQ(image[1], harness::cell_attr(3, 2));
        EXPECT_EQ(image[6], harness::cell_char(3, 3));
        EXPECT_EQ(image[11], harness::cell_attr(5, 3));
        ASSERT_EQ(console::save_rect(1, 1, 65, 24, image.data()), 0);
        // With the whole screen blanked first, what is found in columns 1 to 65 can only have come
        // from the image. Columns 66 to 80 were not saved and must stay blank with attribute 0,
        // the word 0020h.
        console::clear_rect(1, 1, 80, 24);
        ASSERT_EQ(console::restore_rect(1, 1, 65, 24, image.data()), 0);
        std::vector<uint16_t> now = screen_cells();
        for (int row = 0; row < 24; ++row)
            for (int col = 0; col < 80; ++col) {
                uint16_t want = col < 65 ? original[row * 80 + col] : 0x0020;
                ASSERT_EQ(now[row * 80 + col], want) << "column " << col + 1 << " row " << row + 1;
            }
    }
}

TEST(ConsoleRect, ClearUsesAttributeZero) {
    for (int display : {0, 1, 2}) {
        SCOPED_TRACE(display);
        boot(display);
        fill_pattern();
        // Code 15h has a non-zero attribute on all three displays, so a clear that used the
        // current colour would fail below.
        console::set_color(0x15);
        ASSERT_EQ(console::clear_rect(2, 3, 4, 5), 0);
        for (int row = 3; row <= 5; ++row)
            for (int col = 2; col <= 4; ++col) {
                EXPECT_EQ(harness::cell_char(col, row), 0x20);
                EXPECT_EQ(harness::cell_attr(col, row), 0x00);
            }
        // The cell just right of the rectangle must survive, and the pattern holds no blanks.
        EXPECT_NE(harness::cell_char(5, 3), 0x20);
    }
}

// A move done right: the destination holds the source as it was before.
TEST(ConsoleRect, ScrollInAllDirectionsWithOverlap) {
    struct Case {
        int16_t left, top, right, bottom, dest_left, dest_top;
    } cases[] = {
        {2, 4, 64, 22, 2, 5},   // one row down, as the browse loop does
        {2, 5, 64, 23, 2, 4},   // and back up
        {3, 2, 20, 10, 3, 1},   // up
        {3, 2, 20, 10, 3, 7},   // down by less than the height
        {10, 5, 30, 8, 4, 5},   // left, overlapping
        {10, 5, 30, 8, 15, 5},  // right, overlapping
        {10, 5, 30, 8, 12, 9},  // down and right
        {10, 5, 30, 8, 8, 2},   // up and left
        {10, 5, 30, 8, 10, 5},  // onto itself
        {1, 1, 80, 23, 1, 2},   // the whole width, ending on the last row
    };
    for (int display : {0, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(display * 1000 + c.left * 10 + c.dest_left);
            // Booting again for each case gives every move an untouched pattern to start from.
            boot(display);
            fill_pattern();
            std::vector<uint16_t> before = screen_cells();
            ASSERT_EQ(console::scroll_rect(c.left, c.top, c.right, c.bottom, c.dest_left, c.dest_top), 0);
            // The expected screen is built from a second copy, so overlap cannot disturb it. In
            // the first case column 2 of row 4, index 241, lands at 321. Source cells the
            // destination does not cover keep their contents: a scroll blanks nothing.
            std::vector<uint16_t> want = before;
            for (int row = c.top; row <= c.bottom; ++row)
                for (int col = c.left; col <= c.right; ++col)
                    want[(row - c.top + c.dest_top - 1) * 80 + (col - c.left + c.dest_left - 1)] =
                        before[(row - 1) * 80 + col - 1];
            EXPECT_EQ(screen_cells(), want);
        }
    }
}

TEST(ConsoleRect, ScrollRefusesDestinationOffTheScreen) {
    // The rectangle is 10 by 5, so 71 and 20 are the last corner positions that fit: from column
    // 72 it would reach 81, from row 21 it would reach 25.
    struct Case {
        int16_t dest_left, dest_top;
    } cases[] = {{0, 5}, {5, 0}, {81, 5}, {5, 25}, {72, 5}, {5, 21}};
    boot(2);
    fill_pattern();
    std::vector<uint16_t> before = screen_cells();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dest_left * 100 + c.dest_top);
        EXPECT_EQ(console::scroll_rect(1, 1, 10, 5, c.dest_left, c.dest_top), 1);
    }
    EXPECT_EQ(screen_cells(), before);
}

TEST(ConsoleRect, DosVShowsRectangleRowsThroughPushCells) {
    // A screen wider than 80 columns shows that the buffer's row length follows the display, and
    // the rectangle ends in its last corner.
    boot(0, true, 100, 30);
    uint16_t segment = ibm::dosv_buffer_segment;
    std::vector<uint8_t> image(2 * 3 * 2);
    for (size_t i = 0; i < image.size(); i += 2) {
        image[i] = uint8_t('a' + i / 2);
        image[i + 1] = 0x1F;
    }
    ASSERT_EQ(console::restore_rect(98, 29, 100, 30, image.data()), 0);
    EXPECT_EQ(harness::cell_chars(29, 98, 100), "abc");
    EXPECT_EQ(harness::cell_chars(30, 98, 100), "def");
    // Cells written into the virtual buffer alone are not shown.
    ibm::far_ptr(segment, 0)[0] = 'Z';
    EXPECT_EQ(harness::cell_char(1, 1), ' ');
    // A count of 1 from offset 0 is enough to show the first cell.
    console::push_cells(segment, 0, 1);
    EXPECT_EQ(harness::cell_char(1, 1), 'Z');
}

}  // namespace
