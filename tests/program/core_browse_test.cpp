// The browse loop's navigation keys on hand-made trees of 20 tree rows:
// cursor and page keys with their one-row scrolls, the half-page jumps,
// horizontal scroll, Home, the fast cursor of SHIFT+Up/Down and the
// resident panel that follows the cursor only while the keyboard is idle.
#include "tests/program/core_test_support.hpp"

namespace {

using namespace core_test;
using views::view;

// A window position as a pair: the node under the bar is top + row, so {10, 19} stands for node
// 29.
struct Position {
    int top;
    int row;
};

// Checks both halves separately, because the same node can sit under different windows: node 15 is
// {10, 5} as well as {0, 15}.
void expect_position(int top, int row) {
    EXPECT_EQ(view.top_index, top);
    EXPECT_EQ(view.cursor_row, row);
}

// Every tree row shows the node the window puts there.
void expect_rows_match_window() {
    // The first tree row is screen row 4. The second condition ends the loop at the last node, so
    // a tree shorter than the window is checked just as far as it reaches.
    for (int r = 0; r < view.visible_rows && view.top_index + r <= tree::tree_table.last_index; ++r) {
        EXPECT_TRUE(row_shows(4 + r, view.top_index + r)) << "tree row " << r;
    }
}

class NavigationTest : public BrowseTest {};

TEST_F(NavigationTest, UpOnFirstAndDownOnLastNodeDrawNothing) {
    fill_flat_tree(30);
    // Node 0 on the top row: there is nothing above to move to or to scroll in.
    draw_at(0, 0);
    std::string before = harness::screen_text();
    harness::push_key(scan_key(build::scan_up));
    // -1000 is what run_keys() gives here while the loop has not been ended; a key that ends it
    // gives an ended_by() value instead.
    EXPECT_EQ(run_keys(), -1000);
    expect_position(0, 0);
    EXPECT_EQ(harness::screen_text(), before);

    // With 30 nodes and 20 rows the last window starts at 10, so row 19 holds node 29, the last
    // one.
    draw_at(10, 19);
    before = harness::screen_text();
    harness::push_key(scan_key(build::scan_down));
    EXPECT_EQ(run_keys(), -1000);
    expect_position(10, 19);
    EXPECT_EQ(harness::screen_text(), before);
}

TEST_F(NavigationTest, UpAndDownScrollOneRowAtTheWindowEdges) {
    fill_flat_tree(30);
    // The bar is on the bottom row with more nodes below. Down must move the window from 0 to 1
    // and leave the bar on row 19, which then holds node 20.
    draw_at(0, 19);
    harness::push_key(scan_key(build::scan_down));
    run_keys();
    expect_position(1, 19);
    expect_rows_match_window();
    // Screen row 2 carries the path line, so it must name the node now under the bar, 1 + 19 = 20.
    EXPECT_NE(harness::cell_chars(2, 7, 64).find("D020"), std::string::npos);

    // The mirror case: from node 5 on the top row, Up pulls the window back to 4 and the bar stays
    // on row 0.
    draw_at(5, 0);
    harness::push_key(scan_key(build::scan_up));
    run_keys();
    expect_position(4, 0);
    expect_rows_match_window();
    EXPECT_NE(harness::cell_chars(2, 7, 64).find("D004"), std::string::npos);

    // Up and Down do not drain: each waiting key is one step.
    draw_at(0, 3);
    harness::push_keys({scan_key(build::scan_down), scan_key(build::scan_down), scan_key(build::scan_up)});
    run_keys();
    expect_position(0, 4);
}

TEST_F(NavigationTest, PageDownAndUpMoveTheListByHalfAPage) {
    fill_flat_tree(100);
    // Half of the 20 rows is 10: the window goes from 0 to 10 while the bar keeps row 5, so the
    // cursor moves from node 5 to node 15.
    draw_at(0, 5);
    harness::push_key(scan_key(build::scan_page_down));
    run_keys();
    expect_position(10, 5);
    expect_rows_match_window();

    // Three presses cover three stages. From top 3 a full step of 10 would pass the start, so the
    // window stops at 0 and the bar keeps row 7. With the window at 0 the next press takes the bar
    // to row 0, and the third finds nothing to do and draws nothing.
    draw_at(3, 7);
    harness::push_key(scan_key(build::scan_page_up));
    run_keys();
    expect_position(0, 7);
    expect_rows_match_window();
    harness::push_key(scan_key(build::scan_page_up));
    run_keys();
    expect_position(0, 0);
    const std::string before = harness::screen_text();
    harness::push_key(scan_key(build::scan_page_up));
    run_keys();
    expect_position(0, 0);
    EXPECT_EQ(harness::screen_text(), before);
}

TEST_F(NavigationTest, PageDownOnATreeThatFitsGoesToTheLastNode) {
    // Nodes 0 to 7 fit in the window, so it cannot scroll. The bar goes to row 7 instead, and a
    // second press there leaves the screen as it was.
    fill_flat_tree(8);
    draw_at(0, 2);
    harness::push_key(scan_key(build::scan_page_down));
    run_keys();
    expect_position(0, 7);
    const std::string before = harness::screen_text();
    harness::push_key(scan_key(build::scan_page_down));
    run_keys();
    EXPECT_EQ(harness::screen_text(), before);
}

TEST_F(NavigationTest, PageKeysDrainWaitingKeys) {
    fill_flat_tree(100);
    draw_at(0, 5);
    // One jump is expected from the three keys. Without the drain the second Page Down would reach
    // top 20 and Down would then move the bar to row 6.
    harness::push_keys({scan_key(build::scan_page_down), scan_key(build::scan_page_down),
                        scan_key(build::scan_down)});
    run_keys();
    expect_position(10, 5);
}

// One Left or Right jump: the tree size, the key, and the window and bar before and after it.
struct JumpCase {
    const char* what;
    int nodes;
    uint8_t scan;
    Position from;
    Position to;
    bool nothing;   // not even the path line is drawn
};

class JumpTest : public BrowseTest, public testing::WithParamInterface<JumpCase> {};

TEST_P(JumpTest, MovesWindowAndBar) {
    const JumpCase& c = GetParam();
    fill_flat_tree(c.nodes);
    draw_at(c.from.top, c.from.row);
    // A marker on the path line stays until something is drawn over it, so it reveals even a
    // redraw with the same text. put_marker() and drawn_over() take the column first, while
    // cell_chars() takes the row first.
    put_marker(7, 2);
    // Taken after the marker is set, so an unchanged screen also means that the marker is still
    // there.
    const std::string before = harness::screen_text();
    harness::push_key(scan_key(c.scan));
    run_keys();
    expect_position(c.to.top, c.to.row);
    expect_rows_match_window();
    if (c.nothing) {
        EXPECT_EQ(harness::screen_text(), before);
    } else {
        EXPECT_TRUE(drawn_over(7, 2)) << "path line";
    }
}

// The jump moves the window by 10, limits it to 0 and nodes - 20, and puts the bar on row 10. From
// top 75 with 100 nodes, 85 is cut to 80; with 21 nodes the largest top is 1. In the 8-node case
// neither window nor bar moves, yet the path line is drawn, so its last field is false.
INSTANTIATE_TEST_SUITE_P(
    Cases, JumpTest,
    testing::Values(
        JumpCase{"left from top 5", 100, build::scan_left, {5, 3}, {0, 10}, false},
        JumpCase{"left at top 0 moves bar", 100, build::scan_left, {0, 3}, {0, 10}, false},
        JumpCase{"left at top 0 row half", 100, build::scan_left, {0, 10}, {0, 10}, true},
        JumpCase{"right from top 0", 100, build::scan_right, {0, 5}, {10, 10}, false},
        JumpCase{"right clamps at the end", 100, build::scan_right, {75, 2}, {80, 10}, false},
        JumpCase{"right at the end row half", 100, build::scan_right, {80, 10}, {80, 10}, true},
        JumpCase{"right with rows + 1 nodes", 21, build::scan_right, {0, 0}, {1, 10}, false},
        JumpCase{"left with rows + 1 nodes", 21, build::scan_left, {1, 4}, {0, 10}, false},
        JumpCase{"left on a short tree", 8, build::scan_left, {0, 3}, {0, 3}, false}),
    [](const testing::TestParamInfo<JumpCase>& info) {
        std::string name;
        // Test names may hold just letters, digits and underscores, so the spaces and the plus
        // sign of the case texts are replaced.
        for (const char* p = info.param.what; *p; ++p) name += *p == ' ' || *p == '+' ? '_' : *p;
        return name;
    });

TEST_F(NavigationTest, ShiftLeftAndRightScrollSidewaysBetween0And72) {
    fill_flat_tree(30);
    draw_at(0, 0);
    put_marker(7, 2);
    // SHIFT stays down for the whole test; without it these keys are the half-page jumps.
    harness::set_shift(true);
    harness::push_key(scan_key(build::scan_left));
    run_keys();
    EXPECT_EQ(view.horizontal_offset, 0);
    // A press shifts the text by 3 columns, so 24 presses reach the limit of 72. The next one must
    // change nothing, and one press back gives 69.
    for (int i = 0; i < 24; ++i) {
        harness::push_key(scan_key(build::scan_right));
        run_keys();
    }
    EXPECT_EQ(view.horizontal_offset, 72);
    const std::string before = harness::screen_text();
    harness::push_key(scan_key(build::scan_right));
    run_keys();
    EXPECT_EQ(view.horizontal_offset, 72);
    EXPECT_EQ(harness::screen_text(), before);
    harness::push_key(scan_key(build::scan_left));
    run_keys();
    EXPECT_EQ(view.horizontal_offset, 69);
    expect_position(0, 0);
    // The marker set at the start has to survive all the sideways scrolling, as the path line does
    // not depend on the offset.
    EXPECT_FALSE(drawn_over(7, 2)) << "the path line is not redrawn";
}

TEST_F(NavigationTest, HomeGoesToTheCurrentDirectory) {
    fill_flat_tree(100);
    tree::tree_table.current_index = 50;
    draw_at(80, 12);
    harness::push_key(scan_key(build::scan_home));
    run_keys();
    // Node 50 is shown as top 41 plus row 9, so the window moves along with the bar.
    expect_position(41, 9);
    expect_rows_match_window();

    tree::tree_table.current_index = 0;   // the current directory was not in the tree
    harness::push_key(scan_key(build::scan_home));
    run_keys();
    expect_position(0, 0);
}

TEST_F(NavigationTest, KeysOutsideTheTableDoNothing) {
    fill_flat_tree(30);
    draw_at(0, 4);
    const std::string before = harness::screen_text();
    const uint8_t function_key = build::pc9801 ? 0x62 : 0x3B;   // f1 / F1
    const uint8_t insert_key = build::pc9801 ? 0x38 : 0x52;
    // Two keys known by scan code and one by character go in together; none may end the loop, move
    // the bar or draw.
    harness::push_keys({scan_key(function_key), scan_key(insert_key), 'Q'});
    EXPECT_EQ(run_keys(), -1000);
    expect_position(0, 4);
    EXPECT_EQ(harness::screen_text(), before);
}

TEST_F(NavigationTest, EndingKeysLeaveTheLoop) {
    fill_flat_tree(5);
    draw_at(0, 0);
    harness::push_key(0x1B);
    EXPECT_EQ(run_keys(), ended_by(core::BrowseResult::quit));
    // Quitting is reported through the return value; the flag itself is still set afterwards.
    EXPECT_TRUE(core::browse_running);
}

// ---- the fast cursor -----------------------------------------------------------------

// Counts the path-line draws between idle calls through a marker on the path.
struct PathDraws {
    int count = 0;
    void check() {
        // The marker is put back after a hit so that the next draw can be seen too. Several draws
        // between two checks count as one.
        if (drawn_over(7, 2)) {
            ++count;
            put_marker(7, 2);
        }
    }
};

TEST_F(NavigationTest, ShiftUpRunsUntilShiftIsReleased) {
    fill_flat_tree(100);
    draw_at(51, 9);   // node 60
    put_marker(7, 2);
    // SHIFT must be down before the key is read, or Up would be a single plain step.
    harness::set_shift(true);
    harness::push_key(scan_key(build::scan_up));

    PathDraws draws;
    int idle_calls = 0;
    int node_at_release = -1;
    int draws_while_fast = -1;
    // The idle callback serves as the clock of this test: it counts passes and changes the
    // keyboard at fixed ones. It captures locals by reference, so it must not be called after the
    // test body ends.
    harness::on_idle([&] {
        draws.check();
        ++idle_calls;
        // Both values are read before SHIFT goes up, so they describe the fast run alone.
        if (idle_calls == 12) {
            draws_while_fast = draws.count;
            node_at_release = views::cursor_node();
            harness::set_shift(false);
        } else if (idle_calls == 16) {
            // ESC follows four passes after the release, which leaves time for an unwanted further
            // step to show. It also has to come without SHIFT, because SHIFT+ESC is taken as a
            // search character.
            harness::push_key(0x1B);
        }
    });
    EXPECT_EQ(run_loop(), ended_by(core::BrowseResult::quit));
    // Catches a draw made after the last idle call, which no callback would see.
    draws.check();

    // During the run the path line is left alone; it is drawn once when SHIFT goes up.
    EXPECT_EQ(draws_while_fast, 0);
    EXPECT_LE(node_at_release, 57);   // several steps, one per pass
    EXPECT_EQ(views::cursor_node(), node_at_release) << "no step after the release";
    EXPECT_EQ(draws.count, 1) << "one path line on release";
}

TEST_F(NavigationTest, ShiftDownStopsAtTheLastNodeWithOnePathLine) {
    fill_flat_tree(30);
    // Three steps take the bar from node 26 to node 29, the last one, in the same window. SHIFT is
    // held until pass 29, far beyond that, so repeated attempts at the end must not add path
    // lines.
    draw_at(10, 16);   // node 26
    put_marker(7, 2);
    harness::set_shift(true);
    harness::push_key(scan_key(build::scan_down));
    PathDraws draws;
    int idle_calls = 0;
    harness::on_idle([&] {
        draws.check();
        ++idle_calls;
        if (idle_calls == 29) harness::set_shift(false);
        if (idle_calls == 30) harness::push_key(0x1B);
    });
    EXPECT_EQ(run_loop(), ended_by(core::BrowseResult::quit));
    draws.check();
    expect_position(10, 19);
    EXPECT_EQ(draws.count, 1);
}

// ---- the resident panel --------------------------------------------------------------

class PanelTest : public BrowseTest {
protected:
    // The panel is switched on and the line width narrowed before the first draw, so that the tree
    // rows leave the right part of the window to the panel.
    void SetUp() override {
        BrowseTest::SetUp();
        view.file_panel_on = true;
        view.line_width = 33;
        fill_flat_tree(30);
        draw_at(0, 3);
    }
};

TEST_F(PanelTest, RedrawnOnTheIdlePassAfterACursorKey) {
    harness::push_key(scan_key(build::scan_down));
    struct Seen {
        int node;
        bool drawn;   // the panel was drawn since the previous idle call
    };
    // One entry per idle call, which lets the checks after the loop follow the order of bar move
    // and panel draw.
    std::vector<Seen> seen;
    // Column 45, row 8 lies inside the panel area. Set before the loop starts, the marker also
    // detects the draw made at the start.
    put_marker(45, 8);
    harness::on_idle([&] {
        seen.push_back({views::cursor_node(), drawn_over(45, 8)});
        put_marker(45, 8);
        if (seen.size() == 8) harness::push_key(0x1B);
    });
    EXPECT_EQ(run_loop(), ended_by(core::BrowseResult::quit));
    expect_position(0, 4);
    // The loop's start draws the panel; Down only marks it stale; the first
    // idle call after Down finds it untouched, and the pass without a key draws it.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_TRUE(seen[0].drawn);
    // Looks for the first idle call that sees the bar on node 4, one below the starting node 3.
    size_t first_after_down = 0;
    while (first_after_down < seen.size() && seen[first_after_down].node != 4) ++first_after_down;
    // Fails as well when node 4 was not seen at all, since the index then equals the size.
    ASSERT_LT(first_after_down + 1, seen.size());
    EXPECT_FALSE(seen[first_after_down].drawn);
    EXPECT_TRUE(seen[first_after_down + 1].drawn);
    // Once drawn, the panel is up to date, so the remaining idle passes must leave it alone.
    for (size_t i = first_after_down + 2; i < seen.size(); ++i) EXPECT_FALSE(seen[i].drawn) << i;
}

TEST_F(PanelTest, NotRedrawnAfterShiftLeft) {
    // A nonzero offset gives SHIFT+Left room to scroll: one press takes 6 to 3.
    view.horizontal_offset = 6;
    harness::set_shift(true);
    harness::push_key(scan_key(build::scan_left));
    int idle_calls = 0;
    bool drawn_later = false;
    harness::on_idle([&] {
        ++idle_calls;
        if (idle_calls == 1) {
            // Set at the first idle call and not before the loop, because the draw at the loop's
            // start would cover it.
            put_marker(45, 8);
        } else {
            drawn_later = drawn_later || drawn_over(45, 8);
            // SHIFT goes up one pass before ESC is pushed, so that ESC quits instead of starting a
            // search.
            if (idle_calls == 5) harness::set_shift(false);
            if (idle_calls == 6) harness::push_key(0x1B);
        }
    });
    EXPECT_EQ(run_loop(), ended_by(core::BrowseResult::quit));
    EXPECT_EQ(view.horizontal_offset, 3);
    EXPECT_FALSE(drawn_later);
}

}  // namespace
