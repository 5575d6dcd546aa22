// The main screen on the headless machine of each build, for every text
// profile of the build: frame rows byte for byte, banner, path line,
// counter, attribute-mask display, tree rows and the cursor bar's colours;
// then the window placement and the cursor jumps with what they redraw.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "build.hpp"
#include "console/console.hpp"
#include "core/drive_loading.hpp"
#include "core/lifecycle.hpp"
#include "tests/support/harness.hpp"
#include "tree/scanner.hpp"
#include "tree/tree_file.hpp"
#include "tree/tree_table.hpp"
#include "views/tree_view.hpp"
#include "views/view_state.hpp"

namespace {

constexpr uint8_t L = tree::last_child_bit;

struct Profile {
    int display;      // IBM display kind
    bool japanese;
    int text_profile; // what console_open should pick
};

void PrintTo(const Profile& p, std::ostream* out) {
    *out << "display " << p.display << (p.japanese ? " japanese" : " english");
}

std::vector<Profile> profiles() {
    if constexpr (build::pc9801) return {{0, true, 0}};
    else return {{0, true, 0}, {0, false, 1}, {2, true, 2}};
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The attribute a colour code gives, written at a cell outside the window.
uint16_t attribute_of(console::ColorCode code) {
    console::set_color(code);
    console::goto_xy(75, 24);
    console::put_string("x");
    return harness::cell_attr(75, 24);
}

// Boots a machine of `profile` on a 24-row screen (20 tree rows) with
// `dir` as C:, current directory `cwd`, and takes the screen over.
void boot_screen(const Profile& profile, const harness::TempDir& dir, const std::string& cwd = "") {
    harness::MachineSetup setup;
    setup.columns = 80;
    setup.rows = 24;
    setup.display = profile.display;
    setup.japanese = profile.japanese;
    setup.drives = {{'C', dir.path()}};
    setup.host_cwd = cwd.empty() ? dir.path() : dir.path(cwd);
    harness::boot_machine(setup);
    core::console_open();
    tree::drive_state.current_drive = 2;
}

// A table from names and level bytes in pre-order; parents from the levels.
void set_tree(const std::vector<std::pair<const char*, uint8_t>>& nodes) {
    tree::TreeTable& t = tree::tree_table;
    t = {};
    strcpy(t.nodes[0].name, "\\");
    int last_at_depth[128] = {};
    int i = 1;
    for (const auto& [name, level] : nodes) {
        strcpy(t.nodes[i].name, name);
        t.nodes[i].level = level;
        const int depth = level & tree::level_bits;
        t.nodes[i].parent = static_cast<uint16_t>(depth > 1 ? last_at_depth[depth - 1] : 0);
        last_at_depth[depth] = i;
        ++i;
    }
    t.last_index = static_cast<uint16_t>(i - 1);
    strcpy(t.current_path, "C:\\");
}

// The full drawing load_drive does after loading.
void draw_all(int target) {
    views::draw_frame();
    views::center_on(target);
    views::draw_tree_list();
    views::draw_path_line();
    views::draw_cursor_line(true);
}

class MainScreen : public ::testing::TestWithParam<Profile> {};

TEST_P(MainScreen, FrameTreeAndCursorBar) {
    harness::TempDir dir;
    dir.mkdir("dos");
    dir.mkdir("util/bin");
    boot_screen(GetParam(), dir, "util");
    ASSERT_EQ(console::console_text_profile(), GetParam().text_profile);
    ASSERT_EQ(views::view.visible_rows, 20);
    views::view.show_counter = true;
    views::view.show_attribute_mask = true;
    tree::attribute_mask = 0x21;
    core::load_drive(false);

    const console::FrameGlyphs& f = console::frame_glyphs(console::console_text_profile());
    const console::TreeGlyphs& g = console::tree_glyphs(console::console_text_profile());
    const std::string H = f.horizontal, V = f.vertical;
    const std::string banner = std::string("[ Branchwalk ]  Ver.1.05 / for ") +
                               (build::pc9801 ? "PC-9801 " : "IBM PS/55 ");
    EXPECT_EQ(harness::cell_chars(1, 1, 65),
              f.top_left + repeat(H, 4) + banner + repeat(H, 59 - int(banner.size())) + f.top_right);
    EXPECT_EQ(harness::cell_chars(2, 1, 65), V + "path=" + "C:\\UTIL" + std::string(51, ' ') + V);
    EXPECT_EQ(harness::cell_chars(3, 1, 65),
              std::string(f.left_junction) + "[R--A]" + repeat(H, 46) + "[   3/   4]" + f.right_junction);
    const std::string credit = "ZOLT directory tree navigator ";
    EXPECT_EQ(harness::cell_chars(24, 1, 65),
              f.bottom_left + repeat(H, 59 - int(credit.size())) + credit + repeat(H, 4) + f.bottom_right);

    const std::vector<std::string> rows = {
        "C:\\",
        g.branch + std::string("DOS"),
        g.last_child + std::string("UTIL"),
        std::string("   ") + g.last_child + "BIN",
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const int row = 4 + int(i);
        EXPECT_EQ(harness::cell_chars(row, 1, 65), V + rows[i] + std::string(63 - rows[i].size(), ' ') + V) << row;
    }
    for (int row = 8; row <= 23; ++row) EXPECT_EQ(harness::cell_chars(row, 2, 64), std::string(63, ' ')) << row;

    // The bar on the current directory in colour 5, the rows beside it in 7,
    // the frame and the label in 5, the path in 6.
    const uint16_t bar_current = attribute_of(5 | views::view.cursor_style);
    const uint16_t bar_other = attribute_of(6 | views::view.cursor_style);
    const uint16_t plain = attribute_of(7);
    const uint16_t frame = attribute_of(5);
    const uint16_t path = attribute_of(6);
    EXPECT_NE(bar_current, bar_other);
    for (int col : {2, 10, 64}) {
        EXPECT_EQ(harness::cell_attr(col, 6), bar_current) << col;
        EXPECT_EQ(harness::cell_attr(col, 5), plain) << col;
    }
    EXPECT_EQ(harness::cell_attr(1, 1), frame);
    EXPECT_EQ(harness::cell_attr(2, 2), frame);
    EXPECT_EQ(harness::cell_attr(7, 2), path);
    EXPECT_EQ(harness::cell_attr(54, 3), frame);
    if constexpr (build::pc9801) {
        EXPECT_EQ(bar_current, 0xA5);   // cyan, shown, reverse
    }

    // Off the current directory: the old row goes back to 7, the bar is 6.
    views::move_cursor_to(1);
    EXPECT_EQ(harness::cell_attr(10, 6), plain);
    EXPECT_EQ(harness::cell_attr(10, 5), bar_other);
    EXPECT_EQ(harness::cell_chars(2, 7, 64), "C:\\DOS" + std::string(52, ' '));
    EXPECT_EQ(harness::cell_chars(3, 54, 64), "[   2/   4]");
}

TEST_P(MainScreen, RootAloneAndPathCuts) {
    harness::TempDir dir;
    boot_screen(GetParam(), dir);
    views::view.show_counter = true;
    core::load_drive(false);
    EXPECT_EQ(harness::cell_chars(4, 2, 64), "C:\\" + std::string(60, ' '));
    EXPECT_EQ(harness::cell_chars(2, 7, 64), "C:\\     (ROOT DIRECTORY)" + std::string(34, ' '));
    EXPECT_EQ(harness::cell_chars(3, 54, 64), "[   1/   1]");

    // Paths around the 58 bytes of the path line: 54 bytes of four
    // 12-character names, then the last name.
    const std::string V = console::frame_glyphs(console::console_text_profile()).vertical;
    const std::string twelve = "ABCDEFGH.IJK";
    const std::string head = "C:\\" + twelve + "\\" + twelve + "\\" + twelve + "\\" + twelve + "\\";
    ASSERT_EQ(head.size(), 55u);
    struct Case {
        const char* what;
        const char* last_name;
        std::string shown;
    };
    const Case cases[] = {
        {"exactly 58 bytes", "XYZ", head + "XYZ"},
        {"cut after the 58th byte", "XYZW", head + "XYZ"},
        {"a lead byte at the cut shows as a blank", "AB\x8A\xBF", head + "AB "},
        {"a whole character at the cut stays", "B\x83\x83Z", head + "B\x83\x83"},
    };
    for (const Case& c : cases) {
        set_tree({{twelve.c_str(), 1 | L}, {twelve.c_str(), 2 | L}, {twelve.c_str(), 3 | L},
                  {twelve.c_str(), 4 | L}, {c.last_name, 5 | L}});
        draw_all(5);
        EXPECT_EQ(harness::cell_chars(2, 7, 64), c.shown) << c.what;
        EXPECT_EQ(harness::cell_chars(2, 65, 65), V) << c.what;
        EXPECT_EQ(harness::cell_chars(3, 54, 64), "[   6/   6]") << c.what;
    }
}

TEST_P(MainScreen, FilePanelWidthLeavesThePanelAlone) {
    harness::TempDir dir;
    boot_screen(GetParam(), dir);
    set_tree({{"VERYLONGNAME", 1}, {"B", 2}, {"C", 3}, {"D", 4}, {"E", 5}, {"F", 6}, {"G", 7}, {"LONGNAME.TXT", 8},
              {"I", 9}, {"J", 10 | L}, {"K", 1 | L}});
    views::view.file_panel_on = true;
    views::view.line_width = 33;
    views::draw_frame();
    for (int row = 4; row <= 15; ++row) {
        console::goto_xy(35, static_cast<uint16_t>(row));
        console::put_string("#");
    }
    views::center_on(10);
    views::draw_tree_list();
    views::draw_cursor_line(true);
    for (int row = 4; row <= 15; ++row) EXPECT_EQ(harness::cell_chars(row, 35, 35), "#") << row;
    // Level 8: 24 bytes of columns, then the name cut to 9; level 10: the
    // name padded to the row's end.
    EXPECT_EQ(harness::cell_chars(12, 26, 34), "LONGNAME.");
    EXPECT_EQ(harness::cell_chars(14, 32, 34), "J  ");
    EXPECT_EQ(harness::cell_attr(34, 14), attribute_of(6 | views::view.cursor_style));
}

INSTANTIATE_TEST_SUITE_P(Profiles, MainScreen, ::testing::ValuesIn(profiles()),
                         [](const auto& info) { return "profile" + std::to_string(info.param.text_profile); });

TEST(TreeView, CenterOn) {
    struct Case {
        int rows, last, target, top, cursor;
    };
    const Case cases[] = {
        {20, 0, 0, 0, 0},       // the root alone
        {20, 19, 15, 0, 15},    // exactly a window of nodes
        {20, 20, 20, 1, 19},    // 21 nodes: top 11 clamped to 1
        {20, 99, 50, 41, 9},
        {20, 99, 5, 0, 5},
        {20, 99, 99, 80, 19},
        {21, 99, 50, 40, 10},   // the eleventh row
    };
    for (const Case& c : cases) {
        views::view = {};
        views::view.visible_rows = static_cast<int16_t>(c.rows);
        tree::tree_table.last_index = static_cast<uint16_t>(c.last);
        views::center_on(c.target);
        EXPECT_EQ(views::view.top_index, c.top) << c.last << " " << c.target;
        EXPECT_EQ(views::view.cursor_row, c.cursor) << c.last << " " << c.target;
    }
    views::view = {};
    tree::tree_table = {};
}

class Jumps : public ::testing::Test {
protected:
    void SetUp() override {
        harness::TempDir dir;
        boot_screen(profiles().front(), dir);
        // \ , A (A1, A2), B (B1), C (C1, C2)
        set_tree({{"A", 1}, {"A1", 2}, {"A2", 2 | L}, {"B", 1}, {"B1", 2 | L}, {"C", 1 | L}, {"C1", 2},
                  {"C2", 2 | L}});
    }
    // Puts the cursor on `node`, then marks the path line so that a redraw shows.
    void start_at(int node) {
        draw_all(node);
        console::goto_xy(7, 2);
        console::put_string("####");
    }
    bool redrawn() { return harness::cell_chars(2, 7, 10) != "####"; }
};

TEST_F(Jumps, ToInitial) {
    set_tree({{"APPLE", 1}, {"BIN", 1}, {"CAT", 1}, {"BOX", 1}, {"DOG", 1 | L}});
    struct Case {
        int from;
        char key;
        int to;
    };
    const Case cases[] = {
        {0, 'B', 2},
        {2, 'B', 4},     // the next match after the cursor
        {3, 'A', 5},     // the only match is above: no wrap, the last node
        {5, 'A', 1},     // from the last node the search starts at the root
        {5, '\\', 0},    // the root's name
        {1, 'b', 5},     // no case conversion
        {5, 'Q', 5},
    };
    for (const Case& c : cases) {
        start_at(c.from);
        views::jump_to_initial(static_cast<uint8_t>(c.key));
        EXPECT_EQ(views::cursor_node(), c.to) << c.from << " " << c.key;
        EXPECT_TRUE(redrawn()) << c.from << " " << c.key;
    }
}

TEST_F(Jumps, ToSibling) {
    struct Case {
        const char* what;
        int from;
        bool backward;
        int to;   // -1: nothing happens
    };
    const Case cases[] = {
        {"forward to the next sibling", 1, false, 4},
        {"backward to the previous sibling", 4, true, 1},
        {"forward to a cousin", 3, false, 5},
        {"backward to a cousin", 7, true, 5},
        {"backward from the first child of the root", 1, true, -1},
        {"backward from a first child with nothing above", 2, true, -1},
        {"forward from the last of its depth with deeper nodes after", 6, false, -1},
        {"backward on the root finds the root", 0, true, 0},
        {"forward on the last node finds itself", 8, false, 8},
    };
    for (const Case& c : cases) {
        start_at(c.from);
        views::jump_to_sibling(c.backward ? build::scan_up : build::scan_down);
        if (c.to < 0) {
            EXPECT_EQ(views::cursor_node(), c.from) << c.what;
            EXPECT_FALSE(redrawn()) << c.what;
        } else {
            EXPECT_EQ(views::cursor_node(), c.to) << c.what;
            EXPECT_TRUE(redrawn()) << c.what;
        }
    }
}

TEST_F(Jumps, MoveRedrawsTheTreeOnlyWhenTheWindowMoves) {
    std::vector<std::pair<const char*, uint8_t>> many;
    static char names[60][8];
    for (int i = 0; i < 60; ++i) {
        snprintf(names[i], sizeof names[i], "N%02d", i);
        many.push_back({names[i], static_cast<uint8_t>(i == 59 ? 1 | L : 1)});
    }
    set_tree(many);
    start_at(3);
    // Mark a tree row away from both cursor rows.
    console::goto_xy(20, 12);
    console::put_string("#");
    views::move_cursor_to(5);   // the window stays: two rows and the path line
    EXPECT_EQ(harness::cell_chars(12, 20, 20), "#");
    EXPECT_EQ(views::view.top_index, 0);
    views::move_cursor_to(40);  // the window moves: the whole tree area
    EXPECT_EQ(harness::cell_chars(12, 20, 20), " ");
    EXPECT_EQ(views::view.top_index, 31);
    EXPECT_EQ(views::view.cursor_row, 9);
}

}  // namespace
