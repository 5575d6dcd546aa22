// The DOS directory search over real host directories: attribute masks,
// wildcards, order, the names as the search returns them, and what is
// never listed (other file systems, links as directories, paths DOS cannot
// hold).
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/machine/msdos_test_tree.hpp"

namespace {

using namespace msdos_test;
using V = std::vector<Found>;

// A drive root with every kind of entry the search tells apart.
class SearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.dir("DOS/sub");
        tree.file("DOS/command.com", "x");
        tree.dir("util");
        tree.dir(".config");
        tree.file("readme.txt", "hello");
        tree.file(".env");
        tree.file("ro.dat");
        chmod(tree.path("ro.dat").c_str(), 0444);
        tree.link("link", "DOS");
        tree.file("zolt_exe.bat");
        boot_drive(tree.root());
    }
    Tree tree;
};

TEST_F(SearchTest, AttributeMasks) {
    const struct {
        uint16_t mask;
        V expected;
    } cases[] = {
        // Files of the file lists: normal, hidden and system, never directories.
        {0x06, {{"LINK", 0}, {"README.TXT", 0}, {"RO.DAT", 0x01}, {"ZOLT_EXE.BAT", 0}, {"ENV~1", 0x02}}},
        // The scanner's mask: everything; hidden entries after the others.
        {0x37,
         {{"DOS", 0x10}, {"LINK", 0}, {"README.TXT", 0}, {"RO.DAT", 0x01}, {"UTIL", 0x10}, {"ZOLT_EXE.BAT", 0},
          {"CONFIG~1", 0x12}, {"ENV~1", 0x02}}},
        // Read-only never excludes, so 0x16 lists the same.
        {0x16,
         {{"DOS", 0x10}, {"LINK", 0}, {"README.TXT", 0}, {"RO.DAT", 0x01}, {"UTIL", 0x10}, {"ZOLT_EXE.BAT", 0},
          {"CONFIG~1", 0x12}, {"ENV~1", 0x02}}},
        {0x10, {{"DOS", 0x10}, {"LINK", 0}, {"README.TXT", 0}, {"RO.DAT", 0x01}, {"UTIL", 0x10}, {"ZOLT_EXE.BAT", 0}}},
        {0x00, {{"LINK", 0}, {"README.TXT", 0}, {"RO.DAT", 0x01}, {"ZOLT_EXE.BAT", 0}}},
        {0x08, {}},   // volume labels: there are none
    };
    for (const auto& c : cases) EXPECT_EQ(search("C:\\*.*", c.mask), c.expected) << "mask " << c.mask;
}

TEST_F(SearchTest, DotsComeFirstOutsideTheRoot) {
    EXPECT_EQ(search("C:\\DOS\\*.*", 0x37), (V{{".", 0x10}, {"..", 0x10}, {"COMMAND.COM", 0}, {"SUB", 0x10}}));
    EXPECT_EQ(names("C:\\DOS\\*.*", 0x06), (std::vector<std::string>{"COMMAND.COM"}));
    EXPECT_EQ(names("C:\\DOS\\SUB\\*.*", 0x10), (std::vector<std::string>{".", ".."}));
}

TEST_F(SearchTest, PatternsAndPaths) {
    const struct {
        const char* pattern;
        uint16_t mask;
        std::vector<std::string> expected;
    } cases[] = {
        {"C:\\zolt_exe.bat", 0x06, {"ZOLT_EXE.BAT"}},   // as the program looks for the batch file
        {"C:\\DOS", 0x16, {"DOS"}},                     // RETURN: the directory still exists
        {"C:\\DOS", 0x06, {}},                          // a directory is no file
        {"C:\\dos\\..\\Util", 0x16, {"UTIL"}},
        {"C:\\*", 0x10, {"DOS", "LINK", "UTIL"}},       // "*" alone: no extension
        {"C:\\R*.*", 0x06, {"README.TXT", "RO.DAT"}},
        {"C:\\?O*.*", 0x10, {"DOS", "RO.DAT", "ZOLT_EXE.BAT"}},
        {"C:\\*.BAT", 0x06, {"ZOLT_EXE.BAT"}},
        {"C:\\README.T?T", 0x06, {"README.TXT"}},
        {"C:\\readme.txtx", 0x06, {"README.TXT"}},     // DOS drops what does not fit 8.3
        {"C:\\zolt_exe1.bat", 0x06, {"ZOLT_EXE.BAT"}},
        {"C:\\readme.txt.x", 0x06, {"README.TXT"}},    // and what follows a second dot
        {"*.BAT", 0x06, {"ZOLT_EXE.BAT"}},              // the current drive and directory
        {"C:\\NONE\\*.*", 0x37, {}},
        {"C:\\README.TXT\\*.*", 0x37, {}},               // a file is no directory
        {"C:\\", 0x37, {}},
        {"E:\\*.*", 0x37, {}},                           // beyond the drives
    };
    for (const auto& c : cases) EXPECT_EQ(names(c.pattern, c.mask), c.expected) << c.pattern;
}

TEST_F(SearchTest, RecordFields) {
    k::SearchRecord r;
    ASSERT_EQ(k::find_first("C:\\README.TXT", 0x06, &r), 0);
    EXPECT_EQ(uint32_t{r.size}, 5u);   // a copy: the packed field is not aligned
    EXPECT_GE(r.date >> 9, 2020 - 1980);   // the file was written just now
    EXPECT_EQ(std::string(r.name, 11), std::string("README.TXT\0", 11));
    EXPECT_EQ(k::find_next(&r), -1);
    EXPECT_EQ(k::find_next(&r), -1);   // an ended search stays ended
}

// Links are files: never followed, so neither a loop nor a way out arises.
TEST_F(SearchTest, SymbolicLinksAreFiles) {
    tree.link("loop", "loop");
    tree.link("up", "..");
    boot_drive(tree.root());
    EXPECT_EQ(search("C:\\L*.*", 0x37), (V{{"LINK", 0}, {"LOOP", 0}}));
    EXPECT_EQ(search("C:\\UP", 0x37), (V{{"UP", 0}}));
    for (const char* p : {"C:\\LINK\\*.*", "C:\\UP\\*.*", "C:\\LOOP\\*.*"}) {
        EXPECT_EQ(names(p, 0x37), std::vector<std::string>{}) << p;
    }
    EXPECT_EQ(k::change_dir("C:\\LINK"), -1);
    EXPECT_EQ(k::change_dir("C:\\UP"), -1);
}

// Nested searches stay apart, as the scanner keeps one per level.
TEST_F(SearchTest, NestedSearchesKeepTheirPlace) {
    k::SearchRecord outer, inner;
    ASSERT_EQ(k::find_first("C:\\*.*", 0x10, &outer), 0);
    EXPECT_STREQ(outer.name, "DOS");
    ASSERT_EQ(k::find_first("C:\\DOS\\*.*", 0x10, &inner), 0);
    EXPECT_STREQ(inner.name, ".");
    ASSERT_EQ(k::find_next(&outer), 0);
    EXPECT_STREQ(outer.name, "LINK");
    ASSERT_EQ(k::find_next(&inner), 0);
    EXPECT_STREQ(inner.name, "..");
}

TEST_F(SearchTest, DirectoryThatVanishesEndsTheSearch) {
    tree.file("gone/a.txt");
    tree.file("gone/b.txt");
    k::SearchRecord r;
    ASSERT_EQ(k::find_first("C:\\GONE\\*.*", 0x06, &r), 0);
    EXPECT_STREQ(r.name, "A.TXT");
    std::filesystem::remove_all(tree.path("gone"));
    EXPECT_EQ(k::find_next(&r), -1);
}

// The listing follows changes at once, even within a timestamp's tick.
TEST_F(SearchTest, ChangesShowAtOnce) {
    EXPECT_EQ(names("C:\\DOS\\*.*", 0x06), (std::vector<std::string>{"COMMAND.COM"}));
    tree.file("DOS/Command.com");
    EXPECT_EQ(names("C:\\DOS\\*.*", 0x06), (std::vector<std::string>{"COMMAND.COM", "COMMAN~1.COM"}));
    std::filesystem::remove(tree.path("DOS/command.com"));
    EXPECT_EQ(names("C:\\DOS\\*.*", 0x06), (std::vector<std::string>{"COMMAND.COM"}));
}

TEST(Search, NamesOnDisk) {
    Tree tree;
    for (const char* n : {"Readme", "README", "\xe6\x97\xa5\xe6\x9c\xac", "bad\xff", "a b.txt", ".bashrc"}) {
        tree.file(n);
    }
    boot_drive(tree.root());
    EXPECT_EQ(names("C:\\*.*", 0x06), (std::vector<std::string>{"A_B~1.TXT", "BAD_~1", "README", "README~1",
                                                                "\x93\xfa\x96\x7b", "BASHRC~1"}));
    // Every name the search gives leads back to its entry.
    for (const std::string& n : names("C:\\*.*", 0x06)) {
        EXPECT_EQ(names("C:\\" + n, 0x06), std::vector<std::string>{n});
    }
    EXPECT_EQ(names("C:\\readme~1", 0x06), std::vector<std::string>{"README~1"});
}

// The search order: the ordinary entries, then the hidden ones, each by
// the bytes of their DOS names as unsigned values, names that differ in
// each of their twelve bytes (the eighth and ninth included), a shorter name
// before its longer spellings, and bytes of code page 932 above ASCII; in a
// small folder and in one of thousands of names.
TEST(Search, OrderByEveryByteOfTheName) {
    const V expected{{".", 0x10},         {"..", 0x10},        {"!", 0},
                     {"1", 0},            {"A", 0},            {"A.A", 0},
                     {"A.B", 0},          {"A0", 0},           {"AA.B", 0},
                     {"AB", 0x10},        {"ABCDEFGG", 0},     {"ABCDEFGH", 0},
                     {"ABCDEFGH.A", 0},   {"ABCDEFGH.AA", 0},  {"ABCDEFGH.AB", 0},
                     {"ABCDEFGH.ABC", 0}, {"ABCDEFGH.ABD", 0}, {"ABCDEFGH.B", 0},
                     {"A_", 0},           {"B", 0},            {"ZZ", 0},
                     {"{X}", 0},          {"~", 0},            {"\x93\xfa\x96\x7b", 0},
                     {"\xb1", 0},        {"A~1", 0x02},       {"B~1", 0x12},
                     {"ZZ~1", 0x02}};
    for (int fillers : {0, 4000}) {
        Tree tree;
        for (const char* n : {"b", "a", "a.b", "a.a", "aa.b", "a0", "a_", "!", "1", "~", "{x}", "abcdefgh",
                              "abcdefgg", "abcdefgh.a", "abcdefgh.b", "abcdefgh.aa", "abcdefgh.ab", "abcdefgh.abc",
                              "abcdefgh.abd", "\xe6\x97\xa5\xe6\x9c\xac", "\xef\xbd\xb1", "zz", ".zz", ".a"}) {
            tree.file(std::string("keys/") + n);
        }
        tree.dir("keys/ab");
        tree.dir("keys/.b");
        // Names of their own between B and ZZ, in reverse byte order on the disk.
        for (int i = fillers; i > 0; --i) tree.file("keys/f" + std::to_string(100000 + i));
        boot_drive(tree.root());
        V found = search("C:\\KEYS\\*.*", 0x37);
        ASSERT_EQ(found.size(), expected.size() + size_t(fillers));
        // The fillers stand together, in order, after B.
        const auto b = std::find(found.begin(), found.end(), Found{"B", 0});
        ASSERT_NE(b, found.end());
        for (int i = 1; i <= fillers; ++i) ASSERT_EQ(b[i].name, "F" + std::to_string(100000 + i)) << i;
        found.erase(b + 1, b + 1 + fillers);
        EXPECT_EQ(found, expected) << fillers << " names besides";
    }
}

// 66 characters is the longest path DOS holds: "C:\" and the directories.
TEST(Search, PathsLongerThanDosHoldsAreNotListed) {
    Tree tree;
    const std::string deep = "dddddddd/dddddddd/dddddddd/dddddddd/dddddddd/dddddddd";  // C:\ + 53 = 56
    tree.dir(deep + "/abcdef.xy/below");    // 66 characters: listed; anything below is not
    tree.dir(deep + "/abcdefg.xy");          // 67 characters
    tree.file(deep + "/longname.txt");      // files have no such limit
    boot_drive(tree.root());
    const std::string dos = "C:\\DDDDDDDD\\DDDDDDDD\\DDDDDDDD\\DDDDDDDD\\DDDDDDDD\\DDDDDDDD";
    EXPECT_EQ(names(dos + "\\*.*", 0x16), (std::vector<std::string>{".", "..", "ABCDEF.XY", "LONGNAME.TXT"}));
    EXPECT_EQ(names(dos + "\\ABCDEF.XY\\*.*", 0x16), (std::vector<std::string>{".", ".."}));
    EXPECT_EQ(k::change_dir((dos + "\\ABCDEFG.XY").c_str()), -1);
    ASSERT_EQ(k::change_dir((dos + "\\ABCDEF.XY").c_str()), 0);
    EXPECT_EQ(current_dir().size(), 63u);
}

// A drive holds one file system: mount points of others are not listed.
TEST(Search, OtherFileSystemsAreNotListed) {
    struct stat root, proc;
    if (stat("/", &root) != 0 || stat("/proc", &proc) != 0 || root.st_dev == proc.st_dev) {
        GTEST_SKIP() << "no /proc of its own";
    }
    boot_drive("/");
    std::vector<std::string> all = names("C:\\*.*", 0x37);
    EXPECT_EQ(std::count(all.begin(), all.end(), "PROC"), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), "TMP"), 1);
    EXPECT_EQ(k::change_dir("C:\\PROC"), -1);
}

TEST(Search, MountPointInsideADrive) {
    Tree tree;
    tree.dir("mnt");
    tree.dir("plain");
    int code = in_child([&] {
        if (!private_mounts() || mount("tmpfs", tree.path("mnt").c_str(), "tmpfs", 0, "size=64k") != 0) {
            return child_skipped;
        }
        boot_drive(tree.root());
        CHILD_CHECK(names("C:\\*.*", 0x37) == std::vector<std::string>{"PLAIN"});
        CHILD_CHECK(names("C:\\MNT\\*.*", 0x37).empty());
        return 0;
    });
    if (code == child_skipped) GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_EQ(code, 0);
}

// An unreadable directory is listed but holds nothing; as a drive it is not
// ready. Access needs a user the permissions apply to.
TEST(Search, UnreadableDirectories) {
    Tree tree;
    tree.file("locked/inside.txt");
    int code = in_child([&] {
        if (geteuid() == 0) {
            if (chown(tree.root().c_str(), 65534, 65534) != 0 || chown(tree.path("locked").c_str(), 65534, 65534) != 0 ||
                setgid(65534) != 0 || setuid(65534) != 0) {
                return child_skipped;
            }
        }
        CHILD_CHECK(chmod(tree.path("locked").c_str(), 0) == 0);
        boot_drive(tree.root());
        CHILD_CHECK(names("C:\\*.*", 0x37) == std::vector<std::string>{"LOCKED"});
        CHILD_CHECK(names("C:\\LOCKED\\*.*", 0x37).empty());

        BootSetup s;
        s.drives = {{'C', tree.root()}, {'D', tree.path("locked")}};
        boot(s);
        static int calls;
        k::set_critical_handler([](bool disk, uint8_t drive, uint16_t* code) {
            *code = 1;
            calls += disk && drive == 3;
            return k::Answer::fail;
        });
        CHILD_CHECK(current_dir(4) == "<fail>");
        CHILD_CHECK(calls == 1);
        return 0;
    });
    chmod(tree.path("locked").c_str(), 0755);
    if (code == child_skipped) GTEST_SKIP() << "cannot run as an ordinary user";
    EXPECT_EQ(code, 0);
}

// The test machines' search replaces the host's.
TEST(Search, HookReplacesTheHost) {
    Tree tree;
    boot_drive(tree.root());
    static int calls;
    calls = 0;
    k::testing::set_search_hook([](const char* pattern, uint16_t mask, k::SearchRecord* r, bool first) {
        ++calls;
        if (first && (std::string(pattern) != "C:\\X\\*.*" || mask != 0x37)) return -1;
        if (!first && pattern != nullptr) return -1;
        std::memset(r, 0, sizeof *r);
        std::strcpy(r->name, first ? "ONE" : "TWO");
        r->attribute = 0x10;
        return calls <= 2 ? 0 : -1;
    });
    EXPECT_EQ(names("C:\\X\\*.*", 0x37), (std::vector<std::string>{"ONE", "TWO"}));
    k::testing::set_search_hook(nullptr);
    EXPECT_EQ(names("C:\\X\\*.*", 0x37), std::vector<std::string>{});
}

}  // namespace
