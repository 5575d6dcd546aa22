// The PC-9801 machine: key codes of the PC keys standing for its own keys,
// SHIFT with a shifted key, the CRT mode and the displayed cursor.
#include <gtest/gtest.h>

#include "machine/msdos/msdos.hpp"
#include "machine/pc98/pc98.hpp"
#include "machine/terminal/headless_frontend.hpp"

namespace {

using machine::terminal::Key;
using machine::terminal::KeyEvent;
namespace pc98 = machine::pc98;

// Installed as the idle hook by tests that call int28_idle themselves, so that idling adds no keys
// or screen changes of its own.
void noop() {}

machine::terminal::HeadlessFrontend& boot() {
    auto& front = machine::terminal::headless_frontend();
    // The front end is one shared object, so this assignment drops the keys and counters an
    // earlier test left. The keys_waiting hook has to be set after it, or the assignment would
    // overwrite it.
    front = machine::terminal::HeadlessFrontend{};
    front.family_keys_waiting = pc98::testing::keys_waiting;
    machine::msdos::Config config;
    config.japanese = true;
    config.test_mode = true;
    machine::msdos::boot(config);
    pc98::boot();
    return front;
}

KeyEvent k(Key key, char32_t ch = 0, bool shift = false) {
    KeyEvent e;
    e.key = key;
    e.ch = ch;
    e.shift = shift;
    return e;
}

TEST(Pc98Boot, BlankScreenIn80x25) {
    auto& front = boot();
    EXPECT_EQ(front.columns(), 80);
    EXPECT_EQ(front.rows(), 25);
    // Cell 1999 is the last of the 80 x 25 = 2000 cells.
    EXPECT_EQ(pc98::character_plane()[1999], 0x0020);
    EXPECT_EQ(pc98::attribute_plane()[0], 0x00E1);
    EXPECT_EQ(pc98::int18_get_crt_mode(), 0);
}

// MS-DOS on the PC-9801 is the Japanese one whatever the host locale: its
// messages after the screen is given back are code page 932.
TEST(Pc98Boot, DosIsJapaneseInAnyLocale) {
    machine::terminal::headless_frontend() = machine::terminal::HeadlessFrontend{};
    machine::msdos::Config config;
    config.japanese = false;
    config.test_mode = true;
    machine::msdos::boot(config);
    // Shows that the table is still empty after the DOS boot, so the 81h to 9Fh range below can
    // only come from pc98::boot.
    ASSERT_EQ(machine::msdos::dbcs_lead_table()[0], 0);
    pc98::boot();
    EXPECT_EQ(machine::msdos::dbcs_lead_table()[0], 0x81);
    EXPECT_EQ(machine::msdos::dbcs_lead_table()[1], 0x9F);
}

TEST(Pc98Keys, KeyCodes) {
    boot();
    struct Case {
        KeyEvent key;
        uint16_t code;
    } cases[] = {
        {k(Key::page_down), 0x3600}, {k(Key::page_up), 0x3700}, {k(Key::insert), 0x3800},
        {k(Key::del), 0x3900},       {k(Key::up), 0x3A00},      {k(Key::left), 0x3B00},
        {k(Key::right), 0x3C00},     {k(Key::down), 0x3D00},    {k(Key::home), 0x3E00},
        {k(Key::end), 0x3F00},       {k(Key::escape), 0x001B},  {k(Key::enter, 13), 0x1C0D},
        {k(Key::backspace), 0x0E08}, {k(Key::tab, 9), 0x0F09},  {k(Key::tab, 9, true), 0x0F09},
        {k(Key::character, ' '), 0x3420}, {k(Key::character, 'a'), 0x1D61},
        {k(Key::character, 'Q', true), 0x1051}, {k(Key::character, '-'), 0x0B2D},
        {k(Key::character, U'\uFF71'), 0x00B1},
    };
    // The low byte is the character where there is one: 'a' gives 1D61h, with 61h at the bottom,
    // while page_down gives 3600h. U+FF71 becomes the one-byte code B1h under a zero high byte.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(pc98::key_code_for(c.key), c.code);
    }
}

TEST(Pc98Keys, ShiftTabIsTabWithShiftHeld) {
    auto& front = boot();
    front.idle_hook = noop;
    // Both tabs read as 0F09h, so only bit 0 of the shift flags, checked after each read, tells
    // them apart. The second read must find the bit cleared again.
    front.queued = {k(Key::tab, 9, true), k(Key::tab, 9)};
    pc98::int28_idle();
    EXPECT_EQ(pc98::int18_read_key(), 0x0F09);
    EXPECT_EQ(pc98::int18_shift_flags() & 0x01, 0x01);
    pc98::int28_idle();
    EXPECT_EQ(pc98::int18_read_key(), 0x0F09);
    EXPECT_EQ(pc98::int18_shift_flags() & 0x01, 0x00);
    pc98::testing::set_shift_flags(0x01);
    EXPECT_EQ(pc98::int18_shift_flags(), 0x01);
}

TEST(Pc98Crt, ModeAndCursor) {
    auto& front = boot();
    // Boot already leaves mode 0, so a different value is planted first to make the change back to
    // 0 visible.
    pc98::testing::set_crt_mode_value(0x81);
    EXPECT_EQ(pc98::int18_get_crt_mode(), 0x81);
    pc98::int18_set_crt_mode(0);
    EXPECT_EQ(pc98::int18_get_crt_mode(), 0);
    // The address counts bytes, two per cell, from zero: row 3, column 9 is 2 * 249 = 498. The
    // front end counts from one and so reports column 10, row 4. Setting the address alone does
    // not show the cursor.
    pc98::int18_set_cursor_address(2 * (3 * 80 + 9));
    EXPECT_FALSE(front.cursor_visible);
    pc98::int18_show_cursor();
    EXPECT_TRUE(front.cursor_visible);
    EXPECT_EQ(front.cursor_column, 10);
    EXPECT_EQ(front.cursor_row, 4);
    pc98::int18_hide_cursor();
    EXPECT_FALSE(front.cursor_visible);
}

TEST(Pc98Idle, DirectTextMemoryWritesReachTheFrontEnd) {
    auto& front = boot();
    front.idle_hook = noop;
    // Brings the front end up to date first, so that the count taken next grows only for the write
    // below.
    pc98::int28_idle();
    int before = front.changes;
    // Stores into text memory without any call that could report the change; the next idle has to
    // find it.
    pc98::far_ptr(pc98::text_segment, 0)[0] = 'A';
    pc98::int28_idle();
    EXPECT_GT(front.changes, before);
    before = front.changes;
    pc98::int28_idle();  // nothing new
    EXPECT_EQ(front.changes, before);
}

}  // namespace
