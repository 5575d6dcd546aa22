// Binary files of the emulated DOS: what a write replaces and what it never
// touches, the old file kept when a write fails, and the critical error of
// a write-protected disk.
#include <sys/mount.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/machine/msdos_test_tree.hpp"

namespace {

using namespace msdos_test;

bool write_file(const char* path, const std::string& bytes) {
    k::File* f = k::open(path, "wb");
    if (!f) return false;
    bool all = k::write(f, bytes.data(), bytes.size()) == bytes.size();
    return k::close(f) == 0 && all;
}

std::string read_file(const char* path) {
    k::File* f = k::open(path, "rb");
    if (!f) return "<none>";
    std::string out;
    char buf[1000];
    size_t n;
    while ((n = k::read(f, buf, sizeof buf)) > 0) out.append(buf, n);
    k::close(f);
    return out;
}

std::string big(size_t size) {
    std::string s(size, 0);
    for (size_t i = 0; i < size; ++i) s[i] = char(i * 7 + i / 251);
    return s;
}

class FileTest : public ::testing::Test {
protected:
    void SetUp() override { boot_drive(tree.root()); }
    Tree tree;
};

TEST_F(FileTest, WriteThenRead) {
    const std::string data = big(100000);   // more than one buffer
    ASSERT_TRUE(write_file("C:\\VOVORU.DAT", data));
    EXPECT_EQ(tree.host_names(""), std::vector<std::string>{"VOVORU.DAT"});   // no temporary file left
    EXPECT_EQ(tree.read("VOVORU.DAT"), data);
    EXPECT_EQ(read_file("c:\\vovoru.dat"), data);

    k::File* f = k::open("C:\\VOVORU.DAT", "rb");
    ASSERT_NE(f, nullptr);
    char head[3];
    EXPECT_EQ(k::read(f, head, 3), 3u);
    EXPECT_EQ(k::get_byte(f), uint8_t(data[3]));
    EXPECT_EQ(k::write(f, "x", 1), 0u);   // not open for writing
    std::string rest(data.size(), 0);
    EXPECT_EQ(k::read(f, rest.data(), rest.size()), data.size() - 4);
    EXPECT_EQ(k::get_byte(f), -1);
    k::close(f);
}

// The entry that has the DOS name is the one replaced, keeping its host name and mode.
TEST_F(FileTest, ReplacesTheEntryWithThatDosName) {
    tree.file("vovoru.dat", "old");
    chmod(tree.path("vovoru.dat").c_str(), 0640);
    ASSERT_TRUE(write_file("C:\\VOVORU.DAT", "new"));
    EXPECT_EQ(tree.host_names(""), std::vector<std::string>{"vovoru.dat"});
    EXPECT_EQ(tree.read("vovoru.dat"), "new");
    struct stat st;
    stat(tree.path("vovoru.dat").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(FileTest, JapaneseNameBecomesUtf8) {
    ASSERT_TRUE(write_file("C:\\\x93\xfa\x96\x7b.TXT", "x"));
    EXPECT_EQ(tree.host_names(""), std::vector<std::string>{"\xe6\x97\xa5\xe6\x9c\xac.TXT"});
}

TEST_F(FileTest, WhatIsNeverOpened) {
    tree.file("outside.txt", "keep");
    tree.dir("d");
    tree.link("d/vovoru.dat", "../outside.txt");
    tree.dir("d2/vovoru.dat");
    tree.file("ro.dat", "keep");
    chmod(tree.path("ro.dat").c_str(), 0444);
    const char* cases[][2] = {
        {"C:\\D\\VOVORU.DAT", "wb"},         // a link is never written through
        {"C:\\D\\VOVORU.DAT", "rb"},         // nor read through
        {"C:\\D2\\VOVORU.DAT", "wb"},        // a directory
        {"C:\\D2\\VOVORU.DAT", "rb"},
        {"C:\\RO.DAT", "wb"},                // read-only
        {"C:\\NONE\\VOVORU.DAT", "wb"},
        {"C:\\MISSING.DAT", "rb"},
        {"C:\\TOO LONG NAME.DAT", "wb"},     // not a DOS name
        {"C:\\A.B.C", "wb"},
        {"C:\\", "wb"},
        {"C:\\D\\..", "wb"},
        {"C:\\X.DAT", "ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(k::open(c[0], c[1]), nullptr) << c[0] << " " << c[1];
    EXPECT_EQ(tree.read("outside.txt"), "keep");
    EXPECT_EQ(tree.read("ro.dat"), "keep");
    EXPECT_EQ(tree.host_names("d"), std::vector<std::string>{"vovoru.dat"});
    EXPECT_EQ(tree.host_names(""), (std::vector<std::string>{"d", "d2", "outside.txt", "ro.dat"}));
}

// A write that fails part-way (here the file size limit) leaves the old file.
TEST_F(FileTest, FailedWriteKeepsTheOldFile) {
    tree.file("VOVORU.DAT", "old contents");
    int code = in_child([&] {
        boot_drive(tree.root());
        struct rlimit limit{40000, 40000};
        CHILD_CHECK(setrlimit(RLIMIT_FSIZE, &limit) == 0);
        k::File* f = k::open("C:\\VOVORU.DAT", "wb");
        CHILD_CHECK(f != nullptr);
        std::string data = big(100000);
        CHILD_CHECK(k::write(f, data.data(), data.size()) < data.size());
        CHILD_CHECK(k::close(f) == -1);
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(tree.read("VOVORU.DAT"), "old contents");
    EXPECT_EQ(tree.host_names(""), std::vector<std::string>{"VOVORU.DAT"});
}

// A program that ends (a fatal exit, say) with a file still open for
// writing leaves the old file and no temporary file behind.
TEST_F(FileTest, EndingWhileWritingKeepsTheOldFile) {
    tree.file("VOVORU.DAT", "old contents");
    k::File* f = k::open("C:\\VOVORU.DAT", "wb");
    ASSERT_NE(f, nullptr);
    std::string data = big(50000);
    ASSERT_EQ(k::write(f, data.data(), data.size()), data.size());
    EXPECT_THROW(k::exit_program(255), k::ProgramExit);
    EXPECT_EQ(tree.read("VOVORU.DAT"), "old contents");
    EXPECT_EQ(tree.host_names(""), std::vector<std::string>{"VOVORU.DAT"});
}

// While the file is being written it has no name, so a process killed
// meanwhile leaves nothing; a temporary file an older run left behind goes
// with the next write.
TEST_F(FileTest, WritingLeavesNoNameBehind) {
    tree.file("VOVORU.DAT", "old contents");
    tree.file(".zolt-VOVORU.DAT.tmp", "left by a run killed at its end");
    k::File* f = k::open("C:\\VOVORU.DAT", "wb");
    ASSERT_NE(f, nullptr);
    std::string data = big(50000);
    ASSERT_EQ(k::write(f, data.data(), data.size()), data.size());
    EXPECT_EQ(tree.host_names(""), (std::vector<std::string>{".zolt-VOVORU.DAT.tmp", "VOVORU.DAT"}));
    EXPECT_EQ(k::close(f), 0);
    EXPECT_EQ(tree.read("VOVORU.DAT"), data);
    EXPECT_EQ(tree.host_names(""), std::vector<std::string>{"VOVORU.DAT"});
}

// A replacement's fixed name left behind by a process killed before its
// rename goes at the next read of the file (a start reads its tree file
// first); one that a writer still holds stays.
TEST_F(FileTest, AStaleReplacementGoesAtTheNextRead) {
    for (bool old_file : {true, false}) {
        SCOPED_TRACE(old_file);
        if (old_file) tree.file("VOVORU.DAT", "old");
        tree.file(".zolt-VOVORU.DAT.tmp", "half");
        boot_drive(tree.root());
        k::File* f = k::open("C:\\VOVORU.DAT", "rb");
        EXPECT_EQ(f != nullptr, old_file);
        if (f) k::close(f);
        std::vector<std::string> expected;
        if (old_file) expected.push_back("VOVORU.DAT");
        EXPECT_EQ(tree.host_names(""), expected);
        if (old_file) unlink(tree.path("VOVORU.DAT").c_str());
    }
    tree.file(".zolt-VOVORU.DAT.tmp", "being written");
    int writer = ::open(tree.path(".zolt-VOVORU.DAT.tmp").c_str(), O_RDONLY);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    boot_drive(tree.root());
    EXPECT_EQ(k::open("C:\\VOVORU.DAT", "rb"), nullptr);
    EXPECT_EQ(tree.host_names(""), std::vector<std::string>{".zolt-VOVORU.DAT.tmp"});
    ::close(writer);
}

TEST_F(FileTest, FullDiskKeepsTheOldFile) {
    tree.dir("small");
    int code = in_child([&] {
        if (!private_mounts() || mount("tmpfs", tree.path("small").c_str(), "tmpfs", 0, "size=64k") != 0) {
            return child_skipped;
        }
        tree.file("small/VOVORU.DAT", "old contents");
        boot_drive(tree.path("small"));
        CHILD_CHECK(!write_file("C:\\VOVORU.DAT", big(200000)));
        CHILD_CHECK(tree.read("small/VOVORU.DAT") == "old contents");
        CHILD_CHECK(tree.host_names("small") == std::vector<std::string>{"VOVORU.DAT"});
        return 0;
    });
    if (code == child_skipped) GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_EQ(code, 0);
}

// Writing on a read-only file system is a disk error for the hook;
// a missing permission is an ordinary failure.
TEST_F(FileTest, WriteProtectedDiskAsksTheHook) {
    tree.dir("ro");
    int code = in_child([&] {
        if (!private_mounts() || mount("tmpfs", tree.path("ro").c_str(), "tmpfs", 0, "size=64k") != 0 ||
            mount(nullptr, tree.path("ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            return child_skipped;
        }
        BootSetup s;
        s.drives = {{'A', tree.root()}, {'C', tree.path("ro")}};
        boot(s);
        static int calls;
        k::set_critical_handler([](bool disk, uint8_t drive, uint16_t* code) {
            *code = 1;
            ++calls;
            return disk && drive == 2 && calls < 2 ? k::Answer::retry : k::Answer::fail;
        });
        CHILD_CHECK(k::open("C:\\VOVORU.DAT", "wb") == nullptr);
        CHILD_CHECK(calls == 2);
        CHILD_CHECK(write_file("A:\\X.DAT", "ok"));   // the other drive is writable
        CHILD_CHECK(calls == 2);
        return 0;
    });
    if (code == child_skipped) GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_EQ(code, 0);
}

TEST_F(FileTest, MissingPermissionIsAnOrdinaryFailure) {
    tree.dir("locked");
    int code = in_child([&] {
        if (geteuid() == 0 && (chown(tree.root().c_str(), 65534, 65534) != 0 ||
                               chown(tree.path("locked").c_str(), 65534, 65534) != 0 || setgid(65534) != 0 ||
                               setuid(65534) != 0)) {
            return child_skipped;
        }
        CHILD_CHECK(chmod(tree.path("locked").c_str(), 0555) == 0);
        boot_drive(tree.root());
        static int calls;
        k::set_critical_handler([](bool, uint8_t, uint16_t* code) {
            *code = 1;
            ++calls;
            return k::Answer::fail;
        });
        CHILD_CHECK(k::open("C:\\LOCKED\\VOVORU.DAT", "wb") == nullptr);
        CHILD_CHECK(calls == 0);
        return 0;
    });
    chmod(tree.path("locked").c_str(), 0755);
    if (code == child_skipped) GTEST_SKIP() << "cannot run as an ordinary user";
    EXPECT_EQ(code, 0);
}

}  // namespace
