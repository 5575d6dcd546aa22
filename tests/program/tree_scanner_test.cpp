// The directory scanner on temporary host trees mapped as drive C:, and on
// a served directory search where exact attributes or path lengths matter:
// which entries qualify, the order, the last-child bits, the full table,
// the current directory's node, the progress display and the path limit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "build.hpp"
#include "console/console.hpp"
#include "core/drive_loading.hpp"
#include "machine/msdos/msdos.hpp"
#include "tests/program/tree_test_util.hpp"
#include "tests/support/host_calls.hpp"
#include "tests/support/harness.hpp"
#include "tree/scanner.hpp"
#include "tree/tree_file.hpp"
#include "tree/tree_table.hpp"
#include "views/scan_progress.hpp"
#include "views/view_state.hpp"

namespace {

using tree_test::boot_on;
using tree_test::dump_tree;
using tree_test::FakeEntry;
using tree_test::FakeSearchScope;


// The table as load_drive leaves it before the scan, then scan_directory
// from the root with the running count but without the progress message.
tree::FillResult scan_root_only() {
    tree::tree_table.last_index = 0;
    tree::tree_table.current_index = 0;
    return tree::scan_directory("C:", 0, 0, views::show_scan_count);
}

// Whether each node is the last child of its parent: the nodes after it
// in pre-order hold no other child of the same parent.
void expect_last_child_bits_normal() {
    const tree::TreeTable& t = tree::tree_table;
    for (int i = 1; i <= t.last_index; ++i) {
        bool later_sibling = false;
        for (int j = i + 1; j <= t.last_index && !later_sibling; ++j)
            later_sibling = t.nodes[j].parent == t.nodes[i].parent && tree::depth(t.nodes[j]) == tree::depth(t.nodes[i]);
        EXPECT_EQ((t.nodes[i].level & tree::last_child_bit) != 0, !later_sibling) << t.nodes[i].name << " at " << i;
    }
}

TEST(Scanner, AttributeMaskOnHostTree) {
    harness::TempDir dir;
    dir.mkdir("plain/sub");
    dir.mkdir(".cache");            // hidden; the dropped dot gives it a numbered DOS name
    dir.mkdir("ro");
    ::chmod(dir.path("ro").c_str(), 0555);   // read-only: owner write bit clear
    dir.write_file("file.txt", "x");
    dir.write_file(".profile", "x");
    struct Case {
        uint8_t mask;
        const char* tree;
    };
    const Case cases[] = {
        {0x27, "PLAIN [0]\n  SUB * [1]\nRO [0]\nCACHE~1 * [0]\n"},
        {0x00, "PLAIN * [0]\n  SUB * [1]\n"},
        {0x02, "PLAIN [0]\n  SUB * [1]\nCACHE~1 * [0]\n"},
        {0x01, "PLAIN [0]\n  SUB * [1]\nRO * [0]\n"},
    };
    for (const Case& c : cases) {
        boot_on(dir);
        tree::attribute_mask = c.mask;
        core::load_drive(false);
        EXPECT_EQ(dump_tree(), c.tree) << "mask " << int(c.mask);
    }
}

TEST(Scanner, QualifyingRuleOnExactAttributes) {
    harness::TempDir dir;
    struct Case {
        uint8_t mask;
        const char* tree;
    };
    const Case cases[] = {
        {0x27, "ZED [0]\nHID [0]\nSYS [0]\nRO [0]\nARC [0]\nALPHA * [0]\n"},
        {0x00, "ZED [0]\nALPHA * [0]\n"},
        {0x02, "ZED [0]\nHID [0]\nALPHA * [0]\n"},
        {0x20, "ZED [0]\nARC [0]\nALPHA * [0]\n"},
    };
    for (const Case& c : cases) {
        boot_on(dir);
        // Search order, not name order: ZED comes before ALPHA.
        FakeSearchScope search({{"C:",
                                 {{".", 0x10}, {"..", 0x10}, {"ZED", 0x10}, {"HID", 0x12}, {"SYS", 0x14},
                                  {"RO", 0x11}, {"ARC", 0x30}, {"FILE", 0x20}, {"HFILE", 0x02},
                                  {"PLAIN.TXT", 0x00}, {".DOT", 0x10}, {"ALPHA", 0x10}}}});
        tree::attribute_mask = c.mask;
        scan_root_only();
        EXPECT_EQ(dump_tree(), c.tree) << "mask " << int(c.mask);
    }
}

TEST(Scanner, DriveWithoutSubdirectoriesWritesNoCounter) {
    harness::TempDir dir;
    dir.write_file("only.txt", "x");
    boot_on(dir);
    const std::string before = harness::cell_chars(views::progress_row(), 44, 49);
    scan_root_only();
    EXPECT_EQ(tree::tree_table.last_index, 0);
    EXPECT_EQ(harness::cell_chars(views::progress_row(), 44, 49), before);
}

TEST(Scanner, CurrentDirectoryNode) {
    harness::TempDir dir;
    dir.mkdir("dos");
    dir.mkdir("util/bin");
    dir.mkdir(".hidden/deep");
    struct Case {
        const char* cwd;
        uint8_t mask;
        int index;
    };
    const Case cases[] = {
        {"util/bin", 0x27, 3},
        {"util", 0x27, 2},
        {"", 0x27, 0},                // the root is no stored node
        {".hidden/deep", 0x27, 5},
        {".hidden/deep", 0x00, 0},    // not admitted by the mask
    };
    for (const Case& c : cases) {
        boot_on(dir, c.cwd);
        tree::attribute_mask = c.mask;
        core::load_drive(false);
        EXPECT_EQ(tree::tree_table.current_index, c.index) << c.cwd << " mask " << int(c.mask);
    }
}

TEST(Scanner, ExactlyFullTable) {
    harness::TempDir dir;
    char name[32];
    for (int d = 0; d < 31; ++d)
        for (int c = 0; c < 32; ++c) {
            snprintf(name, sizeof name, "d%02d/c%02d", d, c);
            dir.mkdir(name);
        }
    boot_on(dir);
    scan_root_only();
    ASSERT_EQ(tree::tree_table.last_index, 1023);
    expect_last_child_bits_normal();
    EXPECT_EQ(harness::cell_chars(views::progress_row(), 44, 49), "(1024)");
}

TEST(Scanner, LargerTreeCutAtFullTable) {
    harness::TempDir dir;
    char name[32];
    for (int t = 0; t < 45; ++t)
        for (int c = 0; c < 25; ++c) {
            snprintf(name, sizeof name, "t%02d/c%02d", t, c);
            dir.mkdir(name);
        }
    // Each top directory takes 26 nodes: T00 to T38 whole, then T39 with
    // its first 8 children fills the table.
    boot_on(dir, "t44");
    core::load_drive(false);
    const tree::TreeTable& t = tree::tree_table;
    ASSERT_EQ(t.last_index, 1023);
    EXPECT_STREQ(t.nodes[1015].name, "T39");
    EXPECT_STREQ(t.nodes[1023].name, "C07");
    EXPECT_EQ(t.nodes[1023].parent, 1015);
    // The directories cut short keep their last stored child unmarked.
    EXPECT_EQ(t.nodes[1023].level, 2);
    EXPECT_EQ(t.nodes[1015].level, 1);
    // Directories finished before the table filled are marked as usual.
    EXPECT_STREQ(t.nodes[1014].name, "C24");
    EXPECT_EQ(t.nodes[1014].level, 2 | tree::last_child_bit);
    for (int i = 1; i <= 1015; i += 26) EXPECT_EQ(t.nodes[i].level, 1) << t.nodes[i].name;
    // The current directory T44 is beyond the table.
    EXPECT_EQ(t.current_index, 0);
}

// The scan with directories read ahead by threads stores the same table as
// without them, cut at the full table the same way, and the threads read at
// most their window beyond the directories the scan entered.
TEST(Scanner, ReadAheadStoresTheSameTable) {
    harness::TempDir dir;
    char name[48];
    for (int t = 0; t < 45; ++t)
        for (int c = 0; c < 25; ++c) {
            snprintf(name, sizeof name, "%s%02d/c%02d", t % 3 == 0 ? ".t" : t % 3 == 1 ? "t" : "a long name ", t, c);
            dir.mkdir(name);
        }
    dir.mkdir("t44/c00/x");
    std::string tables[2];
    for (int threads : {0, 4}) {
        boot_on(dir, "t44/c00/x");
        machine::msdos::testing::set_read_ahead_threads(threads);
        const machine::msdos::testing::ReadAheadCounts before = machine::msdos::testing::read_ahead_counts();
        core::load_drive(false);
        const machine::msdos::testing::ReadAheadCounts after = machine::msdos::testing::read_ahead_counts();
        ASSERT_EQ(tree::tree_table.last_index, 1023);
        tables[threads != 0] = dump_tree() + std::to_string(tree::tree_table.current_index);
        if (threads != 0) {
            EXPECT_GT(after.taken, before.taken);   // how many depends on the threads' pace
            EXPECT_LE(after.read - before.read, 1023 + machine::msdos::testing::read_ahead_window);
        }
        machine::msdos::testing::set_read_ahead_threads(-1);
    }
    EXPECT_EQ(tables[1], tables[0]);
}

TEST(Scanner, ProgressRow) {
    const int cases[][2] = {{20, 13}, {21, 14}, {26, 16}};
    for (const auto& c : cases) {
        views::view.visible_rows = static_cast<int16_t>(c[0]);
        EXPECT_EQ(views::progress_row(), c[1]) << c[0];
    }
    views::view = {};
}

TEST(Scanner, ProgressMessageAndCounterWhileScanning) {
    harness::TempDir dir;
    boot_on(dir);
    views::view.visible_rows = 21;
    const bool english = !build::pc9801;
    console::testing::set_text_profile(english ? 1 : 0);
    static std::string seen_message, seen_counter;
    seen_message.clear();
    seen_counter.clear();
    FakeSearchScope search({{"C:", {{"DOS", 0x10}}}});
    // At the root's find_next DOS is stored and scanned.
    tree_test::fake_search_observer() = [] {
        if (!seen_message.empty()) return;
        seen_message = harness::cell_chars(14, 18, 43);
        seen_counter = harness::cell_chars(14, 44, 48);
    };
    views::scan_with_progress();
    const std::string message = english ? std::string("C: Now Directory reading ")
                                        : std::string("C: \x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67\x83\x8a"
                                                      "\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x92\x86");
    EXPECT_EQ(seen_message.substr(0, message.size()), message);
    EXPECT_EQ(seen_counter, "(  2)");
    EXPECT_EQ(harness::cell_chars(14, 18, 50), std::string(33, ' '));
    EXPECT_EQ(tree::tree_table.last_index, 1);
}

TEST(Scanner, PathLimit) {
    harness::TempDir dir;
    const std::string twelve = "ABCDEFGH.IJK";
    // Four levels of 12-character names make a path of 54 characters; the
    // fifth name brings it to 66 (stored) or 67 (fatal).
    auto chain = [&](const std::string& last) {
        std::map<std::string, std::vector<FakeEntry>> dirs;
        std::string path = "C:";
        for (int level = 0; level < 4; ++level) {
            dirs[path] = {{twelve, 0x10}};
            path += "\\" + twelve;
        }
        dirs[path] = {{last, 0x10}};
        return dirs;
    };
    {
        boot_on(dir);
        FakeSearchScope search(chain("ABCDEFGH.IJ"));
        EXPECT_EQ(scan_root_only().status, tree::FillStatus::ok);
        EXPECT_EQ(tree::tree_table.last_index, 5);
    }
    const std::string long_path = "C:\\" + twelve + "\\" + twelve + "\\" + twelve + "\\" + twelve + "\\" + twelve;
    ASSERT_EQ(long_path.size(), 67u);
    {
        // The scan stops there and names the path; the program's end is drive loading's.
        boot_on(dir);
        FakeSearchScope search(chain(twelve));
        const tree::FillResult result = scan_root_only();
        EXPECT_EQ(result.status, tree::FillStatus::path_too_long);
        EXPECT_EQ(result.long_path, long_path);
        EXPECT_EQ(harness::stdout_text(), "");
    }
    struct Case {
        int profile;
        std::string first_line;
    };
    std::vector<Case> cases = {{0, "\npath \x82\xaa" "65\x95\xb6\x8e\x9a\x82\xf0\x89\x7a\x82\xa6\x82\xdc\x82\xb5\x82\xbd\x81\x49\n"}};
    if constexpr (build::has_english) cases.push_back({1, "\npath size over 65 character !\n"});
    for (const Case& c : cases) {
        boot_on(dir);
        console::testing::set_text_profile(static_cast<console::TextProfile>(c.profile));
        FakeSearchScope search(chain(twelve));
        int code = -1;
        try {
            core::load_drive(false);
        } catch (const machine::msdos::ProgramExit& e) {
            code = e.code;
        }
        EXPECT_EQ(code, 255);
        EXPECT_EQ(harness::stdout_text(), c.first_line + "PATH=" + long_path + "\n");
    }
}

// A scan looks at each entry once and reads each directory from where it
// was opened: one stat per entry below the root (and the root's own), no
// seek; on a tree just made (no directory's times are settled yet) and on
// a settled one, scanned twice (the second time after the first one's
// listings were kept).
TEST(Scanner, OneStatPerEntryAndNoSeek) {
    harness::TempDir dir;
    dir.mkdir("a/b/c/d");
    dir.write_file("a/b/c/d/deep.txt", "x");
    dir.write_file("a/b/one.txt", "12");
    dir.write_file("a/b/two.txt", "");
    dir.mkdir("a/b2");
    dir.mkdir(".hidden/inner");
    dir.write_file("top.txt", "x");
    dir.write_file(".profile", "x");
    ::symlink("a", dir.path("link").c_str());
    const auto all = std::filesystem::recursive_directory_iterator(dir.path());
    const long entries = std::distance(begin(all), end(all));
    for (bool settled : {false, true}) {
        boot_on(dir);
        if (settled) machine::msdos::testing::set_change_window(0);
        for (int scan = 1; scan <= 2; ++scan) {
            SCOPED_TRACE((settled ? "settled, scan " : "fresh, scan ") + std::to_string(scan));
            tree::tree_table.last_index = 0;
            host_calls::Counts counts;
            {
                host_calls::Counting counting;
                tree::scan_drive(nullptr);
                counts = counting.counts();
            }
            EXPECT_EQ(dump_tree(), "A [0]\n  B [1]\n    C * [2]\n      D * [3]\n  B2 * [1]\nHIDDEN~1 * [0]\n  INNER * [6]\n");
            EXPECT_GT(counts.stats, 0) << "the counting stand-ins saw no call";
            EXPECT_LE(counts.stats, entries + 1);
            EXPECT_EQ(counts.seeks, 0);
        }
    }
}

}  // namespace
