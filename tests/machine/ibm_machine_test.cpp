// The IBM PS/55 / DOS/V machine: boot per display kind, the video BIOS
// services the console relies on, the keyboard buffer fed by terminal keys,
// and the headless front end's end of a run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/ibm/ibm.hpp"
#include "machine/key_buffer.hpp"
#include "machine/msdos/msdos.hpp"
#include "machine/terminal/headless_frontend.hpp"

namespace {

using machine::ibm::DisplayKind;
using machine::terminal::Key;
using machine::terminal::KeyEvent;
namespace ibm = machine::ibm;

// Installed as the front end's idle_hook by tests that go idle with an empty key buffer: without a
// hook, the first such idle call ends the run by throwing KeysExhausted.
void noop() {}

// Resets the shared front end, then boots DOS and after it the IBM layer. The reference returned
// is to that one shared object, so a second boot in the same test also resets what an earlier
// reference sees. The size is given twice, to the front end and to the IBM configuration, and both
// must agree.
machine::terminal::HeadlessFrontend& boot(DisplayKind display, int cols = 80, int rows = 25,
                                          bool japanese = true) {
    auto& front = machine::terminal::headless_frontend();
    // Assigning a fresh object drops the queued keys, hooks and Shift state an earlier test left
    // behind. It has to come before the fields below, which it would otherwise wipe.
    front = machine::terminal::HeadlessFrontend{};
    front.size_columns = cols;
    front.size_rows = rows;
    front.family_keys_waiting = ibm::testing::keys_waiting;
    machine::msdos::Config config;
    config.japanese = japanese;
    config.test_mode = true;
    machine::msdos::boot(config);
    ibm::Config c;
    c.display = display;
    c.columns = cols;
    c.rows = rows;
    ibm::boot(c);
    return front;
}

// Puts the word together from two bytes, low byte first as the PC stores it, so the result does
// not depend on the host's byte order or on alignment.
uint16_t bda_word(uint16_t off) {
    const uint8_t* p = ibm::far_ptr(ibm::bios_data_segment, off);
    return uint16_t(p[0] | p[1] << 8);
}

// Each cell is two bytes, character then attribute, so the index is doubled to step over
// attributes: row 2, column 0 on an 80-column screen starts at byte 320. Nothing is
// bounds-checked, and a count that runs past the last column reads on into the next row.
std::string shown_chars(int row, int col, int count) {
    std::string s;
    const uint8_t* cells = ibm::displayed_cells();
    for (int i = 0; i < count; ++i) s += char(cells[(row * ibm::screen_columns() + col + i) * 2]);
    return s;
}

// DOS/V takes the terminal's size, held between 80 x 24 and 255 x 100, while the other displays
// stay at 80 x 25 whatever the terminal has. The largest DOS/V screen needs 255 * 100 * 2 = 51000
// bytes, below the 65536 of a segment.
TEST(IbmBoot, TextModeAndBiosDataPerDisplay) {
    struct Case {
        DisplayKind display;
        int term_cols, term_rows;
        int cols, rows;
    } cases[] = {
        {DisplayKind::dosv, 132, 43, 132, 43},
        {DisplayKind::dosv, 80, 24, 80, 24},
        {DisplayKind::dosv, 40, 10, 80, 24},     // never below 80 x 24
        {DisplayKind::dosv, 400, 300, 255, 100},  // one buffer segment holds it
        {DisplayKind::ps55, 132, 43, 80, 25},
        {DisplayKind::color, 132, 43, 80, 25},
    };
    for (const Case& c : cases) {
        // Display number times 1000 plus terminal width: the widths stay below 1000, so every case
        // gets its own trace value.
        SCOPED_TRACE(int(c.display) * 1000 + c.term_cols);
        auto& front = boot(c.display, c.term_cols, c.term_rows);
        EXPECT_EQ(bda_word(ibm::bda_columns), c.cols);
        // The BIOS data area keeps the row count less one, in a single byte: 24 stands for 25
        // rows.
        EXPECT_EQ(*ibm::far_ptr(ibm::bios_data_segment, ibm::bda_rows_minus_1), c.rows - 1);
        EXPECT_EQ(front.columns(), c.cols);
        EXPECT_EQ(front.rows(), c.rows);
        EXPECT_EQ(ibm::int10_get_mode(), 3);
    }
}

// The DOS screen starts blank in light grey on black: attribute 07h, which
// the PS/55 native display spells 00h (07h there would be reverse video).
TEST(IbmBoot, BlankScreenIsPlainTextOnEveryDisplay) {
    const struct {
        DisplayKind display;
        uint16_t segment;
        uint8_t attribute;
    } cases[] = {
        {DisplayKind::color, 0xB800, 0x07},
        {DisplayKind::ps55, 0xE000, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.display));
        auto& front = boot(c.display);
        // The last cell of the page, at byte 3998; finding it blank shows that the clearing
        // reached the end of the screen and not just its start.
        const uint8_t* last = ibm::far_ptr(c.segment, 2 * (80 * 25 - 1));
        EXPECT_EQ(last[0], ' ');
        EXPECT_EQ(last[1], c.attribute);
        EXPECT_EQ(front.rendered_row(24)[79].flags & machine::terminal::cell_reverse, 0);
    }
}

TEST(IbmBoot, BiosTypeQueryAndPs55Vector) {
    struct Case {
        DisplayKind display;
        uint8_t ah, bl;
        bool vector_offset_zero;
    } cases[] = {
        {DisplayKind::dosv, 0x00, 0x00, false},
        {DisplayKind::ps55, 0x00, 0x01, false},
        {DisplayKind::color, 0x86, 0xEE, true},  // BL left as it was
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.display));
        boot(c.display);
        // Both start at a value no BIOS answer here uses, so the color case can tell a BL left
        // alone from one that was written. AH 86h is the BIOS's reply for a function it does not
        // have.
        uint8_t ah = 0xEE, bl = 0xEE;
        ibm::int15_bios_type(&ah, &bl);
        EXPECT_EQ(ah, c.ah);
        EXPECT_EQ(bl, c.bl);
        // The low 16 bits of the vector are its offset. DOS/V is left out, so the false in its
        // table row is not checked.
        if (c.display != DisplayKind::dosv) {
            EXPECT_EQ((machine::msdos::get_vector(0x7D) & 0xFFFF) == 0, c.vector_offset_zero);
        }
    }
}

// The caller passes the address it would write to, B800:0000. DOS/V replaces the segment with that
// of its virtual buffer; the color display leaves both registers as they came, so a program can
// use the result either way.
TEST(IbmVideo, VideoBufferAddressOnlyWithDosV) {
    boot(DisplayKind::dosv);
    uint16_t es = 0xB800, di = 0;
    ibm::int10_get_video_buffer(&es, &di);
    EXPECT_EQ(es, ibm::dosv_buffer_segment);
    boot(DisplayKind::color);
    es = 0xB800;
    di = 0;
    ibm::int10_get_video_buffer(&es, &di);
    EXPECT_EQ(es, 0xB800);
    EXPECT_EQ(di, 0);
}

TEST(IbmVideo, DosVWriteStringActsOnControlCodes) {
    boot(DisplayKind::dosv);
    // The literal is split after \x07 because a hex escape takes every hex digit that follows, and
    // the c would become part of it.
    const uint8_t text[] = "ab\x07" "c\x08X\x0D" "Z\x0A" "q";
    // Starts at row 2, column 5: a and b fill columns 5 and 6, c goes to 7 and X replaces it, Z
    // lands in column 0, and the line feed moves to row 3, column 1 for q. With bit 0 of the first
    // argument set, the cursor ends after q, at row 3, column 2.
    ibm::int10_write_string(1, 0, 0x1E, text, sizeof text - 1, 2, 5);
    EXPECT_EQ(shown_chars(2, 0, 8), "Z    abX");  // BEL shows nothing, BS overwrote c, CR to column 0
    EXPECT_EQ(shown_chars(3, 0, 3), " q ");      // LF keeps the column
    EXPECT_EQ(ibm::displayed_cells()[(2 * 80 + 5) * 2 + 1], 0x1E);
    uint8_t row, col;
    uint16_t shape;
    ibm::int10_get_cursor(0, &row, &col, &shape);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(col, 2);
    // The virtual buffer holds the same cells as the screen.
    EXPECT_EQ(*ibm::far_ptr(ibm::dosv_buffer_segment, (3 * 80 + 1) * 2), 'q');
}

TEST(IbmVideo, WriteStringWrapsAndLeavesCursorWithoutBit0) {
    boot(DisplayKind::dosv);
    const uint8_t text[] = "\x8A\xBF" "end";
    // Five bytes from the last column of row 0: one fits there and four go on to row 1. The
    // double-byte pair is split at the edge rather than moved down whole.
    ibm::int10_write_string(0, 0, 0x07, text, 5, 0, 79);
    EXPECT_EQ(uint8_t(shown_chars(0, 79, 1)[0]), 0x8A);  // lead in the last column stays
    EXPECT_EQ(uint8_t(shown_chars(1, 0, 1)[0]), 0xBF);
    EXPECT_EQ(shown_chars(1, 1, 3), "end");
    uint8_t row, col;
    uint16_t shape;
    ibm::int10_get_cursor(0, &row, &col, &shape);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 0);
}

TEST(IbmVideo, LineFeedOnBottomRowScrollsTheScreen) {
    boot(DisplayKind::dosv);
    const uint8_t top[] = "top";
    const uint8_t bottom[] = "last\x0A";
    ibm::int10_write_string(0, 0, 0x07, top, 3, 1, 0);
    // The line feed on row 24 has no row below to go to, so everything moves up one: "top" from
    // row 1 to row 0, "last" from 24 to 23, and a blank row comes in at the bottom.
    ibm::int10_write_string(1, 0, 0x07, bottom, 5, 24, 0);
    EXPECT_EQ(shown_chars(0, 0, 3), "top");
    EXPECT_EQ(shown_chars(23, 0, 4), "last");
    EXPECT_EQ(shown_chars(24, 0, 4), "    ");
}

TEST(IbmVideo, UpdateDisplayCopiesOnlyTheNamedCells) {
    boot(DisplayKind::dosv);
    uint8_t* buffer = ibm::far_ptr(ibm::dosv_buffer_segment, 0);
    for (int i = 0; i < 10; ++i) buffer[2 * (80 + i)] = uint8_t('0' + i);
    EXPECT_EQ(shown_chars(1, 0, 10), "          ");
    // The offset is in bytes but the count is in cells: from byte 164, three cells show the digits
    // 2, 3 and 4. The other digits stay in the virtual buffer, unseen.
    ibm::int10_update_display(ibm::dosv_buffer_segment, 2 * (80 + 2), 3);
    EXPECT_EQ(shown_chars(1, 0, 10), "  234     ");
}

TEST(IbmVideo, CursorFollowsPositionAndShape) {
    auto& front = boot(DisplayKind::color);
    ibm::int10_set_cursor_position(0, 4, 9);
    EXPECT_TRUE(front.cursor_visible);
    // The BIOS counts rows and columns from 0 and the front end from 1, so row 4, column 9 becomes
    // row 5, column 10.
    EXPECT_EQ(front.cursor_column, 10);
    EXPECT_EQ(front.cursor_row, 5);
    ibm::int10_set_cursor_shape(0x2000);
    EXPECT_FALSE(front.cursor_visible);
    ibm::int10_set_cursor_shape(0x0607);
    EXPECT_TRUE(front.cursor_visible);
    ibm::int10_set_cursor_position(0, 0xFF, 0);  // off the screen: not shown
    EXPECT_FALSE(front.cursor_visible);
}

TEST(IbmVideo, WriteCharAttrRepeatsWithoutMovingCursor) {
    boot(DisplayKind::ps55);
    ibm::int10_set_cursor_position(0, 0, 78);
    // Three cells from column 78 cover 78 and 79 of row 0 and column 0 of row 1, which is cell 80.
    ibm::int10_write_char_attr(0, 'x', 0x88, 3);
    const uint8_t* mem = ibm::far_ptr(ibm::ps55_text_segment, 0);
    EXPECT_EQ(mem[78 * 2], 'x');
    EXPECT_EQ(mem[79 * 2 + 1], 0x88);
    EXPECT_EQ(mem[80 * 2], 'x');  // continues on the next row
    uint8_t row, col;
    uint16_t shape;
    ibm::int10_get_cursor(0, &row, &col, &shape);
    EXPECT_EQ(col, 78);
}

// A key code has the scan code in the high byte and the character in the low one: 'a' is 1E61h,
// scan 1Eh and character 61h. Ctrl+C gives 2E03h whether it comes as the control character 3 or as
// 'c' with the ctrl flag. The Japanese boot matters for the katakana case, whose byte is from code
// page 932.
TEST(IbmKeys, KeyCodes) {
    boot(DisplayKind::dosv, 80, 25, true);
    auto k = [](Key key, char32_t ch = 0, bool shift = false, bool ctrl = false) {
        KeyEvent e;
        e.key = key;
        e.ch = ch;
        e.shift = shift;
        e.ctrl = ctrl;
        return e;
    };
    // A key of the numeric keypad with Num Lock, where the terminal tells.
    auto pad = [&k](char32_t ch) {
        KeyEvent e = k(Key::character, ch);
        e.keypad = true;
        return e;
    };
    struct Case {
        KeyEvent key;
        uint16_t code;
    } cases[] = {
        {k(Key::up), 0x4800},         {k(Key::down), 0x5000},       {k(Key::left), 0x4B00},
        {k(Key::right), 0x4D00},      {k(Key::home), 0x4700},       {k(Key::end), 0x4F00},
        {k(Key::page_up), 0x4900},    {k(Key::page_down), 0x5100},  {k(Key::insert), 0x5200},
        {k(Key::del), 0x5300},        {k(Key::f1), 0x3B00},         {k(Key::f10), 0x4400},
        {k(Key::tab, 9, true), 0x0F00}, {k(Key::tab, 9), 0x0F09},   {k(Key::enter, 13), 0x1C0D},
        {k(Key::escape), 0x011B},     {k(Key::backspace), 0x0E08},  {k(Key::character, ' '), 0x3920},
        {k(Key::character, 'a'), 0x1E61}, {k(Key::character, 'A', true), 0x1E41},
        {k(Key::character, '1'), 0x0231}, {k(Key::character, '<', true), 0x333C},
        {k(Key::character, 3), 0x2E03},   {k(Key::character, 'c', false, true), 0x2E03},
        {k(Key::character, 0x7F), 0x0E08},
        {k(Key::character, U'\uFF71'), 0x00B1},  // half-width katakana: its byte, scan 0
        {k(Key::character, U'\u6F22'), 0x0000},  // a double-byte character: no key code
        // The keypad's digits carry its scan codes, so that 4 and 6 are Left
        // and Right to the drive dialog; the main row's 6 keeps its own.
        {pad('7'), 0x4737}, {pad('8'), 0x4838}, {pad('9'), 0x4939}, {pad('4'), 0x4B34},
        {pad('5'), 0x4C35}, {pad('6'), 0x4D36}, {pad('1'), 0x4F31}, {pad('2'), 0x5032},
        {pad('3'), 0x5133}, {pad('0'), 0x5230}, {pad('.'), 0x532E}, {pad('*'), 0x372A},
        {pad('-'), 0x4A2D}, {pad('+'), 0x4E2B}, {pad('/'), 0x352F}, {k(Key::character, '6'), 0x0736},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(ibm::key_code_for(c.key), c.code);
    }
}

// The DOS language chosen at boot decides the code page: é is byte 82h in 437, and it comes with
// scan code 0.
TEST(IbmKeys, EnglishDosGivesCodePage437Bytes) {
    boot(DisplayKind::dosv, 80, 25, false);
    KeyEvent e;
    e.key = Key::character;
    e.ch = U'\u00E9';  // é
    EXPECT_EQ(ibm::key_code_for(e), 0x0082);
}

TEST(IbmKeys, ShiftedKeyHoldsShiftUntilNextIdle) {
    auto& front = boot(DisplayKind::dosv);
    // The second pass of the loop goes idle with the buffer empty, which would end the run without
    // a hook.
    front.idle_hook = noop;
    KeyEvent enter;
    enter.key = Key::enter;
    enter.ch = 13;
    enter.shift = true;
    KeyEvent alt_enter = enter;
    alt_enter.shift = false;
    alt_enter.alt = true;
    front.queued = {enter, alt_enter};
    // One idle call moves both queued keys into the buffer. Alt+Enter stands for Shift+Enter, so
    // the two read alike below.
    ibm::int28_idle();
    ASSERT_EQ(ibm::testing::keys_waiting(), 2);
    for (int i = 0; i < 2; ++i) {
        // Shift must be up while a key merely waits. Reading the key raises it, and the idle call
        // at the end of each pass lowers it again, which the second pass sees here.
        EXPECT_EQ(ibm::int16_shift_flags() & 0x03, 0);
        EXPECT_EQ(ibm::int16_read_key(), 0x1C0D);
        EXPECT_EQ(ibm::int16_shift_flags(), 0x02);
        ibm::int28_idle();
    }
    EXPECT_EQ(ibm::int16_shift_flags(), 0x00);
}

TEST(IbmKeys, ShiftOverrideAndFrontEnd) {
    auto& front = boot(DisplayKind::dosv);
    front.shift = true;
    EXPECT_EQ(ibm::int16_shift_flags(), 0x02);
    // An override of 0 still counts as an override and hides the Shift the front end reports;
    // clearing it brings the front end's state back.
    ibm::testing::set_shift_flags(0);
    EXPECT_EQ(ibm::int16_shift_flags(), 0x00);
    ibm::testing::clear_shift_override();
    EXPECT_EQ(ibm::int16_shift_flags(), 0x02);
}

TEST(IbmKeys, ZeroCodesAreNotStored) {
    boot(DisplayKind::dosv);
    // Zero is what key_code_for gives for a key without a code, so it must not reach a program as
    // a keystroke.
    ibm::testing::push_key(0);
    uint16_t ax = 0;
    EXPECT_FALSE(ibm::int16_key_waiting(&ax));
    ibm::testing::push_key(0x011B);
    EXPECT_TRUE(ibm::int16_key_waiting(&ax));
    EXPECT_EQ(ax, 0x011B);
    EXPECT_EQ(ibm::testing::keys_waiting(), 1);  // AH=01h leaves it waiting
    EXPECT_EQ(ibm::int16_read_key(), 0x011B);
    EXPECT_EQ(ibm::testing::keys_waiting(), 0);
}

// Counts across calls and tests, so a test using the hook has to set it to 0 first.
int hook_calls = 0;
void hook_pushing_escape() {
    if (++hook_calls == 3) ibm::testing::push_key(0x011B);
}

TEST(IbmKeys, AFullBufferDropsFurtherKeys) {
    boot(DisplayKind::dosv);
    // The codes alternate between 1E61h for even i and 1E62h for odd, so the reads below can tell
    // that the oldest keys were kept and in which order.
    for (int i = 0; i < machine::KeyBuffer::capacity + 100; ++i) ibm::testing::push_key(uint16_t(0x1E61 + (i & 1)));
    EXPECT_EQ(ibm::testing::keys_waiting(), machine::KeyBuffer::capacity);
    EXPECT_EQ(ibm::int16_read_key(), 0x1E61);   // the first ones stay, in order
    EXPECT_EQ(ibm::int16_read_key(), 0x1E62);
    ibm::testing::push_key(0x011B);              // room again for one
    // Two keys were read and one was added, which leaves the buffer one short of full.
    EXPECT_EQ(ibm::testing::keys_waiting(), machine::KeyBuffer::capacity - 1);
}

TEST(IbmKeys, ReadKeyWaitsThroughIdleHooks) {
    auto& front = boot(DisplayKind::dosv);
    hook_calls = 0;
    ibm::testing::set_idle_hook(hook_pushing_escape);
    front.idle_hook = noop;
    // The buffer is empty, so the read keeps going idle: two calls of the hook bring nothing, the
    // third pushes Escape and the read returns it.
    EXPECT_EQ(ibm::int16_read_key(), 0x011B);
    EXPECT_EQ(hook_calls, 3);
}

TEST(HeadlessFrontend, EndsARunWhoseKeysRanOut) {
    auto& front = boot(DisplayKind::dosv);
    ibm::testing::push_key(0x011B);
    ibm::int28_idle();  // a key waits: no end
    EXPECT_EQ(ibm::int16_read_key(), 0x011B);
    // No key waits, none is queued and no hook is set, so nothing could bring another key and the
    // first idle call ends the run.
    EXPECT_THROW(ibm::int28_idle(), machine::terminal::KeysExhausted);
    front.idle_hook = noop;
    // With a hook set, the limit ends the run instead: four idle calls return and the fifth
    // throws.
    front.idle_limit = 5;
    for (int i = 0; i < 4; ++i) ibm::int28_idle();
    EXPECT_THROW(ibm::int28_idle(), machine::terminal::KeysExhausted);
}

// The front end draws the displayed cells, not the DOS/V virtual buffer, so a write to the buffer
// appears once int10_update_display has copied that cell.
TEST(HeadlessFrontend, RendersTheShownScreen) {
    auto& front = boot(DisplayKind::dosv);
    uint8_t* buffer = ibm::far_ptr(ibm::dosv_buffer_segment, 0);
    buffer[0] = 'Q';
    EXPECT_EQ(front.rendered_row(0)[0].ch, U' ');  // not pushed yet
    ibm::int10_update_display(ibm::dosv_buffer_segment, 0, 1);
    EXPECT_EQ(front.rendered_row(0)[0].ch, U'Q');
}

}  // namespace
