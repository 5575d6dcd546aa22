// The command keys, handed over as the browse loop hands them: parent and
// sibling jumps, the SHIFT search, RETURN with its existence test, the
// drive keys with their silent probe, first and last node, the counter,
// the resident panel, the DOS shell, the tree file keys and (PC-9801) the
// cursor bar style.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "dos/dos.hpp"
#include "machine/msdos/msdos.hpp"
#include "tests/program/core_test_support.hpp"
#include "tree/tree_file.hpp"
#include "views/windows.hpp"

namespace {

using namespace core_test;
using views::view;

// The second argument of press(): the shift state that goes with the character.
constexpr uint16_t shift = build::shift_bits;
constexpr uint16_t no_shift = 0;

// A DOS path's current directory on drive `drive` (1 = A).
std::string current_dir(uint8_t drive) {
    // The buffer is zeroed, so it is a valid empty string even if the call fails. The result has
    // neither drive nor leading backslash: "WORK" for a directory and "" for the root.
    char out[64] = {};
    EXPECT_EQ(dos::get_current_dir(drive, out), 0);
    return out;
}

// The window starts at node 0, so the node number is also the row; this suits nodes within the
// first 20.
void cursor_to(int node) { draw_at(0, node); }

class CommandKeyTest : public BrowseTest {};

// Root, A (A1 A2), B (B1), C.
void fill_family_tree() {
    // The fields are name, depth, index of the parent, and whether the node is the last among its
    // siblings. B1 names 4 because B is node 4; the nodes are numbered in the order listed, from 0
    // for the root to 6 for C.
    fill_tree({{"\\", 0, 0, false},
               {"A", 1, 0, false},
               {"A1", 2, 1, false},
               {"A2", 2, 1, true},
               {"B", 1, 0, false},
               {"B1", 2, 4, true},
               {"C", 1, 0, true}});
}

TEST_F(CommandKeyTest, BackspaceGoesToTheParentAndStaysOnTheRoot) {
    fill_family_tree();
    // A2, node 3, names node 1 as its parent, so Backspace must pass its sibling A1 and land on A.
    cursor_to(3);
    EXPECT_EQ(press(0x08, no_shift), core::BrowseResult::handled);
    EXPECT_EQ(views::cursor_node(), 1);

    cursor_to(0);
    // On the root the cursor has nowhere to go, but the key still counts as handled and draws both
    // the path line and the bar again. The markers prove it, since the text itself does not
    // change.
    put_marker(7, 2);
    put_marker(5, 4);
    EXPECT_EQ(press(0x08, no_shift), core::BrowseResult::handled);
    EXPECT_EQ(views::cursor_node(), 0);
    EXPECT_TRUE(drawn_over(7, 2)) << "path line";
    EXPECT_TRUE(drawn_over(5, 4)) << "cursor bar";
}

TEST_F(CommandKeyTest, TabJumpsForwardAndShiftTabBackward) {
    fill_family_tree();
    // From A the next sibling is B, node 4: the jump skips the children A1 and A2. With SHIFT it
    // goes back the same way.
    cursor_to(1);
    EXPECT_EQ(press(0x09, no_shift), core::BrowseResult::handled);
    EXPECT_EQ(views::cursor_node(), 4);
    EXPECT_EQ(press(0x09, shift), core::BrowseResult::handled);
    EXPECT_EQ(views::cursor_node(), 1);

    // Through the loop: the build's SHIFT+TAB key.
    cursor_to(6);
    harness::set_shift(true);
    // A build without a mapped SHIFT+TAB key gets 0x0F09, scan code 0x0F with the TAB character
    // 0x09 in the low byte. Either way the bar goes from C back to B.
    harness::push_key(build::maps_shift_tab ? scan_key(build::scan_shift_tab) : 0x0F09);
    run_keys();
    EXPECT_EQ(views::cursor_node(), 4);
}

// A character typed with SHIFT and the node the search must end on.
struct SearchCase {
    uint8_t character;
    int target;
};

class ShiftSearchTest : public BrowseTest, public testing::WithParamInterface<SearchCase> {};

TEST_P(ShiftSearchTest, SearchesInsteadOfTheCommand) {
    // The names begin with characters that are commands without SHIFT, such as 1, B and -, so a
    // hit shows that the search took the key.
    fill_tree({{"\\", 0, 0, false}, {"1DIR", 1, 0, false}, {"BIN", 1, 0, false},
               {"-X", 1, 0, false}, {"ZED", 1, 0, true}});
    cursor_to(0);
    // Row 10 lies where a command's window would cover the screen, so its text is compared
    // afterwards.
    const std::string text_before = harness::cell_chars(10, 1, 80);
    EXPECT_EQ(press(GetParam().character, shift), core::BrowseResult::handled);
    EXPECT_EQ(views::cursor_node(), GetParam().target);
    // These checks rule out the plain meaning of the keys: the digits would change the drive, C
    // the counter, F the panel and the minus sign the cursor style.
    EXPECT_EQ(tree::drive_state.current_drive, 2);
    EXPECT_FALSE(view.show_counter);
    EXPECT_FALSE(view.file_panel_on);
    EXPECT_EQ(view.cursor_style, 0x10);
    EXPECT_EQ(harness::cell_chars(10, 1, 80), text_before) << "no window opened";
}

// The first three characters begin names in the tree and stop at nodes 1 to 3. The others begin
// none of them, and the search ends on the last node, 4. ESC, Backspace, C and F are among them,
// so their commands must not run either.
INSTANTIATE_TEST_SUITE_P(Cases, ShiftSearchTest,
                         testing::Values(SearchCase{'1', 1}, SearchCase{'B', 2}, SearchCase{'-', 3},
                                         SearchCase{0x1B, 4}, SearchCase{' ', 4},
                                         SearchCase{0x08, 4}, SearchCase{'C', 4},
                                         SearchCase{'F', 4}, SearchCase{'4', 4}));

TEST_F(CommandKeyTest, ShiftKeepsFirstAndLastNodeKeys) {
    fill_family_tree();
    // On common layouts < and > are typed with SHIFT, so the search must not take them. From node
    // 3 they reach 0 and then 6.
    cursor_to(3);
    EXPECT_EQ(press('<', shift), core::BrowseResult::handled);
    EXPECT_EQ(views::cursor_node(), 0);
    EXPECT_EQ(press('>', shift), core::BrowseResult::handled);
    EXPECT_EQ(views::cursor_node(), 6);
}

TEST_F(CommandKeyTest, FirstAndLastNode) {
    fill_flat_tree(100);
    // Node 50 in the middle of 100, so both keys have to move the window. The last window starts
    // at 100 - 20 = 80 and holds node 99 on row 19.
    draw_at(41, 9);
    EXPECT_EQ(press('<', no_shift), core::BrowseResult::handled);
    EXPECT_EQ(view.top_index, 0);
    EXPECT_EQ(view.cursor_row, 0);
    EXPECT_EQ(press('>', no_shift), core::BrowseResult::handled);
    EXPECT_EQ(view.top_index, 80);
    EXPECT_EQ(view.cursor_row, 19);
    EXPECT_TRUE(row_shows(4, 80));

    // Already there: nothing is drawn, not even the resident panel.
    view.file_panel_on = true;
    view.line_width = 33;
    // Places the bar on the very node the key leads to, {80, 19} for > and {0, 0} for <, and then
    // watches one cell of the path line and one of the panel.
    for (int target : {99, 0}) {
        draw_at(target == 0 ? 0 : 80, target == 0 ? 0 : 19);
        put_marker(7, 2);
        put_marker(45, 8);
        EXPECT_EQ(press(target == 0 ? '<' : '>', no_shift), core::BrowseResult::handled);
        EXPECT_FALSE(drawn_over(7, 2));
        EXPECT_FALSE(drawn_over(45, 8));
    }
}

TEST_F(CommandKeyTest, CounterTwice) {
    fill_flat_tree(30);
    cursor_to(4);
    // Eleven cells of the plain frame line, as many as the counter covers in columns 54 to 64.
    // They serve as the expected text once the counter is off.
    const std::string frame_line = harness::cell_chars(3, 20, 30);
    EXPECT_EQ(press('C', no_shift), core::BrowseResult::handled);
    EXPECT_TRUE(view.show_counter);
    // The counter starts at 1, so node 4 is shown as 5; each number is padded to four places.
    EXPECT_EQ(harness::cell_chars(3, 54, 64), "[   5/  30]");
    EXPECT_EQ(press('C', no_shift), core::BrowseResult::handled);
    EXPECT_FALSE(view.show_counter);
    EXPECT_EQ(harness::cell_chars(3, 54, 64), frame_line);
    // Moves the bar while the counter is off: switching it on again must show the new position and
    // not the old one.
    cursor_to(6);
    EXPECT_EQ(press('C', no_shift), core::BrowseResult::handled);
    EXPECT_EQ(harness::cell_chars(3, 54, 64), "[   7/  30]");
}

TEST_F(CommandKeyTest, FileKeyTogglesThePanel) {
    fill_flat_tree(30);
    cursor_to(2);
    // Thirty blanks, the width of columns 35 to 64 where the panel stands.
    const std::string blank(30, ' ');
    EXPECT_EQ(press('F', no_shift), core::BrowseResult::handled);
    EXPECT_TRUE(view.file_panel_on);
    EXPECT_EQ(view.line_width, 33);
    EXPECT_NE(harness::cell_chars(4, 35, 64), blank) << "the panel is drawn at once";

    EXPECT_EQ(press('F', no_shift), core::BrowseResult::handled);
    // Closing has to undo three things: the flag, the line width, which goes back from 33 to 63,
    // and the panel's cells on all 20 tree rows, screen rows 4 to 23.
    EXPECT_FALSE(view.file_panel_on);
    EXPECT_EQ(view.line_width, 63);
    for (int row = 4; row <= 23; ++row) EXPECT_EQ(harness::cell_chars(row, 35, 64), blank) << row;
    // The tree is still in place: node 2 stands on screen row 4 + 2.
    EXPECT_TRUE(row_shows(6, 2));
}

TEST_F(CommandKeyTest, CursorStyleKeyOnlyInThePc9801Build) {
    fill_flat_tree(5);
    cursor_to(1);
    if constexpr (build::has_underline_cursor) {
        // The key switches between the two styles, so a second press brings 0x10 back.
        EXPECT_EQ(press('-', no_shift), core::BrowseResult::handled);
        EXPECT_EQ(view.cursor_style, 0x40);
        EXPECT_EQ(press('-', no_shift), core::BrowseResult::handled);
        EXPECT_EQ(view.cursor_style, 0x10);
    } else {
        // Without the underline cursor the character is passed back to the caller and the style
        // stays as it was.
        EXPECT_EQ(press('-', no_shift), core::BrowseResult::not_handled);
        EXPECT_EQ(view.cursor_style, 0x10);
    }
}

TEST_F(CommandKeyTest, OtherCharactersAreLeftToTheLoop) {
    fill_flat_tree(5);
    // Includes the character 0, which comes with keys that have just a scan code, and the digit 0,
    // which names no drive.
    for (uint8_t c : {uint8_t(0), uint8_t('Q'), uint8_t('0'), uint8_t('X')}) {
        EXPECT_EQ(press(c, no_shift), core::BrowseResult::not_handled) << int(c);
    }
    EXPECT_EQ(press(0x1B, no_shift), core::BrowseResult::quit);
}

// ---- keys that reach DOS -------------------------------------------------------------

class DosKeyTest : public BrowseTest {
protected:
    // Replaces the base set-up by a machine with three drives. E points to a host directory that
    // does not exist, which makes it a drive that is not ready. The start directory is C:\HOME.
    // The drive count is set after the boot and covers A to E.
    void SetUp() override {
        c_dir.mkdir("HOME");
        d_dir.mkdir("WORK");
        d_dir.mkdir("GAMES");
        harness::MachineSetup setup;
        setup.drives = {{'C', c_dir.path()}, {'D', d_dir.path()}, {'E', c_dir.path("missing")}};
        setup.host_cwd = c_dir.path("HOME");
        setup.env = {"COMSPEC=/bin/sh"};
        setup.japanese = false;
        boot(setup);
        tree::drive_state.drive_count = 5;
    }
    void TearDown() override {
        // The hook belongs to the machine and not to the fixture, so it has to be taken out or the
        // next test would still call it.
        machine::msdos::testing::set_run_hook(nullptr);
        BrowseTest::TearDown();
    }
    // The tree of drive D as a scan would give it.
    void show_drive_d() {
        // The view is on D (3, with A = 0) while DOS itself stays on C (2). GONE is in the tree
        // but not on the disk, which gives RETURN a directory that has vanished.
        tree::drive_state.current_drive = 3;
        tree::drive_state.tree_drive = 3;
        fill_tree({{"\\", 0, 0, false}, {"GAMES", 1, 0, false}, {"GONE", 1, 0, false},
                   {"WORK", 1, 0, true}});
    }

    harness::TempDir c_dir;
    harness::TempDir d_dir;
};

TEST_F(DosKeyTest, ReturnMakesTheDirectoryCurrentOnTheTreesDrive) {
    show_drive_d();
    cursor_to(3);
    EXPECT_EQ(press(0x0D, no_shift), core::BrowseResult::change_dir);
    // Two numberings meet here: get_current_drive() counts A as 0, so D is 3, while current_dir()
    // counts A as 1, so D is 4.
    EXPECT_EQ(dos::get_current_drive(), 3);
    EXPECT_EQ(current_dir(4), "WORK");
    EXPECT_EQ(current_dir(3), "HOME") << "the start drive's directory stays";

    cursor_to(1);
    // SHIFT changes the directory in the same way; just the result differs, telling the caller to
    // run something afterwards.
    EXPECT_EQ(press(0x0D, shift), core::BrowseResult::change_dir_and_run);
    EXPECT_EQ(current_dir(4), "GAMES");

    cursor_to(0);   // the root: no existence test
    EXPECT_EQ(press(0x0D, no_shift), core::BrowseResult::change_dir);
    EXPECT_EQ(current_dir(4), "");
}

TEST_F(DosKeyTest, ReturnOnARemovedDirectoryChangesNothing) {
    show_drive_d();
    cursor_to(2);
    const std::string before = harness::screen_text();
    // The existence test comes before any change: the DOS drive is still C, D is still in its root
    // and nothing has been drawn.
    EXPECT_EQ(press(0x0D, no_shift), core::BrowseResult::not_handled);
    EXPECT_EQ(dos::get_current_drive(), 2);
    EXPECT_EQ(current_dir(4), "");
    EXPECT_EQ(harness::screen_text(), before);
}

TEST_F(DosKeyTest, DigitsShowAnotherDrive) {
    fill_tree({{"\\", 0, 0, false}, {"HOME", 1, 0, true}});
    cursor_to(1);
    const std::string before = harness::screen_text();
    struct Refused {
        uint8_t key;
        int errors_seen;   // critical errors the probe met
    };
    // The drive shown, beyond the drive count, an invalid and a not-ready drive.
    for (Refused r : {Refused{'3', 0}, Refused{'6', 0}, Refused{'9', 0}, Refused{'1', 0},
                      Refused{'5', 1}}) {
        // The machine keeps a running count, so the probe's share is the difference. For E one
        // critical error occurs and must not reach the user as a dialog.
        const int errors_before = machine::msdos::testing::critical_errors();
        EXPECT_EQ(press(r.key, no_shift), core::BrowseResult::not_handled) << r.key;
        EXPECT_EQ(machine::msdos::testing::critical_errors() - errors_before, r.errors_seen) << r.key;
        EXPECT_EQ(tree::drive_state.current_drive, 2);
        EXPECT_EQ(tree::tree_table.last_index, 1);
        EXPECT_EQ(harness::screen_text(), before) << "no dialog for " << r.key;
    }

    // A digit selects drive number digit - 1, so 4 means D. The scan finds the root, GAMES and
    // WORK, hence last index 2.
    EXPECT_EQ(press('4', no_shift), core::BrowseResult::handled);
    EXPECT_EQ(tree::drive_state.current_drive, 3);
    EXPECT_EQ(tree::drive_state.tree_drive, 3);
    EXPECT_EQ(tree::tree_table.last_index, 2);
    EXPECT_STREQ(tree::tree_table.nodes[1].name, "GAMES");
    EXPECT_EQ(dos::get_current_drive(), 2) << "the DOS drive changes only on RETURN";
}

TEST_F(DosKeyTest, TreeFileKeys) {
    show_drive_d();
    // Cuts the tree to two nodes before it is written. The file then differs from the disk, so a
    // later R that read the file would give last index 1 and not 3.
    tree::tree_table.last_index = 1;   // root and GAMES
    cursor_to(1);
    EXPECT_EQ(press('W', no_shift), core::BrowseResult::handled);
    struct stat st {};
    EXPECT_EQ(::stat(d_dir.path("VOVORU.DAT").c_str(), &st), 0);

    // R scans the disk, whatever the tree file says.
    d_dir.mkdir("NEW");
    EXPECT_EQ(press('R', no_shift), core::BrowseResult::handled);
    // Root, GAMES, NEW and WORK: the directory just made is found, and GONE, which was never on
    // the disk, has disappeared.
    EXPECT_EQ(tree::tree_table.last_index, 3);
    EXPECT_EQ(view.horizontal_offset, 0);

    // L: the drive dialog picks C.
    harness::push_keys({'c', 0x0D});
    EXPECT_EQ(press('L', no_shift), core::BrowseResult::handled);
    EXPECT_EQ(tree::drive_state.tree_drive, 2);
    EXPECT_STREQ(tree::tree_table.nodes[1].name, "HOME");
}

// The hook is a plain function that cannot capture anything, so what it sees is kept in globals.
// The test clears the interpreter name before use.
std::string ran_interpreter;
std::string screen_in_shell;

// Stands in for the shell: it records the interpreter and the screen at the moment the shell would
// run, and returns 0 without starting anything.
int record_shell(const char* interpreter, const char*) {
    ran_interpreter = interpreter;
    screen_in_shell = harness::screen_text();
    return 0;
}

TEST_F(DosKeyTest, ShellKeyGivesTheScreenBackAndTakesItAgain) {
    fill_flat_tree(30);
    cursor_to(6);
    ran_interpreter.clear();
    machine::msdos::testing::clear_stdout();
    machine::msdos::testing::set_run_hook(record_shell);
    EXPECT_EQ(press('H', no_shift), core::BrowseResult::handled);
    EXPECT_EQ(ran_interpreter, "/bin/sh");
    // The shell must find the user's screen, so the saved one has to be back before the
    // interpreter starts.
    EXPECT_EQ(screen_in_shell, screen_before_open);
    if constexpr (build::has_english) {
        EXPECT_EQ(harness::stdout_text(), "\n\nenter 'EXIT' then return to ZOLT.EXE\n");
    } else {
        EXPECT_EQ(harness::stdout_text(),
                  "\n\n'EXIT' \x82\xc5 ZOLT.EXE \x82\xc9\x96\xdf\x82\xe8\x82\xdc\x82\xb7\n");
    }
    EXPECT_NE(harness::screen_text(), screen_before_open) << "main screen drawn again";
    // The tree returns with window and bar unchanged: node 6 on screen row 4 + 6.
    EXPECT_TRUE(row_shows(10, 6));
    EXPECT_EQ(views::cursor_node(), 6);

    // And the final close gives back the screen the shell left.
    core::console_close();
    EXPECT_EQ(harness::screen_text(), screen_before_open);
}

TEST_F(CommandKeyTest, ShellKeyWithoutComspecDoesNothing) {
    harness::MachineSetup setup;
    setup.env = {"COMSPEC="};   // the machine supplies one only when none is named
    boot(setup);
    fill_flat_tree(5);
    cursor_to(1);
    machine::msdos::testing::clear_stdout();
    const std::string before = harness::screen_text();
    // The key is refused before the screen is given back, so there is neither a flicker of the old
    // screen nor a message on the output.
    EXPECT_EQ(press('H', no_shift), core::BrowseResult::not_handled);
    EXPECT_EQ(harness::screen_text(), before);
    EXPECT_EQ(harness::stdout_text(), "");
}

}  // namespace
