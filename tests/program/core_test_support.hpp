// Small helpers shared by the core suites: hand-made trees, the main screen
// drawn from the view, key codes of the build, a run of the browse loop
// that ends when its keys are used up, and a marker that tells whether a
// screen cell was drawn over.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "build.hpp"
#include "console/console.hpp"
#include "core/browse.hpp"
#include "core/lifecycle.hpp"
#include "machine/ibm/ibm.hpp"
#include "machine/msdos/msdos.hpp"
#include "machine/pc98/pc98.hpp"
#include "machine/terminal/headless_frontend.hpp"
#include "tests/support/harness.hpp"
#include "tree/tree_table.hpp"
#include "views/tree_view.hpp"
#include "views/view_state.hpp"

namespace core_test {

// A navigation key of the build: scan code high, no character.
inline uint16_t scan_key(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }

// One key handed to the browse loop's key handling as a pass of its own,
// outside the loop (no fast cursor running, the panel fresh).
inline core::BrowseResult press(uint16_t key, uint16_t shift) {
    core::BrowseState state;
    return core::handle_key(state, key, shift);
}

// The tree table as root plus `count` - 1 directories D001, D002, ... of depth 1.
inline void fill_flat_tree(int count) {
    tree::TreeTable& t = tree::tree_table;
    t = {};
    std::snprintf(t.nodes[0].name, sizeof t.nodes[0].name, "\\");
    for (int i = 1; i < count; ++i) {
        std::snprintf(t.nodes[i].name, sizeof t.nodes[i].name, "D%03d", i);
        t.nodes[i].level = 1;
        t.nodes[i].parent = 0;
    }
    if (count > 1) t.nodes[count - 1].level |= tree::last_child_bit;
    t.last_index = static_cast<uint16_t>(count - 1);
}

// One node of a hand-made tree.
struct NodeSpec {
    const char* name;
    int depth;
    int parent;
    bool last_child;
};

inline void fill_tree(std::initializer_list<NodeSpec> nodes) {
    tree::TreeTable& t = tree::tree_table;
    t = {};
    int i = 0;
    for (const NodeSpec& n : nodes) {
        std::snprintf(t.nodes[i].name, sizeof t.nodes[i].name, "%s", n.name);
        t.nodes[i].level = static_cast<uint8_t>(n.depth | (n.last_child ? tree::last_child_bit : 0));
        t.nodes[i].parent = static_cast<uint16_t>(n.parent);
        ++i;
    }
    t.last_index = static_cast<uint16_t>(i - 1);
}

// The main screen as load_drive leaves it, with the window at top/row.
inline void draw_at(int top, int row) {
    views::draw_frame();
    views::view.top_index = static_cast<int16_t>(top);
    views::view.cursor_row = static_cast<int16_t>(row);
    views::draw_tree_list();
    views::draw_path_line();
    views::draw_cursor_line(true);
}

// Keys waiting in the BIOS buffer of the build.
inline int keys_waiting() {
    if constexpr (build::pc9801) {
        return machine::pc98::testing::keys_waiting();
    } else {
        return machine::ibm::testing::keys_waiting();
    }
}

// The result that ended the browse loop, as run_loop and run_keys give it.
constexpr int ended_by(core::BrowseResult r) { return static_cast<int>(r); }

// Runs the browse loop under the test's own idle hook; -1000 when the keys ran out.
inline int run_loop() {
    try {
        return ended_by(core::browse_loop());
    } catch (const machine::terminal::KeysExhausted&) {
        return -1000;
    } catch (const machine::msdos::ProgramExit& e) {
        return e.code;
    }
}

// Runs the browse loop over the keys waiting and ends it (-1000) at the
// second idle call in a row without a key: the first may be a drain's.
inline int run_keys() {
    int empty = 0;
    harness::on_idle([&empty] {
        if (keys_waiting() > 0) {
            empty = 0;
        } else if (++empty == 2) {
            throw machine::terminal::KeysExhausted{};
        }
    });
    const int r = run_loop();
    harness::on_idle({});
    return r;
}

// Writes a marker byte into a cell; drawn_over tells whether something replaced it.
inline void put_marker(int column, int row) {
    console::set_color(7);
    console::goto_xy(static_cast<uint16_t>(column), static_cast<uint16_t>(row));
    console::put_string("#");
}
inline bool drawn_over(int column, int row) { return harness::cell_chars(row, column, column) != "#"; }

// The text of one tree row, columns 2 to 64.
inline std::string tree_row(int screen_row) { return harness::cell_chars(screen_row, 2, 64); }

// True when tree row `screen_row` shows the name of node `index`.
inline bool row_shows(int screen_row, int index) {
    return tree_row(screen_row).find(tree::tree_table.nodes[index].name) != std::string::npos;
}

// A machine of 20 tree rows on drive C (an empty host directory), console open.
class BrowseTest : public testing::Test {
protected:
    void boot(harness::MachineSetup setup = {}) {
        setup.rows = 24;   // DOS/V: 20 tree rows, like the other displays
        if (setup.drives.empty()) setup.drives = {{'C', dir.path()}};
        harness::boot_machine(setup);
        screen_before_open = harness::screen_text();
        core::console_open();
        tree::drive_state.current_drive = 2;
        tree::drive_state.tree_drive = 2;
        tree::drive_state.drive_count = 3;
    }
    void SetUp() override { boot(); }
    void TearDown() override { harness::on_idle({}); }

    harness::TempDir dir;
    std::string screen_before_open;
};

}  // namespace core_test
