// VOVORU.DAT byte for byte, the reader over damaged files, and load_drive:
// the tree file against the disk, the rescan that leaves the file alone,
// and the frame drawn before the drive check only at start-up.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "build.hpp"
#include "core/drive_loading.hpp"
#include "core/lifecycle.hpp"
#include "machine/msdos/msdos.hpp"
#include "tests/program/tree_test_util.hpp"
#include "tests/support/harness.hpp"
#include "tree/node_text.hpp"
#include "tree/tree_file.hpp"
#include "tree/tree_table.hpp"
#include "views/view_state.hpp"

namespace {

using tree_test::boot_on;
using tree_test::dump_tree;


// Tree files are either composed as byte strings or produced by write_tree_file, and they lie in a
// host directory that the booted machine sees as a drive. The argument of load_drive picks the
// source: true reads the tree file, false scans the disk. Results are compared through dump_tree,
// the tree table, the screen or the raw bytes of the file. A machine has to be booted before
// load_drive runs. Where the program ends itself, the exit arrives as a ProgramExit exception that
// carries the code.
std::string read_host(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A record: the name zero-filled to 13 bytes (13 non-zero bytes allowed),
// two zero bytes, the level byte.
std::string record(const std::string& name, uint8_t level) {
    std::string r(16, '\0');
    // The number of bytes replaced equals the number put in, so the record stays 16 bytes long and
    // the level remains at offset 15. Zeros inside the name are copied too, which lets a test
    // place junk behind them.
    r.replace(0, name.size() < 13 ? name.size() : 13, name.substr(0, 13));
    r[15] = static_cast<char>(level);
    return r;
}

// load_drive from the tree file when it ends the program: the exit code
// (-1 when it returned).
int exit_code_of_load() {
    try {
        core::load_drive(true);
    } catch (const machine::msdos::ProgramExit& e) {
        return e.code;
    }
    return -1;
}

// The explicit length keeps the zero byte, which a plain C string would lose.
const std::string separator("\x1A\x00", 2);
const std::string trailer(2, '\0');

// A tree file with any text section, then the records.
std::string file_of(const std::vector<std::string>& records, const std::string& text = "C:\\ \r\n") {
    std::string bytes = text + separator;
    for (const std::string& r : records) bytes += r;
    return bytes + trailer;
}

TEST(TreeFile, RootAloneRoundTrip) {
    harness::TempDir dir;
    boot_on(dir);
    core::load_drive(false);
    tree::write_tree_file();
    // The root still gets a record, all zeros. On reading, a first record that begins with zero
    // yields no directories, hence last_index 0 below.
    EXPECT_EQ(read_host(dir.path("VOVORU.DAT")), "C:\\ \r\n" + separator + std::string(16, '\0') + trailer);
    boot_on(dir);
    core::load_drive(true);
    EXPECT_EQ(tree::tree_table.last_index, 0);
}

TEST(TreeFile, WrittenByteForByteAndReadBack) {
    harness::TempDir dir;
    dir.mkdir("dos");
    dir.mkdir("util/bin");
    boot_on(dir);
    core::load_drive(false);
    // The number in brackets is the parent's index with the root as 0, so BIN hangs below node 2,
    // UTIL. The star marks a last child.
    const std::string tree = "DOS [0]\nUTIL * [0]\n  BIN * [2]\n";
    ASSERT_EQ(dump_tree(), tree);
    tree::write_tree_file();
    // The level byte is the depth plus 0x80 for a last child: UTIL at depth 1 gives 0x81, BIN at
    // depth 2 gives 0x82.
    const std::string expected = "C:\\ \r\n|--DOS \r\n|--UTIL \r\n   |--BIN \r\n" + separator +
                                 record("DOS", 0x01) + record("UTIL", 0x81) + record("BIN", 0x82) + trailer;
    const std::string written = read_host(dir.path("VOVORU.DAT"));
    // The text lines take 6 + 9 + 10 + 12 = 37 bytes, the separator 2, three records 48 and the
    // trailer 2.
    EXPECT_EQ(written.size(), 89u);
    EXPECT_EQ(written, expected);

    // Read back where the disk no longer agrees: the file wins.
    dir.mkdir("new");
    boot_on(dir);
    core::load_drive(true);
    EXPECT_EQ(dump_tree(), tree);
}

// Bytes left behind a name's zero, in a search record as DOS leaves it or
// in a record of a damaged file, are not part of the name: the file written
// afterwards zero-fills every name.
TEST(TreeFile, NamesAreWrittenZeroFilledWhateverFollowedTheirZero) {
    harness::TempDir dir;
    // The length is given because the constructor would otherwise stop at the embedded zero and
    // the junk would be lost.
    const std::string dos_with_junk("DOS\0LEFTOVER", 12);
    const std::string bin_with_junk("BIN\0\xff\xff", 6);
    const std::string expected = "C:\\ \r\n|--DOS \r\n   |--BIN \r\n" + separator + record("DOS", 0x81) +
                                 record("BIN", 0x82) + trailer;
    for (bool from_file : {true, false}) {
        SCOPED_TRACE(from_file ? "read from the tree file" : "scanned");
        // Writing the junk file again in each pass matters: the first pass leaves the expected
        // bytes behind, and the second could then match without having written anything.
        dir.write_file("VOVORU.DAT", file_of({record(dos_with_junk, 0x81), record(bin_with_junk, 0x82)}));
        boot_on(dir);
        {
            // The search is faked because a host directory name cannot hold bytes behind a zero.
            // 0x10 is the DOS directory attribute. The block confines the fake to load_drive.
            tree_test::FakeSearchScope search(
                {{"C:", {{dos_with_junk, 0x10}}}, {"C:\\DOS", {{bin_with_junk, 0x10}}}});
            core::load_drive(from_file);
        }
        ASSERT_EQ(dump_tree(), "DOS * [0]\n  BIN * [1]\n");
        tree::write_tree_file();
        EXPECT_EQ(read_host(dir.path("VOVORU.DAT")), expected);
    }
}

TEST(TreeFile, DamagedFiles) {
    harness::TempDir dir;
    dir.mkdir("real");   // shows up only if the drive were scanned
    struct Case {
        const char* what;
        std::string bytes;
        const char* tree;
    };
    // Levels are compared with the stored level of the previous record, not with the depth
    // assigned to it. For 1, 5, 3, 1, B is deeper than A and opens depth 2; C's 3 is not deeper
    // than 5, so it joins B, and so does D. In the cut file, 6 + 2 + 32 keeps the text, the
    // separator and two whole records; the 7 bytes of a third are ignored, and both open levels
    // get their last-child mark.
    const Case cases[] = {
        {"no separator", "C:\\ \r\n|--DOS \r\n" + record("DOS", 0x81) + trailer, ""},
        {"empty file", "", ""},
        {"no whole record", "C:\\ \r\n" + separator + std::string(10, 'A'), ""},
        {"only the trailer after the separator", "C:\\ \r\n" + separator + trailer, ""},
        {"first record begins with zero", file_of({record("", 0x01), record("DOS", 0x81)}), ""},
        {"cut inside the records, open levels closed",
         file_of({record("UTIL", 0x01), record("BIN", 0x02)}) .substr(0, 6 + 2 + 32) + record("X", 3).substr(0, 7),
         "UTIL * [0]\n  BIN * [1]\n"},
        {"a 13-byte name keeps 12", file_of({record("ABCDEFGHIJKLM", 0x81)}), "ABCDEFGHIJKL * [0]\n"},
        {"any deeper level opens one level, any other is a sibling",
         file_of({record("A", 1), record("B", 5), record("C", 3), record("D", 0x81)}),
         "A * [0]\n  B [1]\n  C [1]\n  D * [1]\n"},
        {"a last child closes its level",
         file_of({record("A", 1), record("B", 0x82), record("C", 0x81)}), "A [0]\n  B * [1]\nC * [0]\n"},
        {"levels are assigned, not copied",
         file_of({record("A", 0x07), record("B", 0x87)}), "A [0]\nB * [0]\n"},
        {"the text section and the byte after the separator are not read",
         std::string("garbage\x00\xff\r\n\x1A\xEE", 13) + record("DOS", 0x81) + trailer, "DOS * [0]\n"},
    };
    for (const Case& c : cases) {
        dir.write_file("VOVORU.DAT", c.bytes);
        boot_on(dir);
        core::load_drive(true);
        EXPECT_EQ(dump_tree(), c.tree) << c.what;
    }
}

// The deepest chain a 66-character path holds (32 levels of one-letter
// names), with a branch beside it halfway and directories after it, scanned
// with its bottom current, written and read back: the same tree, and the
// bottom is the current node again.
TEST(TreeFile, DeepestChainScannedWrittenAndReadBack) {
    harness::TempDir dir;
    std::string chain = "A";
    for (int i = 1; i < 32; ++i) chain += "/A";
    dir.mkdir(chain);
    dir.mkdir(chain.substr(0, 31) + "/B/C");
    dir.mkdir("D");
    boot_on(dir, chain);
    core::load_drive(false);
    const tree::TreeTable& t = tree::tree_table;
    ASSERT_EQ(t.last_index, 35);   // 32 A, B, C and D
    int bottom = 0;
    for (int i = 1; i <= t.last_index; ++i)
        if (tree::depth(t.nodes[i]) == 32) bottom = i;
    ASSERT_NE(bottom, 0);
    EXPECT_EQ(t.current_index, bottom);
    EXPECT_EQ(t.nodes[bottom].level, 0x80 | 32);
    std::string deepest_path = "C:";
    for (int i = 0; i < 32; ++i) deepest_path += "\\A";
    char path[96];
    EXPECT_EQ(tree::node_path(path, bottom), deepest_path);
    EXPECT_EQ(deepest_path.size(), 66u);
    for (int i = bottom; i != 0; i = t.nodes[i].parent)
        EXPECT_EQ(tree::depth(t.nodes[t.nodes[i].parent]), tree::depth(t.nodes[i]) - 1);
    EXPECT_STREQ(t.nodes[35].name, "D");
    EXPECT_EQ(t.nodes[35].level, 0x80 | 1);
    const std::string scanned = dump_tree();

    tree::write_tree_file();
    boot_on(dir, chain);
    core::load_drive(true);
    EXPECT_EQ(dump_tree(), scanned);
    EXPECT_EQ(t.current_index, bottom);
}

// Names a damaged file leaves empty add only the backslash to a path: 63
// levels fit in 66 characters, one more ends the program.
TEST(TreeFile, EmptyNamesNestAsFarAsThePathAllows) {
    harness::TempDir dir;
    auto file = [](int levels) {
        std::vector<std::string> records = {record("A", 1)};
        for (int level = 2; level <= levels; ++level)
            records.push_back(record("", static_cast<uint8_t>(level | (level == levels ? 0x80 : 0))));
        return file_of(records);
    };
    dir.write_file("VOVORU.DAT", file(63));
    boot_on(dir);
    core::load_drive(true);
    const tree::TreeTable& t = tree::tree_table;
    ASSERT_EQ(t.last_index, 63);
    for (int i = 1; i <= 63; ++i) {
        EXPECT_EQ(t.nodes[i].parent, i - 1);
        EXPECT_EQ(t.nodes[i].level, 0x80 | i);   // each the only child of the one before
    }
    dir.write_file("VOVORU.DAT", file(64));
    boot_on(dir);
    EXPECT_EQ(exit_code_of_load(), 255);
    EXPECT_NE(harness::stdout_text().find("PATH=C:\\A" + std::string(63, '\\') + "\n"), std::string::npos);
}

TEST(TreeFile, AtMost1023RecordsAreRead) {
    harness::TempDir dir;
    std::vector<std::string> records;
    for (int i = 0; i < 1100; ++i) records.push_back(record("N" + std::to_string(i), 1));
    dir.write_file("VOVORU.DAT", file_of(records));
    boot_on(dir);
    core::load_drive(true);
    const tree::TreeTable& t = tree::tree_table;
    // The root holds index 0 and N0 lands at index 1, so the last record accepted is N1022 at
    // index 1023.
    ASSERT_EQ(t.last_index, 1023);
    EXPECT_STREQ(t.nodes[1023].name, "N1022");
    // The record itself holds a plain 1; the last-child bit is added when reading stops and the
    // open level is closed.
    EXPECT_EQ(t.nodes[1023].level, 0x81);
    EXPECT_EQ(t.nodes[1022].level, 0x01);
}

TEST(TreeFile, PathOverLimitEndsTheProgram) {
    harness::TempDir dir;
    const std::string twelve = "ABCDEFGH.IJK";
    dir.write_file("VOVORU.DAT", file_of({record(twelve, 1), record(twelve, 2), record(twelve, 3),
                                          record(twelve, 4), record(twelve, 0x85)}));
    boot_on(dir);
    EXPECT_EQ(exit_code_of_load(), 255);
    std::string path = "C:";
    for (int i = 0; i < 5; ++i) path += "\\" + twelve;
    EXPECT_EQ(harness::stdout_text(),
              "\npath \x82\xaa" "65\x95\xb6\x8e\x9a\x82\xf0\x89\x7a\x82\xa6\x82\xdc\x82\xb5\x82\xbd\x81\x49\n"
              "PATH=" + path + "\n");
}

TEST(TreeFile, StaleFileShowsItsTreeWithTheDirectoryCurrentNow) {
    harness::TempDir dir;
    dir.mkdir("dos");
    dir.mkdir("util");
    dir.write_file("VOVORU.DAT", file_of({record("DOS", 1), record("GONE", 1), record("UTIL", 0x81)}));
    boot_on(dir, "util");
    core::load_drive(true);
    EXPECT_EQ(dump_tree(), "DOS [0]\nGONE [0]\nUTIL * [0]\n");
    // GONE occupies index 2 in the file's tree, so UTIL is node 3; a scan of the disk would have
    // put it at 2.
    EXPECT_EQ(tree::tree_table.current_index, 3);
    EXPECT_STREQ(tree::tree_table.current_path, "C:\\UTIL");
    // The missing directory is listed on its tree row like the others.
    EXPECT_EQ(harness::cell_chars(6, 5, 8), "GONE");
}

TEST(TreeFile, RescanLeavesTheFileAlone) {
    harness::TempDir dir;
    dir.mkdir("new");
    // OLD exists only in the file and NEW only on the disk, so the dump tells which source was
    // used.
    const std::string bytes = file_of({record("OLD", 0x81)});
    dir.write_file("VOVORU.DAT", bytes);
    boot_on(dir);
    core::load_drive(false);
    EXPECT_EQ(dump_tree(), "NEW * [0]\n");
    EXPECT_EQ(read_host(dir.path("VOVORU.DAT")), bytes);
}

TEST(TreeFile, FrameBeforeTheDriveCheckOnlyAtStartUp) {
    harness::TempDir dir;
    for (bool running : {false, true}) {
        harness::MachineSetup setup;
        setup.drives = {{'A', dir.path()}, {'C', dir.path()}};
        harness::boot_machine(setup);
        core::browse_running = running;
        tree::drive_state.current_drive = 1;   // B: below the drive count, not mapped
        tree::drive_state.tree_drive = 2;
        tree::drive_state.drive_count = 3;
        static std::string top_row;
        top_row.clear();
        const std::string before = harness::cell_chars(1, 6, 20);
        harness::on_idle([] {
            // Only the first idle call records the row and pushes the key; the row is then no
            // longer empty, and later calls return at once.
            if (!top_row.empty()) return;
            top_row = harness::cell_chars(1, 6, 20);
            harness::push_key(build::pc9801 ? 0x001B : 0x011B);   // ESC
        });
        int code = 0;
        try {
            core::load_drive(true);
        } catch (const machine::msdos::ProgramExit& e) {
            code = e.code;
        }
        harness::on_idle({});
        if (running) {
            EXPECT_EQ(top_row, before);
            EXPECT_EQ(code, 0);
            // Escape during browsing goes back to the drive of the tree, so current_drive changes
            // from 1 to 2 and the program carries on.
            EXPECT_EQ(tree::drive_state.current_drive, 2);
        } else {
            EXPECT_EQ(top_row, "[ Branchwalk ] ");
            EXPECT_EQ(code, 1);   // cancelled at start-up: the program ends
        }
    }
}

}  // namespace
