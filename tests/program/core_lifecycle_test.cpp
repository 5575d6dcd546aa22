// Taking the screen over and giving it back, the start-up options read
// from the machine's environment and command line, and the program entry
// from start to exit code, including the start of ZOLT_EXE.BAT.
#include <cctype>
#include <string>
#include <vector>

#include "dos/dos.hpp"
#include "machine/ibm/ibm.hpp"
#include "machine/msdos/msdos.hpp"
#include "machine/pc98/pc98.hpp"
#include "tests/program/core_test_support.hpp"
#include "tree/scanner.hpp"

namespace {

using namespace core_test;
using views::view;

// The exit code of `body`, or -1 when it returned.
template <typename F>
int exit_code_of(F body) {
    // Only ProgramExit is caught; another exception, such as a failure inside the harness, goes on
    // to the test framework instead of passing for an exit code.
    try {
        body();
    } catch (const machine::msdos::ProgramExit& e) {
        return e.code;
    }
    return -1;
}

// get_xy fills both values, so each of the two helpers drops one. Positions count from 1: the top
// row is row 1.
uint16_t cursor_column() {
    uint16_t column = 0, row = 0;
    console::get_xy(&column, &row);
    return column;
}
uint16_t cursor_row() {
    uint16_t column = 0, row = 0;
    console::get_xy(&column, &row);
    return row;
}

// Writes `text` at (column, row) the way the user's programs left it.
void write_at(int column, int row, const char* text) {
    // The cursor moves with the text, so a test that checks the cursor must place it again
    // afterwards.
    console::set_color(7);
    console::goto_xy(static_cast<uint16_t>(column), static_cast<uint16_t>(row));
    console::put_string(text);
}

// Base of all the suites here: one temporary host directory per test, mapped as drive C unless the
// test names its own drives.
class LifecycleTest : public testing::Test {
protected:
    // The setup is taken by value so that the default drive can be filled in. A test that sets
    // drives itself has to list C as well, as OptionTest does.
    void boot(harness::MachineSetup setup) {
        if (setup.drives.empty()) setup.drives = {{'C', dir.path()}};
        harness::boot_machine(setup);
    }
    // The memory limit, the run hook and the idle hook outlive a test object. Left in place, a
    // limit of 0 would reach the next test, and an idle hook could use a captured local that no
    // longer exists.
    void TearDown() override {
        machine::msdos::testing::set_memory_limit(SIZE_MAX);
        machine::msdos::testing::set_run_hook(nullptr);
        harness::on_idle({});
    }
    harness::TempDir dir;
};

TEST_F(LifecycleTest, CloseRestoresScreenAndCursorOneRowUp) {
    harness::MachineSetup setup;
    setup.rows = 24;
    setup.cursor_column = 5;
    setup.cursor_row = 10;
    boot(setup);
    write_at(3, 6, "HELLO");
    // write_at moved the cursor; the position from the setup is needed again for the checks after
    // the close.
    console::goto_xy(5, 10);
    const std::string before = harness::screen_text();

    core::console_open();
    views::draw_frame();
    // Without a visible change here, the comparison after the close would hold even if nothing
    // were restored.
    EXPECT_NE(harness::screen_text(), before);
    core::console_close();
    EXPECT_EQ(harness::screen_text(), before);
    EXPECT_EQ(cursor_column(), 5);
    // The close keeps the column and puts the cursor one row higher: 10 becomes 9.
    EXPECT_EQ(cursor_row(), 9);

    // A second close neither restores nor frees.
    const size_t in_use = machine::msdos::testing::memory_in_use();
    // A fresh frame and a cursor on row 20 make a repeated close visible: it would bring back the
    // old text or move the cursor. The memory figure was taken after the first close, so a second
    // free would change it.
    views::draw_frame();
    const std::string framed = harness::screen_text();
    console::goto_xy(20, 20);
    core::console_close();
    EXPECT_EQ(harness::screen_text(), framed);
    EXPECT_EQ(cursor_row(), 20);
    EXPECT_EQ(machine::msdos::testing::memory_in_use(), in_use);
}

TEST_F(LifecycleTest, CursorOnTheTopRowStaysOnIt) {
    harness::MachineSetup setup;
    setup.cursor_column = 7;
    setup.cursor_row = 1;
    boot(setup);
    core::console_open();
    core::console_close();
    EXPECT_EQ(cursor_column(), 7);
    // One row up from row 1 would be row 0, which does not exist, so the cursor has to stay.
    EXPECT_EQ(cursor_row(), 1);
}

TEST_F(LifecycleTest, NoMemoryForTheSavedScreen) {
    boot({});
    const std::string before = harness::screen_text();
    // The limit comes after the boot, so that it is console_open that runs out of memory and not
    // the harness.
    machine::msdos::testing::set_memory_limit(0);
    EXPECT_EQ(exit_code_of([] { core::console_open(); }), 255);
    EXPECT_EQ(harness::stdout_text(), "\x83\x81\x83\x82\x83\x8a\x82\xaa\x91\xab\x82\xe8\x82\xdc\x82\xb9\x82\xf1\n");
    // The program ends before it has drawn anything, so there is nothing to put back.
    EXPECT_EQ(harness::screen_text(), before);
}

struct DisplayCase {
    int display;
    int rows;
    bool japanese;
    // Tree rows on the screen. The saved area is four rows taller, which the test uses to find its
    // last row.
    int visible_rows;
    console::TextProfile profile;
};

class DisplayTest : public LifecycleTest, public testing::WithParamInterface<DisplayCase> {};

TEST_P(DisplayTest, RowsSavedFollowTheDisplay) {
    // The test body is no template, so the branch that is not taken must still compile in both
    // builds.
    if constexpr (!build::pc9801) {
        const DisplayCase& c = GetParam();
        harness::MachineSetup setup;
        setup.display = c.display;
        setup.rows = c.rows;
        setup.japanese = c.japanese;
        setup.cursor_row = 3;
        boot(setup);
        // With 20 visible rows of 25 the saved area ends at row 24 and row 25 lies outside it;
        // with 21 of 25, or 26 of 30, it reaches the last row and there is no row below to check.
        const int saved_bottom = c.visible_rows + 4;
        const bool row_below = saved_bottom < c.rows;
        write_at(60, saved_bottom, "LAST");
        if (row_below) write_at(60, saved_bottom + 1, "BELOW");
        const uint8_t mode_before = machine::ibm::int10_get_mode();

        core::console_open();
        EXPECT_EQ(view.visible_rows, c.visible_rows);
        EXPECT_EQ(console::console_text_profile(), c.profile);
        if (c.display == 1) { EXPECT_EQ(machine::ibm::int10_get_mode(), 0x0E); }
        // Both marks cover exactly the columns of the earlier texts, so each row later shows
        // clearly whether it was restored.
        write_at(60, saved_bottom, "####");
        if (row_below) write_at(60, saved_bottom + 1, "#####");
        core::console_close();

        // cell_chars takes the row first and then the first and last column, the reverse of
        // write_at.
        EXPECT_EQ(harness::cell_chars(saved_bottom, 60, 63), "LAST");
        if (row_below) { EXPECT_EQ(harness::cell_chars(saved_bottom + 1, 60, 64), "#####") << "outside the saved area"; }
        EXPECT_EQ(machine::ibm::int10_get_mode(), mode_before);
    }
}

// The PC-9801 has no display to detect: no cases there.
INSTANTIATE_TEST_SUITE_P(Cases, DisplayTest,
                         testing::ValuesIn(build::pc9801 ? std::vector<DisplayCase>{}
                                                         : std::vector<DisplayCase>{
                                                               {0, 25, false, 21, 1}, {0, 30, true, 26, 0},
                                                               {1, 25, true, 20, 0}, {2, 25, false, 20, 1},
                                                               {2, 25, true, 20, 2}}));
// The list of cases is empty in one of the builds, and googletest reports a parameterized suite
// without cases as a failure unless it is allowed here.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DisplayTest);

// When the low seven bits are zero the mode stays as it is, 0x80 included. Otherwise the mode is 0
// while the console is open, and only the low seven bits come back: 0x85 becomes 0x00 and then
// 0x05.
struct CrtCase {
    uint8_t start_mode;
    uint8_t mode_while_open;
    uint8_t mode_after;
};

class CrtModeTest : public LifecycleTest, public testing::WithParamInterface<CrtCase> {};

TEST_P(CrtModeTest, LowSevenBitsAreUndoneWhileOpen) {
    if constexpr (build::pc9801) {
        const CrtCase& c = GetParam();
        harness::MachineSetup setup;
        setup.pc98_crt_mode = c.start_mode;
        boot(setup);
        core::console_open();
        EXPECT_EQ(view.visible_rows, 20);
        EXPECT_EQ(console::console_text_profile(), 0);
        EXPECT_EQ(machine::pc98::int18_get_crt_mode(), c.mode_while_open);
        core::console_close();
        EXPECT_EQ(machine::pc98::int18_get_crt_mode(), c.mode_after);
    }
}

// The PC-9801's CRT mode: no cases on the IBM machines.
INSTANTIATE_TEST_SUITE_P(Cases, CrtModeTest,
                         testing::ValuesIn(build::pc9801 ? std::vector<CrtCase>{{0x00, 0x00, 0x00}, {0x80, 0x80, 0x80},
                                                                                 {0x01, 0x00, 0x01}, {0x85, 0x00, 0x05}}
                                                         : std::vector<CrtCase>{}));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CrtModeTest);

// ---- start-up options on the machine -----------------------------------------------------

struct OptionCase {
    const char* what;
    std::vector<std::string> args;
    // The variable name has to match in full and in case: ZOLT_EXE_OLD and zolt_exe leave the
    // defaults.
    std::vector<std::string> env;
    int exit_code;      // -1: no exit
    // Drives count from 0 for A, so C is 2 and E is 4.
    int drive;          // current_drive afterwards
    bool counter;
    // /F in the environment variable turns the panel on, while the cases expect /f on the command
    // line to leave it off.
    bool panel;
    bool mask_shown;
    // /AHS gives 0x06, the DOS attribute bits for hidden (0x02) and system (0x04) together;
    // without a list of letters the default 0x27 stays.
    uint8_t mask;
    bool underline;     // as the PC-9801 build reads it
};

class OptionTest : public LifecycleTest, public testing::WithParamInterface<OptionCase> {};

TEST_P(OptionTest, ReadsEnvironmentThenCommandLine) {
    const OptionCase& c = GetParam();
    harness::TempDir e_dir;
    harness::MachineSetup setup;
    // The count runs up to the highest letter, so the unmapped B and D are included. That makes
    // f:, index 5, the first drive out of range.
    setup.drives = {{'C', dir.path()}, {'E', e_dir.path()}};   // five logical drives
    setup.args = c.args;
    setup.env = c.env;
    setup.japanese = false;
    boot(setup);
    const std::string before = harness::screen_text();
    core::console_open();
    // The frame has to be on the screen before the options are read, or the failing cases could
    // not show that the old screen comes back.
    views::draw_frame();

    EXPECT_EQ(exit_code_of([] { core::parse_options(); }), c.exit_code);
    EXPECT_EQ(tree::drive_state.drive_count, 5);
    if (c.exit_code == 255) {
        EXPECT_EQ(harness::screen_text(), before) << "the screen goes back before the message";
        EXPECT_EQ(harness::stdout_text(), build::has_english
                                              ? std::string("\nInvalid Drive")
                                              : std::string("\n\x83\x68\x83\x89\x83\x43\x83\x75\x82\xaa"
                                                            "\x96\xb3\x8c\xf8\x82\xc5\x82\xb7"));
        // A failing case ends here: its remaining fields are mere fillers and are not compared.
        return;
    }
    EXPECT_EQ(tree::drive_state.current_drive, c.drive);
    if (!c.args.empty()) { EXPECT_EQ(tree::drive_state.tree_drive, c.drive); }
    EXPECT_EQ(dos::get_current_drive(), 2) << "the DOS drive does not change";
    EXPECT_EQ(view.show_counter, c.counter);
    EXPECT_EQ(view.file_panel_on, c.panel);
    EXPECT_EQ(view.line_width, c.panel ? 33 : 63);
    EXPECT_EQ(view.show_attribute_mask, c.mask_shown);
    EXPECT_EQ(tree::attribute_mask, c.mask);
    EXPECT_EQ(view.cursor_style, c.underline && build::has_underline_cursor ? 0x40 : 0x10);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionTest,
    testing::Values(
        OptionCase{"defaults", {}, {}, -1, 2, false, false, false, 0x27, false},
        OptionCase{"env", {}, {"ZOLT_EXE=/AHS/C/F"}, -1, 2, true, true, true, 0x06, false},
        OptionCase{"env names", {}, {"ZOLT_EXE_OLD=/C", "zolt_exe=/F"}, -1, 2, false, false, false, 0x27, false},
        OptionCase{"env underline", {}, {"ZOLT_EXE=/u"}, -1, 2, false, false, false, 0x27, true},
        OptionCase{"drive", {"e:"}, {}, -1, 4, false, false, false, 0x27, false},
        OptionCase{"drive with path", {"C:\\SUB"}, {}, -1, 2, false, false, false, 0x27, false},
        OptionCase{"last drive counts", {"e:", "c:"}, {}, -1, 2, false, false, false, 0x27, false},
        OptionCase{"switches", {"/c", "/f", "/a", "/u"}, {}, -1, 2, true, false, false, 0x27, true},
        OptionCase{"beyond the drives", {"f:"}, {}, 255, 0, false, false, false, 0, false},
        OptionCase{"not a letter", {"1:"}, {}, 255, 0, false, false, false, 0, false}),
    [](const testing::TestParamInfo<OptionCase>& info) {
        std::string name;
        // Test names may hold only letters, digits and underscores, so "env names" becomes
        // env_names; two cases must not end up with the same name. The cast is needed because
        // isalnum is undefined for negative char values.
        for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// ---- the program entry ----------------------------------------------------------------------

class MainTest : public LifecycleTest {
protected:
    // host_cwd decides the directory the program starts in. The screen is kept after the boot and
    // before the run, as the state the program must give back.
    void boot_in(const std::string& host_cwd, std::vector<std::string> env = {}) {
        harness::MachineSetup setup;
        setup.rows = 24;
        setup.host_cwd = host_cwd;
        setup.cursor_column = 1;
        setup.cursor_row = 8;
        setup.env = std::move(env);
        setup.japanese = false;
        boot(setup);
        screen_before = harness::screen_text();
    }
    std::string current_dir() {
        char out[64] = {};
        // Drive 0 means the current one. The result has neither drive letter nor leading
        // backslash, so C:\SUB reads as "SUB".
        dos::get_current_dir(0, out);
        return out;
    }
    std::string screen_before;
};

// Globals, because record_replace is a plain function and cannot capture a test's locals.
std::string replaced_interpreter;
std::string replaced_batch;
int record_replace(const char* interpreter, const char* argument) {
    replaced_interpreter = interpreter;
    replaced_batch = argument ? argument : "";
    // 42 differs from the codes 1 and 3 used elsewhere, so it shows that the exit code came from
    // the hook.
    return 42;
}

TEST_F(MainTest, EscEndsWithoutAChange) {
    dir.mkdir("SUB");
    boot_in(dir.path("SUB"));
    harness::push_key(0x1B);
    EXPECT_EQ(harness::run_program(), 1);
    EXPECT_EQ(harness::screen_text(), screen_before);
    // Row 8 from the setup, less the one row of the close.
    EXPECT_EQ(cursor_row(), 7);
    EXPECT_EQ(dos::get_current_drive(), 2);
    EXPECT_EQ(current_dir(), "SUB");
}

TEST_F(MainTest, ReturnEndsInTheChosenDirectory) {
    dir.mkdir("ALPHA");
    dir.mkdir("BETA");
    boot_in(dir.path());
    // The cursor starts on the root, so two steps down pass ALPHA and reach BETA. ESC also ends
    // with exit code 1; only the directory tells the two endings apart.
    harness::push_keys({scan_key(build::scan_down), scan_key(build::scan_down), 0x0D});
    EXPECT_EQ(harness::run_program(), 1);
    EXPECT_EQ(current_dir(), "BETA");
    EXPECT_EQ(harness::screen_text(), screen_before);
    EXPECT_EQ(harness::stdout_text(), "");
}

struct BatchCase {
    const char* what;
    bool batch_file;        // ZOLT_EXE.BAT in the chosen directory
    bool batch_directory;   // a directory of that name instead
    bool comspec;
    int exit_code;
    const char* message;
};

class BatchTest : public MainTest, public testing::WithParamInterface<BatchCase> {};

TEST_P(BatchTest, ShiftReturnStartsTheBatchFile) {
    const BatchCase& c = GetParam();
    dir.mkdir("WORK");
    if (c.batch_file) dir.write_file("WORK/ZOLT_EXE.BAT", "echo hi\r\n");
    if (c.batch_directory) dir.mkdir("WORK/ZOLT_EXE.BAT");
    boot_in(dir.path(), c.comspec ? std::vector<std::string>{"COMSPEC=/bin/sh"}
                                  : std::vector<std::string>{"COMSPEC="});
    // The records of the previous case would otherwise still be there, and a case that must start
    // nothing would see its interpreter.
    replaced_interpreter.clear();
    replaced_batch.clear();
    machine::msdos::testing::set_run_hook(record_replace);
    harness::push_key(scan_key(build::scan_down));
    bool pushed = false;
    harness::on_idle([&pushed] {
        // SHIFT only for RETURN, so Down stays a plain step.
        if (!pushed && views::cursor_node() == 1) {
            pushed = true;
            harness::set_shift(true);
            harness::push_key(0x0D);
        }
    });
    EXPECT_EQ(harness::run_program(), c.exit_code);
    // The directory changes in every case, even when no batch file can be started.
    EXPECT_EQ(current_dir(), "WORK");
    EXPECT_EQ(harness::stdout_text(), c.message);
    if (c.exit_code == 42) {
        EXPECT_EQ(replaced_interpreter, "/bin/sh");
        EXPECT_EQ(replaced_batch, dir.path("WORK/ZOLT_EXE.BAT"));
    } else {
        EXPECT_EQ(replaced_interpreter, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchTest,
    testing::Values(BatchCase{"no_batch_file", false, false, true, 3, ""},
                    BatchCase{"directory_of_that_name", false, true, true, 3, ""},
                    BatchCase{"replaced", true, false, true, 42, ""},
                    BatchCase{"no_comspec", true, false, false, 3,
                              build::has_english ? "\ncommand.com not found"
                                                 : "\ncommand.com \x82\xaa\x8c\xa9\x82\xc2\x82\xa9"
                                                   "\x82\xe8\x82\xdc\x82\xb9\x82\xf1"}),
    [](const testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.what); });

}  // namespace
