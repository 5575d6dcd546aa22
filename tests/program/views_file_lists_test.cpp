// The file lists: the paged pop-up (pages, indicator, paging keys, closing
// keys, the one-screen fallback without a name buffer, a drive that is not
// ready) and the resident panel. Every pop-up must leave the screen as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "build.hpp"
#include "console/console.hpp"
#include "core/drive_loading.hpp"
#include "core/lifecycle.hpp"
#include "dos/dos.hpp"
#include "machine/msdos/msdos.hpp"
#include "tests/program/views_test_helpers.hpp"
#include "tests/support/harness.hpp"
#include "tree/tree_table.hpp"
#include "views/file_lists.hpp"
#include "views/view_state.hpp"
#include "views/windows.hpp"

namespace {

using namespace views_test;
namespace msdos = machine::msdos;

constexpr uint16_t name_attribute() { return build::pc9801 ? 0x81 : 0x0A; }   // colour 2

// Drive C over a temporary directory, the screen filled and taken over,
// 20 tree rows (so 36 names a page).
struct ListFixture : testing::Test {
    harness::TempDir dir;
    Cells before;

    void SetUp() override {
        harness::MachineSetup setup;
        setup.rows = 24;
        setup.drives = {{'C', dir.path()}};
        harness::boot_machine(setup);
        fill_screen();
        core::console_open();
        tree::drive_state.current_drive = 2;
        dos::set_critical_handler(core::critical_error_handler);
        before = snapshot();
        ASSERT_EQ(views::view.visible_rows, 20);
    }

    // Files F000.TXT, F001.TXT, ... in `folder` (relative, "" for the root).
    void make_files(const std::string& folder, int count) {
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%03d.TXT", i);
            dir.write_file(folder.empty() ? name : folder + "/" + name, "x");
        }
    }

    // The names shown in the list area, slot by slot (two columns, then down).
    static std::vector<std::string> shown_names() {
        std::vector<std::string> names;
        for (int i = 0; i < 36; ++i) {
            int col = 37 + 14 * (i % 2), row = 5 + i / 2;
            std::string cell = harness::cell_chars(row, col, col + 12);
            cell.erase(cell.find_last_not_of(' ') + 1);
            if (!cell.empty()) names.push_back(cell);
        }
        return names;
    }

    static std::string indicator() { return harness::cell_chars(4, 58, 62); }
};

// Several looks at the pop-up, each followed by one key.
struct Look {
    std::string indicator;
    size_t names;
    uint16_t then_key;
};

void expect_pages(const std::vector<Look>& looks) {
    std::vector<std::function<void()>> steps;
    for (size_t n = 0; n < looks.size(); ++n) {
        steps.push_back([look = looks[n], n] {
            SCOPED_TRACE("look " + std::to_string(n));
            EXPECT_EQ(ListFixture::indicator(), look.indicator);
            EXPECT_EQ(ListFixture::shown_names().size(), look.names);
            harness::push_key(look.then_key);
        });
    }
    script(std::move(steps));
}

const uint16_t back_keys[] = {scan_key(build::scan_up), scan_key(build::scan_page_up), scan_key(build::scan_left)};
const uint16_t forward_keys[] = {scan_key(build::scan_right), scan_key(build::scan_down),
                                 scan_key(build::scan_page_down)};

TEST_F(ListFixture, EmptyDirectoryShowsPageOneOfOne) {
    dir.mkdir("EMPTY/SUB");
    expect_pages({{" 1/ 1", 0, forward_keys[0]}, {" 1/ 1", 0, char_key('q')}});
    views::file_list_popup("C:\\EMPTY");
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ListFixture, ExactlyOnePageAndOneMore) {
    make_files("ONE", 36);
    expect_pages({{" 1/ 1", 36, forward_keys[2]}, {" 1/ 1", 36, key_return}});
    views::file_list_popup("C:\\ONE");
    EXPECT_EQ(snapshot(), before);

    make_files("TWO", 37);
    script({[] {
                EXPECT_EQ(indicator(), " 1/ 2");
                EXPECT_EQ(shown_names().front(), "F000.TXT");
                EXPECT_EQ(harness::cell_chars(5, 51, 58), "F001.TXT");
                EXPECT_EQ(harness::cell_chars(22, 51, 58), "F035.TXT");
                EXPECT_EQ(harness::cell_attr(37, 5), name_attribute());
                EXPECT_EQ(harness::cell_attr(58, 4), name_attribute());
                harness::push_key(forward_keys[1]);
            },
            [] {
                EXPECT_EQ(indicator(), " 2/ 2");
                EXPECT_EQ(shown_names(), std::vector<std::string>{"F036.TXT"});
                EXPECT_EQ(harness::cell_chars(5, 37, 44), "F036.TXT");
                // The rest of the list area was blanked, the box left alone.
                EXPECT_EQ(harness::cell_chars(22, 36, 63), std::string(28, ' '));
                harness::push_key(back_keys[0]);
            },
            [] {
                EXPECT_EQ(indicator(), " 1/ 2");
                EXPECT_EQ(shown_names().size(), 36u);
                harness::push_key(key_escape);
            }});
    views::file_list_popup("C:\\TWO");
    EXPECT_EQ(snapshot(), before);
}

// 600 files: only the first 512 are read, 14 full pages and one of 8.
TEST_F(ListFixture, ManyFilesGiveFifteenPagesOfTheFirst512) {
    make_files("MANY", 600);
    std::vector<Look> looks = {{" 1/15", 36, back_keys[1]}, {" 1/15", 36, forward_keys[0]}};
    for (int page = 2; page <= 14; ++page) {
        char text[8];
        std::snprintf(text, sizeof text, "%2d/15", page);
        looks.push_back({text, 36, forward_keys[page % 3]});
    }
    looks.push_back({"15/15", 8, forward_keys[2]});
    looks.push_back({"15/15", 8, char_key('5')});
    expect_pages(looks);
    views::file_list_popup("C:\\MANY");
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ListFixture, EveryPagingKeyOfTheBuildMovesAndOthersDoNot) {
    make_files("", 80);   // three pages, in the root
    std::vector<uint16_t> ignored = build::pc9801 ? std::vector<uint16_t>{scan_key(0x38), scan_key(0x39)}
                                                  : std::vector<uint16_t>{scan_key(0x4A), scan_key(0x4C),
                                                                          scan_key(0x4E), scan_key(0x4F)};
    ignored.push_back(scan_key(0x01));
    std::vector<Look> looks;
    for (uint16_t key : forward_keys) {
        looks.push_back({" 1/ 3", 36, key});
        looks.push_back({" 2/ 3", 36, back_keys[0]});
    }
    for (uint16_t key : back_keys) {
        looks.push_back({" 1/ 3", 36, forward_keys[0]});
        looks.push_back({" 2/ 3", 36, key});
    }
    looks.push_back({" 1/ 3", 36, forward_keys[0]});
    for (uint16_t key : ignored) looks.push_back({" 2/ 3", 36, key});
    looks.push_back({" 2/ 3", 36, key_escape});
    expect_pages(looks);
    views::file_list_popup("C:\\");   // the root: no doubled backslash in the pattern
    EXPECT_EQ(snapshot(), before);
}

class ClosingKey : public ListFixture, public testing::WithParamInterface<uint16_t> {};

// One key with a character closes the list at once (a second wait would end the run).
TEST_P(ClosingKey, ClosesTheList) {
    make_files("", 80);
    harness::push_key(GetParam());
    views::file_list_popup("C:\\");
    EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Keys, ClosingKey,
                         testing::Values(key_return, key_escape, char_key('a'), char_key(' '),
                                         // keypad 8 and 2 with Num Lock: cursor scan codes, digits
                                         uint16_t(scan_key(build::scan_up) | '8'),
                                         uint16_t(scan_key(build::scan_down) | '2')));

TEST_F(ListFixture, ListsHiddenFilesButNoDirectories) {
    dir.write_file("MIX/PLAIN.TXT", "x");
    dir.write_file("MIX/.secret", "x");
    dir.mkdir("MIX/SUBDIR");
    dir.mkdir("MIX/.hidedir");
    script({[] {
        std::vector<std::string> names = shown_names();
        EXPECT_EQ(names, (std::vector<std::string>{"PLAIN.TXT", "SECRET~1"}));
        harness::push_key(key_escape);
    }});
    views::file_list_popup("C:\\MIX");
    EXPECT_EQ(snapshot(), before);
}

// A directory name whose last byte is 5Ch as the trail byte of a
// double-byte character (表 is 95h 5Ch) still gets its own backslash.
TEST_F(ListFixture, PathEndingInATrailByte5CIsNotARoot) {
    dir.write_file("表/INSIDE.TXT", "x");
    script({[] {
        EXPECT_EQ(shown_names(), std::vector<std::string>{"INSIDE.TXT"});
        harness::push_key(key_escape);
    }});
    views::file_list_popup("C:\\\x95\x5C");
}

// Without the name buffer: the first page only, no indicator, one key closes.
TEST_F(ListFixture, WithoutNameBufferShowsOneScreenWithoutPaging) {
    make_files("", 40);
    const console::BoxGlyphs& glyph = console::box_glyphs(console::console_text_profile());
    msdos::testing::set_memory_limit(msdos::testing::memory_in_use() + 120 * 20);
    script({[&] {
        EXPECT_EQ(shown_names().size(), 36u);
        EXPECT_EQ(harness::cell_chars(4, 58, 62), std::string(5, glyph.horizontal[0]));
        EXPECT_EQ(harness::cell_attr(37, 5), name_attribute());
        harness::push_key(forward_keys[0]);
    }});
    views::file_list_popup("C:\\");
    msdos::testing::set_memory_limit(SIZE_MAX);
    EXPECT_EQ(snapshot(), before);
}

// The drive is not ready while the list reads it: the dialog opens over the
// list's box and leaves it intact; abort gives an empty list, retry after the
// drive came back the names, in the list's own colour.
TEST_F(ListFixture, DriveNotReadyDuringTheSearch) {
    harness::TempDir gone;
    const std::string drive_d = gone.path("disk");
    harness::MachineSetup setup;
    setup.rows = 24;
    setup.drives = {{'C', dir.path()}, {'D', drive_d}};
    harness::boot_machine(setup);
    fill_screen();
    core::console_open();
    tree::drive_state.current_drive = 3;
    dos::set_critical_handler(core::critical_error_handler);
    const Cells start = snapshot();

    const console::BoxGlyphs& glyph = console::box_glyphs(console::console_text_profile());
    script({[&] { harness::push_key(char_key('A')); },
            [&] {
                EXPECT_EQ(indicator(), " 1/ 1");
                EXPECT_TRUE(shown_names().empty());
                // The dialog covered the list's left edge and put it back.
                EXPECT_EQ(harness::cell_char(35, 17), uint8_t(glyph.vertical[0]));
                harness::push_key(key_escape);
            }});
    views::file_list_popup("D:\\");
    EXPECT_EQ(snapshot(), start);

    script({[&] {
        gone.write_file("disk/BACK.TXT", "x");
        harness::push_key(char_key('R'));
    }});
    views::file_panel("D:\\");   // the panel itself waits for no key
    EXPECT_EQ(shown_names(), std::vector<std::string>{"BACK.TXT"});
    EXPECT_EQ(harness::cell_attr(37, 5), name_attribute());
}

TEST_F(ListFixture, PanelDrawsTheBoxAndTheFirstPageWithoutHeapOrKeys) {
    make_files("", 40);
    const size_t memory = msdos::testing::memory_in_use();
    views::file_panel("C:\\");   // a key wait would end the run
    EXPECT_EQ(msdos::testing::memory_in_use(), memory);

    const console::BoxGlyphs& glyph = console::box_glyphs(console::console_text_profile());
    EXPECT_EQ(harness::cell_char(35, 4), uint8_t(glyph.top_left[0]));
    EXPECT_EQ(harness::cell_char(64, 4), uint8_t(glyph.top_right[0]));
    EXPECT_EQ(harness::cell_char(35, 23), uint8_t(glyph.bottom_left[0]));
    EXPECT_EQ(harness::cell_char(64, 23), uint8_t(glyph.bottom_right[0]));
    EXPECT_EQ(harness::cell_chars(4, 58, 62), std::string(5, glyph.horizontal[0]));   // no indicator
    std::vector<std::string> names = shown_names();
    ASSERT_EQ(names.size(), 36u);   // the first page; nothing says more exist
    EXPECT_EQ(names.front(), "F000.TXT");
    EXPECT_EQ(names.back(), "F035.TXT");
    EXPECT_EQ(harness::cell_attr(51, 22), name_attribute());
    // Outside the panel the screen is untouched.
    const Cells now = snapshot();
    const int columns = harness::screen_columns();
    for (int row = 1; row <= harness::screen_rows(); ++row)
        for (int col = 1; col <= columns; ++col)
            if (col < 35 || col > 64 || row < 4 || row > 23) {
                ASSERT_EQ(now[(row - 1) * columns + col - 1], before[(row - 1) * columns + col - 1])
                    << "column " << col << " row " << row;
            }

    // Drawn again over fewer names, the panel blanks what was there.
    dir.mkdir("FEW");
    dir.write_file("FEW/ONLY.TXT", "x");
    views::file_panel("C:\\FEW");
    EXPECT_EQ(shown_names(), std::vector<std::string>{"ONLY.TXT"});
}

}  // namespace
