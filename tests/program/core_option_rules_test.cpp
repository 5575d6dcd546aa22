// The start-up option rules over plain text: the ZOLT_EXE text, the
// environment entry that carries it, the command-line arguments and the
// drive test. No machine is needed.
#include <gtest/gtest.h>

#include <vector>

#include "build.hpp"
#include "core/options.hpp"

namespace {

// Literal strings go through one option rule at a time, and the checks read the fields of an
// OptionSet built fresh for that case. Option text and command-line arguments have separate
// readers, and the two tables show where they differ: F and A act in the text but not as
// arguments. The environment lookup is tested apart from both readers, through a callback that
// yields entries by index. The drive test takes only a letter and a drive count.
struct OptionTextCase {
    const char* text;
    uint8_t mask;
    bool mask_shown;
    bool counter;
    bool panel;
    bool underline;   // as the PC-9801 build reads it
};

class OptionText : public testing::TestWithParam<OptionTextCase> {};

TEST_P(OptionText, SetsWhatTheTextAsksFor) {
    const OptionTextCase& c = GetParam();
    core::OptionSet options;
    core::read_option_text(c.text, options);
    EXPECT_EQ(options.attribute_mask, c.mask);
    EXPECT_EQ(options.show_attribute_mask, c.mask_shown);
    EXPECT_EQ(options.show_counter, c.counter);
    EXPECT_EQ(options.file_panel_on, c.panel);
    EXPECT_EQ(options.underline_cursor, c.underline && build::has_underline_cursor);
}

// Without /A the mask stays 0x27. An /A starts again from zero and its letters add bits: R 0x01, H
// 0x02, S 0x04, A 0x20. So /AHS gives 0x06, while /AS/AR ends at 0x01 because the second /A drops
// the S. In //C the second slash takes the place of the option letter, so C is not seen.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionText,
    testing::Values(
        OptionTextCase{"", 0x27, false, false, false, false},
        OptionTextCase{"/AHS/C/F", 0x06, true, true, true, false},
        OptionTextCase{"/A", 0x00, true, false, false, false},
        OptionTextCase{"/Arhsa", 0x27, true, false, false, false},
        // X is ignored, the blank ends the letters, the S after it is no option.
        OptionTextCase{"/AHX S", 0x02, true, false, false, false},
        // Only the letter right after "/" counts.
        OptionTextCase{"/CF", 0x27, false, true, false, false},
        OptionTextCase{"/c/f", 0x27, false, true, true, false},
        OptionTextCase{"/AS/AR", 0x01, true, false, false, false},
        OptionTextCase{"xx /c yy /q/u", 0x27, false, true, false, true},
        OptionTextCase{"/A/", 0x00, true, false, false, false},
        OptionTextCase{"/", 0x27, false, false, false, false},
        OptionTextCase{"//C", 0x27, false, false, false, false}));

TEST(OptionEntry, OnlyAnEntryBeginningWithTheExactNameCounts) {
    // Static storage lets the lambda read the list without capturing it.
    static std::vector<const char*> entries;
    auto entry = [](int i) -> const char* {
        return i < static_cast<int>(entries.size()) ? entries[i] : nullptr;
    };
    // Two entries match here, and the first one must win.
    entries = {"PATH=C:\\", "ZOLT_EXE_OLD=/C", "zolt_exe=/F", "ZOLT_EXE=/A", "ZOLT_EXE=/C"};
    ASSERT_NE(core::find_option_text(entry), nullptr);
    EXPECT_STREQ(core::find_option_text(entry), "/A");
    // The last entry has the right name but no '=', so it must not match either.
    entries = {"ZOLT_EXE_OLD=/C", "zolt_exe=/F", "ZOLT_EXE"};
    EXPECT_EQ(core::find_option_text(entry), nullptr);
}

struct ArgumentCase {
    const char* argument;
    char letter;
    bool counter;
    bool underline;   // as the PC-9801 build reads it
};

class Argument : public testing::TestWithParam<ArgumentCase> {};

TEST_P(Argument, SetsDriveOrSwitch) {
    const ArgumentCase& c = GetParam();
    core::OptionSet options;
    // No argument in the table names D, so a letter that is still 'D' was left untouched.
    options.start_letter = 'D';
    core::read_argument(c.argument, options);
    EXPECT_EQ(options.start_letter, c.letter);
    EXPECT_EQ(options.show_counter, c.counter);
    EXPECT_EQ(options.underline_cursor, c.underline && build::has_underline_cursor);
    EXPECT_FALSE(options.file_panel_on);
    EXPECT_FALSE(options.show_attribute_mask);
}

// A drive needs the colon: "c:" gives an upper-case 'C', while "c" alone changes nothing. The
// digit in "1:" is stored as it stands; start_drive_valid is what refuses it.
INSTANTIATE_TEST_SUITE_P(Cases, Argument,
                         testing::Values(ArgumentCase{"c:", 'C', false, false},
                                         ArgumentCase{"C:\\SUB", 'C', false, false},
                                         ArgumentCase{"1:", '1', false, false},
                                         ArgumentCase{"/c", 'D', true, false},
                                         ArgumentCase{"/f", 'D', false, false},
                                         ArgumentCase{"/a", 'D', false, false},
                                         ArgumentCase{"/u", 'D', false, true},
                                         ArgumentCase{"", 'D', false, false},
                                         ArgumentCase{"c", 'D', false, false},
                                         ArgumentCase{"/", 'D', false, false}));

TEST(StartDrive, LetterMustNameOneOfTheDrives) {
    EXPECT_TRUE(core::start_drive_valid('E', 5));
    EXPECT_FALSE(core::start_drive_valid('F', 5));
    EXPECT_TRUE(core::start_drive_valid('A', 1));
    EXPECT_TRUE(core::start_drive_valid('Z', 26));
    EXPECT_FALSE(core::start_drive_valid('1', 26));
    // '[' comes right after 'Z' and is 26 above 'A', so with a count of 30 a plain comparison
    // against the count would accept it.
    EXPECT_FALSE(core::start_drive_valid('[', 30));
    EXPECT_FALSE(core::start_drive_valid('@', 30));
}

}  // namespace
