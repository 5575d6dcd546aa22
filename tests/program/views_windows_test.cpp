// The pop-up windows over the main screen: the help window in each
// language, the drive selection, the drive-not-ready dialog and its keys,
// the silent answer of the drive keys, the device-error end and the
// out-of-memory exits. Every window must leave the screen under it as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build.hpp"
#include "console/console.hpp"
#include "core/browse.hpp"
#include "core/drive_loading.hpp"
#include "core/lifecycle.hpp"
#include "dos/dos.hpp"
#include "machine/msdos/msdos.hpp"
#include "tests/program/views_test_helpers.hpp"
#include "tests/support/harness.hpp"
#include "tree/tree_table.hpp"
#include "views/file_lists.hpp"
#include "views/windows.hpp"

namespace {

using namespace views_test;
namespace msdos = machine::msdos;

// A booted machine with a filled screen taken over by the program.
struct OpenScreen {
    // The user's screen as it stood before console_open. Tests that end the program compare with
    // this; tests that only close a window compare with a snapshot taken after opening.
    Cells before_open;
    // The order matters: the machine must be booted before its screen can be filled, and the
    // snapshot must come before console_open takes the screen over. The row count is overwritten
    // with 24, so a value set by the caller has no effect; the window positions checked below are
    // written as fixed rows.
    explicit OpenScreen(harness::MachineSetup setup = {}) {
        setup.rows = 24;
        harness::boot_machine(setup);
        fill_screen();
        before_open = snapshot();
        core::console_open();
    }
};

// The attribute expected for text in colour 7. The PC-9801 build has one value for it whatever the
// display; elsewhere display 1 gives 0x00, and displays 0 and 2 give 0x0F.
uint16_t colour7_attribute(int display) {
    if constexpr (build::pc9801) return 0xE1;
    return display == 1 ? 0x00 : 0x0F;
}

// ---- help ---------------------------------------------------------------------

const char* const japanese_help[18] = {
    "[Logdisk]/[1-9]  ドライブの変更",
    "[Read]           ﾃﾞｨﾚｸﾄﾘ構造の読込み",
    "[Write]          VOVORU.DATの書込み",
    "[sHell]          command.com",
    "[UP]/[DOWN]      半画面スクロール",
    "[←/→]          半画面ｽｸﾛｰﾙ(ｼﾞｬﾝﾌﾟ)",
    "[SHIFT]+[←/→]  横スクロール",
    "[↑/↓]          カーソル移動",
    "[SHIFT]+[↑/↓]  カーソル高速移動",
    "[ < / > ]        先頭、最後へ移動",
    "[HOME]           ｶﾚﾝﾄﾃﾞｨﾚｸﾄﾘへ移動",
    "[SHIFT]+[anykey] 先頭文字ﾃﾞｨﾚｸﾄﾘ検索",
    "[SPACE]          ﾌｧｲﾙﾘｽﾄの表示",
    "[File]           ﾌｧｲﾙﾘｽﾄの表示(常駐)",
    "[RETURN]         ﾃﾞｨﾚｸﾄﾘの決定",
    "[ESC]            処理の中止",
    "",
    "     何かキーを押して下さい",
};

// The arrows are the single bytes 0x18 to 0x1B, which the PC character set draws as up, down,
// right and left. These lines are compared as they stand, without sjis(). When editing, keep a
// character that is not a hex digit after each escape, or the compiler reads it as part of the
// escape.
const char* const english_help[18] = {
    "[Logdisk]/[0-9]  Change drive",
    "[Read]           re-read dir",
    "[Write]          write to VOVORU.DAT",
    "[sHell]          command.com",
    "[UP]/[DOWN]      Half page Up/Down",
    "[\x1B/\x1A]            Half page Up/Down(jump)",
    "[SHIFT]+[\x1B/\x1A]    Left/Right",
    "[\x18/\x19]            move cursor",
    "[SHIFT]+[\x18/\x19]    move cursor hi-speed",
    "[ < / > ]        goto top, bottom",
    "[HOME]           goto current dir",
    "[SHIFT]+[anykey] search dir",
    "[SPACE]          list of files",
    "[File]           list of files(resident)",
    "[RETURN]         CHDIR on cursor",
    "[ESC]            quit",
    "",
    "     Hit any key to continue",
};

// One machine and the language expected on it. The first two fields go into the machine setup;
// english_shown is the expectation only.
struct HelpCase {
    int display;
    bool japanese_dos;
    // Counts only in a build that has English; elsewhere the test expects the Japanese lines
    // whatever this says.
    bool english_shown;
};

class HelpWindow : public testing::TestWithParam<HelpCase> {};

// Snapshots the screen and the memory in use, lets a scripted step inspect the open window and
// press a key, then checks that show_help put both back.
TEST_P(HelpWindow, ShowsTheLinesOfTheLanguageInABoxAndRestoresTheScreen) {
    const HelpCase& c = GetParam();
    // The PC-9801 build shows Japanese whatever DOS says.
    const bool english = c.english_shown && build::has_english;
    harness::MachineSetup setup;
    setup.display = c.display;
    setup.japanese = c.japanese_dos;
    OpenScreen screen(setup);
    // Taken after console_open, since closing the window must bring back the program's screen and
    // not the user's earlier one.
    const Cells before = snapshot();
    // Compared again at the end, so a window that keeps any of its memory after closing fails the
    // test.
    const size_t memory = msdos::testing::memory_in_use();
    const console::BoxGlyphs& glyph = console::box_glyphs(console::console_text_profile());

    // The step runs while show_help waits for a key. It must push one itself as its last act, or
    // the window would never close.
    script({[&] {
        for (int k = 0; k < 18; ++k) {
            std::string line = english ? english_help[k] : sjis(japanese_help[k]);
            SCOPED_TRACE("help line " + std::to_string(k + 1));
            // cell_chars takes the row first and then an inclusive range of columns, while
            // cell_char and cell_attr take the column first. Coordinates start at 1. The 18 lines
            // fill rows 5 to 22: k = 0 is row 5, k = 17 is row 22.
            std::string shown = harness::cell_chars(5 + k, 16, 56);
            EXPECT_EQ(shown.substr(0, line.size()), line);
            EXPECT_EQ(shown.find_first_not_of(' ', line.size()), std::string::npos);
        }
        // The cast keeps glyph bytes above 0x7F from turning negative where char is signed, which
        // would make them differ from the byte in the cell.
        EXPECT_EQ(harness::cell_char(13, 4), uint8_t(glyph.top_left[0]));
        EXPECT_EQ(harness::cell_char(57, 4), uint8_t(glyph.top_right[0]));
        EXPECT_EQ(harness::cell_char(13, 23), uint8_t(glyph.bottom_left[0]));
        EXPECT_EQ(harness::cell_char(57, 23), uint8_t(glyph.bottom_right[0]));
        EXPECT_EQ(harness::cell_char(35, 4), uint8_t(glyph.horizontal[0]));
        EXPECT_EQ(harness::cell_char(13, 12), uint8_t(glyph.vertical[0]));
        EXPECT_EQ(harness::cell_chars(4, 14, 56).find_first_not_of(glyph.horizontal[0]), std::string::npos);
        // Row 21 is 5 + 16, the empty help line. Columns 14 to 56 are the whole inside of the box,
        // 43 cells, so the margin left of the text is covered too.
        EXPECT_EQ(harness::cell_chars(21, 14, 56), std::string(43, ' '));
        EXPECT_EQ(harness::cell_attr(13, 4), colour7_attribute(c.display));
        EXPECT_EQ(harness::cell_attr(16, 5), colour7_attribute(c.display));
        // The rectangle ends at column 57: column 58 is the old screen.
        EXPECT_EQ(harness::cell_char(58, 10), before[9 * harness::screen_columns() + 57].first);
        EXPECT_FALSE(front().cursor_visible);
        harness::push_key(char_key('x'));
    }});
    views::show_help();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(msdos::testing::memory_in_use(), memory);
}

// Displays 0 and 2 run in both languages, display 1 with Japanese DOS only.
INSTANTIATE_TEST_SUITE_P(Profiles, HelpWindow,
                         testing::Values(HelpCase{0, true, false},    // profile 0
                                         HelpCase{0, false, true},    // profile 1
                                         HelpCase{2, true, false},    // profile 2
                                         HelpCase{2, false, true},
                                         HelpCase{1, true, false}));

// The key has a scan code but no character, so a wait that looked only at the character would miss
// it.
TEST(HelpWindow, AnyKeyClosesItEvenOneWithoutACharacter) {
    OpenScreen screen;
    const Cells before = snapshot();
    harness::push_key(scan_key(build::scan_down));
    views::show_help();   // a second wait would end the run: the keys are gone
    EXPECT_EQ(snapshot(), before);
}

// ---- drive selection ----------------------------------------------------------------

struct DriveCase {
    const char* name;
    std::vector<uint16_t> keys;   // ended by RETURN or ESC
    // What choose_drive returns: true after RETURN, false after ESC.
    bool chosen;
    uint8_t drive;                // current_drive afterwards
};

class DriveDialog : public testing::TestWithParam<DriveCase> {};

// Five drives, the tree on D, the selection starting on C, the browse loop running.
TEST_P(DriveDialog, MovesWrapsAndTakesLetters) {
    const DriveCase& c = GetParam();
    OpenScreen screen;
    // With the browse loop running, ESC makes choose_drive return false. Without it the program
    // ends, as a later test checks.
    core::browse_running = true;
    // Drives are counted from 0 here: five drives are A to E, current_drive 2 is C and tree_drive
    // 3 is D.
    tree::drive_state.drive_count = 5;
    tree::drive_state.current_drive = 2;
    tree::drive_state.tree_drive = 3;
    const Cells before = snapshot();

    // The whole sequence is queued beforehand and must end in a key that closes the dialog,
    // otherwise choose_drive would wait on an empty queue.
    for (uint16_t key : c.keys) harness::push_key(key);
    EXPECT_EQ(core::choose_drive(), c.chosen);
    EXPECT_EQ(tree::drive_state.current_drive, c.drive);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(front().cursor_visible);
}

// The low byte, where a key's character goes, is free in these values; the keypad case below puts
// '4' into it.
const uint16_t left = scan_key(build::scan_left), right = scan_key(build::scan_right);

// From C (2), three steps right go 3, 4, 0 and end on A; three steps left go 1, 0, 4 and end on E.
// A letter only moves the selection, so 'e' then 'A' ends on 0 and RETURN is still needed. In the
// last case 'a' has already moved to 0, yet ESC sets the tree's drive 3.
INSTANTIATE_TEST_SUITE_P(
    Keys, DriveDialog,
    testing::Values(
        DriveCase{"ReturnKeepsTheStart", {key_return}, true, 2},
        DriveCase{"RightWrapsAfterE", {right, right, right, key_return}, true, 0},
        DriveCase{"LeftWrapsBeforeA", {left, left, left, key_return}, true, 4},
        DriveCase{"LettersInRange", {char_key('e'), char_key('A'), key_return}, true, 0},
        DriveCase{"LettersBeyondTheLastIgnored", {char_key('f'), char_key('F'), char_key('z'), key_return}, true, 2},
        DriveCase{"OtherCharactersIgnored", {char_key('1'), char_key(' '), char_key(0x08), key_return}, true, 2},
        // Keypad 4 and 6 with Num Lock: the scan code decides, the digit is not typed.
        DriveCase{"KeypadDigitsMove", {uint16_t(left | '4'), uint16_t(left | '4'), key_return}, true, 0},
        DriveCase{"OtherScanCodesIgnored", {scan_key(build::scan_up), scan_key(build::scan_down), key_return}, true, 2},
        DriveCase{"EscapeGoesBackToTheTreeDrive", {char_key('a'), key_escape}, false, 3}),
    [](const testing::TestParamInfo<DriveCase>& info) { return std::string(info.param.name); });

TEST(DriveDialog, ShowsPromptRangeAndLetterWithTheCursorOnIt) {
    harness::MachineSetup setup;
    setup.japanese = false;   // English on the IBM PS/55 build
    OpenScreen screen(setup);
    core::browse_running = true;
    tree::drive_state.drive_count = 5;
    tree::drive_state.current_drive = 2;
    const std::string prompt =
        build::has_english ? std::string("Enter the drive name.") : sjis("ドライブを指定して下さい");

    std::vector<std::string> ranges;
    // Builds a script step that records the range line, checks the cursor and sends the next key.
    // next_key is captured by value because the parameter is gone by the time the step runs; the
    // locals of the test outlive the steps and can be held by reference.
    auto look = [&](uint16_t next_key) {
        return [&, next_key] {
            // Columns 21 to 43 hold 23 characters: 11 for the range, 9 blanks and 3 for the
            // bracketed letter. The letter itself therefore stands in column 42, where the cursor
            // is expected.
            ranges.push_back(harness::cell_chars(12, 21, 43));
            EXPECT_TRUE(front().cursor_visible);
            EXPECT_EQ(front().cursor_column, 42);
            EXPECT_EQ(front().cursor_row, 12);
            harness::push_key(next_key);
        };
    };
    script({[&] {
                // The last column follows from the length in bytes: the English prompt has 21, so
                // it runs from column 19 to 39.
                EXPECT_EQ(harness::cell_chars(11, 19, 19 + int(prompt.size()) - 1), prompt);
                const console::BoxGlyphs& glyph = console::box_glyphs(console::console_text_profile());
                EXPECT_EQ(harness::cell_char(15, 10), uint8_t(glyph.top_left[0]));
                EXPECT_EQ(harness::cell_char(52, 13), uint8_t(glyph.bottom_right[0]));
                EXPECT_EQ(harness::cell_attr(21, 12), colour7_attribute(0));
                // Called on the spot, so the first wait gets the common checks as well as those of
                // the frame and prompt.
                look(right)();
            },
            look(char_key('a')), look(key_return)});
    EXPECT_TRUE(core::choose_drive());
    // One entry for each wait: the start on C, D after the right arrow, A after the letter. RETURN
    // then closes the dialog without another look.
    EXPECT_EQ(ranges, (std::vector<std::string>{"(A:) - (E:)         [C]", "(A:) - (E:)         [D]",
                                                "(A:) - (E:)         [A]"}));
}

// browse_running is not set here, and that is what turns ESC into the end of the program with code
// 1. The screen must match before_open, the user's own, and nothing may be printed.
TEST(DriveDialog, EscapeBeforeTheBrowseLoopEndsTheProgramWithTheScreenGivenBack) {
    OpenScreen screen;
    tree::drive_state.drive_count = 4;
    tree::drive_state.current_drive = 2;
    harness::push_key(key_escape);
    EXPECT_EQ(exit_code_of([] { core::choose_drive(); }), 1);
    EXPECT_EQ(snapshot(), screen.before_open);
    EXPECT_EQ(harness::stdout_text(), "");
}

// The whole program on a start drive that is not ready: abort, then ESC in
// the drive selection, ends with code 1 and the user's screen back.
TEST(DriveDialog, CancelledAtStartOfTheProgram) {
    harness::TempDir dir;
    harness::MachineSetup setup;
    setup.rows = 24;
    // The directory is never created, which makes the start drive not ready. The console is not
    // opened here because run_program does that itself.
    setup.drives = {{'C', dir.path("missing")}};
    setup.host_cwd = dir.path();
    harness::boot_machine(setup);
    fill_screen();
    const Cells before = snapshot();
    bool dialog_seen = false;
    // The first wait is the drive-not-ready dialog, answered with abort; the second is the drive
    // selection that follows it.
    script({[] { harness::push_key(char_key('a')); },
            [&] {
                // Kept in a flag and checked after the run, so the test also fails if the program
                // ended before reaching this step.
                dialog_seen = harness::cell_chars(12, 21, 31) == "(A:) - (C:)";
                harness::push_key(key_escape);
            }});
    EXPECT_EQ(harness::run_program(), 1);
    EXPECT_TRUE(dialog_seen);
    EXPECT_EQ(snapshot(), before);
}

// ---- critical errors ------------------------------------------------------------------

struct ErrorKeyCase {
    std::vector<uint16_t> keys;
    dos::CriticalAnswer answer;
};

class NotReadyDialog : public testing::TestWithParam<ErrorKeyCase> {};

TEST_P(NotReadyDialog, AbortsOrRetriesAndIgnoresOtherKeys) {
    const ErrorKeyCase& c = GetParam();
    OpenScreen screen;
    const Cells before = snapshot();
    // A known cursor position, neither in the dialog nor at its input column, so that the check at
    // the end proves it was restored.
    console::goto_xy(5, 7);
    for (uint16_t key : c.keys) harness::push_key(key);
    uint16_t code = 0;
    // The first argument is true for a disk error; the device-error test further down raises one
    // with false.
    EXPECT_EQ(core::critical_error_handler(true, 2, &code), c.answer);
    // The error code is checked only for a failed call; for a retry this test expects nothing of
    // it.
    if (c.answer == dos::CriticalAnswer::fail) {
        EXPECT_EQ(code, 1);
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(front().cursor_visible);
    // The interrupted operation finds its cursor where it left it.
    uint16_t column = 0, row = 0;
    console::get_xy(&column, &row);
    EXPECT_EQ(column, 5);
    EXPECT_EQ(row, 7);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NotReadyDialog,
    testing::Values(ErrorKeyCase{{char_key('A')}, dos::CriticalAnswer::fail},
                    ErrorKeyCase{{char_key('a')}, dos::CriticalAnswer::fail},
                    ErrorKeyCase{{key_escape}, dos::CriticalAnswer::fail},
                    ErrorKeyCase{{char_key('R')}, dos::CriticalAnswer::retry},
                    ErrorKeyCase{{char_key('r')}, dos::CriticalAnswer::retry},
                    ErrorKeyCase{{key_return, char_key('x'), scan_key(build::scan_left), char_key('r')},
                                 dos::CriticalAnswer::retry}));

struct NotReadyTextCase {
    bool japanese_dos;
    const char* not_ready;
    const char* abort_or_retry;
};

class NotReadyText : public testing::TestWithParam<NotReadyTextCase> {};

// The drive named is current_drive, not the one DOS reports.
TEST_P(NotReadyText, NamesTheCurrentDriveWithTheCursorAfterTheChoices) {
    const NotReadyTextCase& c = GetParam();
    harness::MachineSetup setup;
    setup.japanese = c.japanese_dos;
    OpenScreen screen(setup);
    // Drive 3 is D, while the handler is called below with drive 0. The text must say D:, which
    // shows which of the two it uses.
    tree::drive_state.current_drive = 3;
    const std::string not_ready = sjis(c.not_ready), choices = sjis(c.abort_or_retry);
    script({[&] {
        EXPECT_EQ(harness::cell_chars(16, 17, 17 + int(not_ready.size()) - 1), not_ready);
        EXPECT_EQ(harness::cell_chars(18, 22, 22 + int(choices.size()) - 1), choices);
        EXPECT_EQ(harness::cell_chars(17, 16, 51), std::string(36, ' '));
        const console::BoxGlyphs& glyph = console::box_glyphs(console::console_text_profile());
        EXPECT_EQ(harness::cell_char(15, 15), uint8_t(glyph.top_left[0]));
        EXPECT_EQ(harness::cell_char(52, 19), uint8_t(glyph.bottom_right[0]));
        EXPECT_TRUE(front().cursor_visible);
        // The same column is expected in both languages although the texts differ in length: the
        // English choices end in column 43, the Japanese ones in column 45.
        EXPECT_EQ(front().cursor_column, 48);
        EXPECT_EQ(front().cursor_row, 18);
        harness::push_key(char_key('a'));
    }});
    uint16_t code = 0;
    EXPECT_EQ(core::critical_error_handler(true, 0, &code), dos::CriticalAnswer::fail);
}

// English only where the build has it (the PC-9801 build has only Japanese).
std::vector<NotReadyTextCase> not_ready_languages() {
    std::vector<NotReadyTextCase> cases{{true, "ドライブの準備ができていません(D:)", "中止  <A> ,  もう一度<R>"}};
    if (build::has_english) cases.push_back({false, "Drive not ready   (D:)", "Abort <A> ,  Retry <R>"});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Languages, NotReadyText, testing::ValuesIn(not_ready_languages()));

// A drive whose directory is missing: abort fails the DOS call; a retry
// after the directory came back lets it succeed.
TEST(NotReadyDialog, AnswersTheErrorsOfAMissingDrive) {
    harness::TempDir dir;
    const std::string stick = dir.path("stick");
    harness::MachineSetup setup;
    // D points at a directory that does not exist yet, so the first access to it raises the
    // critical error.
    setup.drives = {{'C', dir.path()}, {'D', stick}};
    OpenScreen screen(setup);
    tree::drive_state.current_drive = 3;
    // The dialog is reached through the DOS layer here, not by calling the handler directly as in
    // the tests above.
    dos::set_critical_handler(core::critical_error_handler);
    const Cells before = snapshot();
    char out[64];

    harness::push_key(char_key('A'));
    // This call counts drives from 1, so 4 is D, the same drive as current_drive 3.
    EXPECT_EQ(dos::get_current_dir(4, out), -1);
    EXPECT_EQ(snapshot(), before);

    int dialogs = 0;
    script({[&] {
                ++dialogs;
                harness::push_key(char_key('r'));   // still missing: asked again
            },
            [&] {
                ++dialogs;
                // The directory must exist before R is pressed, since the retry repeats the access
                // at once.
                dir.mkdir("stick");
                harness::push_key(char_key('R'));
            }});
    EXPECT_EQ(dos::get_current_dir(4, out), 0);
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(snapshot(), before);
}

// A drive key's probe: the error raised once, no window, the call failed.
TEST(SilentHandler, FailsTheCallWithoutAWindow) {
    harness::TempDir dir;
    harness::MachineSetup setup;
    setup.drives = {{'C', dir.path()}, {'A', dir.path("no-disk")}};
    OpenScreen screen(setup);
    dos::set_critical_handler(core::silent_error_handler);
    const Cells before = snapshot();
    char out[64];
    EXPECT_EQ(dos::get_current_dir(1, out), -1);   // a key wait would end the run
    // Exactly one error means that the handler failed the call at the first attempt and did not
    // ask for a retry.
    EXPECT_EQ(msdos::testing::critical_errors(), 1);
    EXPECT_EQ(snapshot(), before);
}

// A device error gives the screen back and ends the program with the message.
TEST(DeviceError, EndsTheProgramAfterGivingTheScreenBack) {
    OpenScreen screen;
    dos::set_critical_handler(core::critical_error_handler);
    EXPECT_EQ(exit_code_of([] { msdos::raise_critical_error(false, 2); }), 255);
    EXPECT_EQ(snapshot(), screen.before_open);
    EXPECT_EQ(harness::stdout_text(), "Device Error");
    core::console_close();   // nothing left to restore: the screen stays
    EXPECT_EQ(snapshot(), screen.before_open);
}

// ---- out of memory -------------------------------------------------------------------

struct MemoryCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and must set
    // up their own state.
    void (*open_window)();
};

class OutOfMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(OutOfMemory, GivesTheScreenBackAndEndsWith255) {
    harness::TempDir dir;
    harness::MachineSetup setup;
    setup.drives = {{'C', dir.path()}};
    OpenScreen screen(setup);
    tree::drive_state.drive_count = 3;
    core::browse_running = true;
    // The limit is set to what is already in use, so the next allocation fails. It must come after
    // the console is open, or opening it would be what runs out.
    msdos::testing::set_memory_limit(msdos::testing::memory_in_use());
    EXPECT_EQ(exit_code_of(GetParam().open_window), 255);
    // Lifted again so that the limit does not carry over into later allocations.
    msdos::testing::set_memory_limit(SIZE_MAX);
    EXPECT_EQ(snapshot(), screen.before_open);
    EXPECT_EQ(harness::stdout_text(), sjis("メモリが足りません") + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Windows, OutOfMemory,
    testing::Values(MemoryCase{"Help",
                               [] {
                                   // The help window is opened through the browse loop, so its key
                                   // has to be queued before the loop starts waiting.
                                   harness::push_key(scan_key(build::scan_help));
                                   core::browse_loop();
                               }},
                    MemoryCase{"DriveSelection", [] { core::choose_drive(); }},
                    MemoryCase{"NotReadyDialog",
                               [] {
                                   uint16_t code = 0;
                                   core::critical_error_handler(true, 2, &code);
                               }},
                    MemoryCase{"FileList",
                               [] {
                                   core::BrowseState state;
                                   core::handle_key(state, ' ', 0);
                               }}),
    [](const testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

}  // namespace
