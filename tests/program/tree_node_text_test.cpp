// node_path and node_line over a small hand-built tree: the plain form the
// tree file lists and the tree view's display form (tree_line) with its
// clipping by the horizontal offset and the line width, including the
// double-byte tests at both cuts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "build.hpp"
#include "console/console.hpp"
#include "tests/support/harness.hpp"
#include "tree/node_text.hpp"
#include "tree/tree_table.hpp"
#include "views/tree_line.hpp"
#include "views/view_state.hpp"

namespace {

constexpr uint8_t L = tree::last_child_bit;

// Node indices of the fixture.
enum : int {
    root = 0, dos_dir = 1, util = 2, bin = 3, deep_x = 4, kanji = 5, small_ya = 6,
    chain_top = 7, chain_10 = 16, chain_11 = 17, chain_12 = 18,
};

// The root C:\ (node 0), then
// |-- DOS
// |-- UTIL
// |   `-- BIN            (last)
// |       `-- X          (last)
// |-- 漢字
// |-- Aャア              (a trail byte of ャ lies in the lead range)
// `-- ABC                (last), then a chain of single children down to level 12,
//                         the level-10 one named "AB漢"
void build_fixture() {
    harness::boot_machine();   // a Japanese DOS: text profile 0
    tree::tree_table = {};
    tree::drive_state = {};
    tree::drive_state.current_drive = 2;   // C
    views::view = {};
    struct Row {
        const char* name;
        uint8_t level;
        uint16_t parent;
    };
    const Row rows[] = {
        {"\\", 0, 0},
        {"DOS", 1, 0},
        {"UTIL", 1, 0},
        {"BIN", 2 | L, 2},
        {"X", 3 | L, 3},
        {"\x8A\xBF\x8E\x9A", 1, 0},
        {"A\x83\x83\x83\x41", 1, 0},
        {"ABC", 1 | L, 0},
    };
    int n = 0;
    for (const Row& r : rows) {
        tree::TreeNode& node = tree::tree_table.nodes[n++];
        strcpy(node.name, r.name);
        node.level = r.level;
        node.parent = r.parent;
    }
    for (int level = 2; level <= 12; ++level, ++n) {
        tree::TreeNode& node = tree::tree_table.nodes[n];
        if (level == 10) strcpy(node.name, "AB\x8A\xBF");
        else snprintf(node.name, sizeof node.name, "D%d", level);
        node.level = static_cast<uint8_t>(level | L);
        node.parent = static_cast<uint16_t>(n - 1);
    }
    tree::tree_table.last_index = static_cast<uint16_t>(n - 1);
}

struct Line {
    std::string prefix;
    std::string name;
};

Line line_of(int index, bool plain) {
    char prefix[256];
    char name[256];
    memset(prefix, 0x55, sizeof prefix);
    memset(name, 0x55, sizeof name);
    if (plain) {
        tree::node_line(prefix, name, index);
    } else {
        views::tree_line(prefix, name, index);
    }
    return {prefix, name};
}

std::string path_of(int index) {
    char out[256];
    return tree::node_path(out, index);
}

class NodeText : public ::testing::Test {
protected:
    void SetUp() override { build_fixture(); }
};

TEST_F(NodeText, PathsJoinAncestorsUnderTheDriveLetter) {
    EXPECT_EQ(path_of(root), "C:\\");
    EXPECT_EQ(path_of(dos_dir), "C:\\DOS");
    EXPECT_EQ(path_of(deep_x), "C:\\UTIL\\BIN\\X");
    tree::drive_state.current_drive = 0;
    EXPECT_EQ(path_of(bin), "A:\\UTIL\\BIN");
}

TEST_F(NodeText, PlainFormMarksAncestorsOnly) {
    struct Case {
        int index;
        const char* prefix;
        const char* name;
    };
    const Case cases[] = {
        {root, "", "C:\\"},
        {dos_dir, "|--", "DOS"},
        {chain_top, "|--", "ABC"},        // a last child looks like a middle one
        {bin, "|  |--", "BIN"},
        {deep_x, "|     |--", "X"},       // continuation, blanks, own column
        {chain_top + 1, "   |--", "D2"},
    };
    // The plain form ignores the view entirely.
    views::view.horizontal_offset = 9;
    views::view.line_width = 5;
    for (const Case& c : cases) {
        const Line line = line_of(c.index, true);
        EXPECT_EQ(line.prefix, c.prefix) << c.index;
        EXPECT_EQ(line.name, c.name) << c.index;
    }
}

// The display form, once per text profile the build has.
class NodeLineDisplay : public NodeText, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        NodeText::SetUp();
        console::testing::set_text_profile(static_cast<console::TextProfile>(GetParam()));
        const console::TreeGlyphs& g = console::tree_glyphs(console::console_text_profile());
        last = g.last_child;
        branch = g.branch;
        cont = g.continuation;
    }
    Line shown(int index, int offset, int width = 63) {
        views::view.horizontal_offset = static_cast<int16_t>(offset);
        views::view.line_width = static_cast<int16_t>(width);
        return line_of(index, false);
    }
    std::string last, branch, cont;
};

TEST_P(NodeLineDisplay, GlyphColumnsByRole) {
    EXPECT_EQ(shown(root, 0).prefix, "");
    EXPECT_EQ(shown(root, 0).name, "C:\\");
    EXPECT_EQ(shown(dos_dir, 0).prefix, branch);
    EXPECT_EQ(shown(chain_top, 0).prefix, last);
    EXPECT_EQ(shown(deep_x, 0).prefix, cont + "   " + last);
    EXPECT_EQ(shown(deep_x, 0).name, "X");
    for (const std::string& column : {last, branch, cont}) EXPECT_EQ(column.size(), 3u);
}

TEST_P(NodeLineDisplay, ClippedByOffsetAndWidth) {
    struct Case {
        const char* what;
        int index, offset, width;
        std::string prefix, name;
    };
    const std::string deep_prefix = cont + "   " + last;
    // Node 18 has eleven ancestors below the root, all last children: 33 blanks.
    std::string chain12_prefix = "      ";
    for (int i = 0; i < 9; ++i) chain12_prefix += "   ";
    chain12_prefix += last;
    const Case cases[] = {
        {"offset below the prefix", deep_x, 3, 63, deep_prefix.substr(3), "X"},
        {"offset equal to the prefix", dos_dir, 3, 63, "", "DOS"},
        {"offset equal to the whole line", dos_dir, 6, 63, "", ""},
        {"offset beyond the whole line", dos_dir, 9, 63, "", ""},
        {"offset into a single-byte name", util, 6, 63, "", "L"},
        {"offset between the bytes of a character", kanji, 6, 63, "", " "},
        {"trail byte in the lead range", small_ya, 6, 63, "", " A"},
        {"width after a lead byte", chain_10, 0, 33, chain12_prefix.substr(0, 27) + last, "AB "},
        {"width after a lead byte, offset applied first", chain_10, 3, 33,
         chain12_prefix.substr(3, 24) + last, "AB\x8A\xBF"},
        {"prefix exactly the width", chain_11, 0, 33, chain12_prefix.substr(0, 30) + last, ""},
        {"prefix longer than the width", chain_12, 0, 33, chain12_prefix.substr(0, 33), ""},
        {"prefix longer than the width, full line", chain_12, 0, 63, chain12_prefix, "D12"},
    };
    for (const Case& c : cases) {
        const Line line = shown(c.index, c.offset, c.width);
        EXPECT_EQ(line.prefix, c.prefix) << c.what;
        EXPECT_EQ(line.name, c.name) << c.what;
        EXPECT_LE(line.prefix.size() + line.name.size(), static_cast<size_t>(c.width)) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, NodeLineDisplay,
                         ::testing::ValuesIn(build::pc9801 ? std::vector<int>{0} : std::vector<int>{0, 1, 2}));

}  // namespace
