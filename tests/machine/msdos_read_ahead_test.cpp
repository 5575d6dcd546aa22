// The scan's read-ahead: a depth-first walk with nested searches, as the
// scanner makes it, returns record for record what it returns without the
// threads (hidden, read-only, linked, unreadable and deep directories, the
// 66-character limit, other masks, a drive not ready), a directory replaced
// after the threads read it is read afresh, and the threads stay within
// their window of the walk.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/machine/msdos_test_tree.hpp"

namespace {

using namespace msdos_test;

bool read_at_least(int before, int count);

// The walk of drive C: over `root` with the given threads (0: none).
std::vector<Seen> walk_with(const std::string& root, int threads, uint16_t mask) {
    boot_drive(root);
    k::testing::set_read_ahead_threads(threads);
    // The walk begins once the threads have read a few directories, so that
    // it meets some read ahead whatever the threads' pace.
    const int before = k::testing::read_ahead_counts().read;
    std::vector<Seen> seen;
    walk("C:", mask, &seen, [&] {
        if (threads > 0) {
            EXPECT_TRUE(read_at_least(before, 8));
        }
    });
    k::testing::set_read_ahead_threads(-1);
    return seen;
}

// A tree with something of each kind, and more directories in one folder
// than the threads' window holds.
void fill(const Tree& tree) {
    tree.file("one/two/three/deep.txt", "abc");
    tree.file("one/two/ro.dat", "12");
    chmod(tree.path("one/two/ro.dat").c_str(), 0444);
    tree.dir("one/read-only");
    chmod(tree.path("one/read-only").c_str(), 0555);
    tree.file("one/.hidden/x", "x");
    tree.dir(".config/sub");
    tree.dir("one/Two-long-name/sub");
    tree.dir("one/TWO-LONG-NAME-again");
    tree.file("日本語/写真/a.jpg", "jpeg");
    tree.file("four/a.b.c", "12345");
    // Names whose order each byte of the DOS name decides.
    for (const char* n : {"abcdefgh", "abcdefgg", "abcdefgh.a", "abcdefgh.ab", "abcdefgh.abd", "abcdefgh.abc", "a",
                          "a.a", "\xef\xbd\xb1", ".a", "~"}) {
        tree.dir(std::string("keys/") + n + "/x");
    }
    tree.link("four/link", "../one");
    std::string chain = "deep";
    for (int level = 0; level < 33; ++level) chain += "/a";   // beyond what 66 characters hold
    tree.file(chain + "/end.txt");
    for (int i = 0; i < 3 * k::testing::read_ahead_window; ++i) {
        tree.file("wide/dir" + std::to_string(i) + "/f.txt", std::string(size_t(i % 7), 'x'));
    }
}

TEST(ReadAhead, WalkReturnsWhatItReturnsWithoutThreads) {
    Tree tree;
    fill(tree);
    for (uint16_t mask : {0x37, 0x16, 0x10}) {
        const std::vector<Seen> alone = walk_with(tree.root(), 0, mask);
        const int taken = k::testing::read_ahead_counts().taken;
        const std::vector<Seen> ahead = walk_with(tree.root(), 4, mask);
        EXPECT_EQ(ahead, alone) << "mask " << mask;
        EXPECT_GT(k::testing::read_ahead_counts().taken, taken) << "mask " << mask;
        EXPECT_GT(alone.size(), 200u);
    }
}

// Names kept from one run to the next come out the same whether the
// threads read the folders ahead or not: folders without subdirectories
// whose names are all the first sight's (the threads' naming serves), one
// with numbered names (written down), one whose remembered name differs
// from the first sight's once a spelling is gone.
TEST(ReadAhead, KeptNamesAsWithoutThreads) {
    auto two_runs = [](int threads) {
        Tree tree, state;
        for (int i = 0; i < 2 * k::testing::read_ahead_window; ++i) {
            tree.file("plain/dir" + std::to_string(i) + "/f" + std::to_string(i) + ".txt", "x");
        }
        tree.file("late/numbered/long-name-one.txt", "1");
        tree.file("late/numbered/long-name-two.txt", "2");
        tree.file("late/spellings/FILE.TXT", "upper");
        tree.file("late/spellings/file.txt", "lower");
        BootSetup s;
        s.drives = {{'C', tree.root()}};
        s.host_cwd = tree.root();
        s.state_dir = state.root() + "/zolt";
        std::vector<Seen> seen;
        for (int run = 0; run < 2; ++run) {
            boot(s);
            k::testing::set_read_ahead_threads(threads);
            const int before = k::testing::read_ahead_counts().read;
            walk("C:", 0x37, &seen, [&] {
                if (threads > 0) EXPECT_TRUE(read_at_least(before, 8));
            });
            k::testing::set_read_ahead_threads(-1);
            // Before the second run: a name earlier in byte order, and one spelling gone.
            tree.file("late/numbered/long-name-a.txt", "a");
            std::filesystem::remove(tree.path("late/spellings/FILE.TXT"));
        }
        return seen;
    };
    // The two trees are made at different times: their entries' times are
    // left out of the comparison.
    auto untimed = [](std::vector<Seen> seen) {
        for (Seen& e : seen) e.time = e.date = 0;
        return seen;
    };
    const std::vector<Seen> alone = untimed(two_runs(0));
    EXPECT_EQ(untimed(two_runs(4)), alone);
    // What the second run found: the old numbers kept, the lower-case file
    // still under the name it had beside its upper-case twin.
    std::vector<std::string> late;
    for (const Seen& e : alone)
        if (e.path.find("\\LATE\\") != std::string::npos) late.push_back(e.path);
    EXPECT_NE(std::find(late.begin(), late.end(), "C:\\LATE\\SPELLI~1\\FILE~1.TXT"), late.end());
    EXPECT_NE(std::find(late.begin(), late.end(), "C:\\LATE\\NUMBERED\\LONG-N~3.TXT"), late.end());
}

// Unreadable directories are listed and hold nothing with the threads as
// without; access needs a user the permissions apply to.
TEST(ReadAhead, UnreadableDirectories) {
    Tree tree;
    fill(tree);
    tree.file("locked/inside.txt");
    tree.file("one/locked2/inside/x.txt");
    int code = in_child([&] {
        if (geteuid() == 0) {
            for (const char* rel : {"", "locked", "one", "one/locked2"})
                if (chown(tree.path(rel).c_str(), 65534, 65534) != 0) return child_skipped;
            if (setgid(65534) != 0 || setuid(65534) != 0) return child_skipped;
        }
        CHILD_CHECK(chmod(tree.path("locked").c_str(), 0) == 0);
        CHILD_CHECK(chmod(tree.path("one/locked2").c_str(), 0111) == 0);
        const std::vector<Seen> alone = walk_with(tree.root(), 0, 0x37);
        const std::vector<Seen> ahead = walk_with(tree.root(), 4, 0x37);
        CHILD_CHECK(ahead == alone);
        CHILD_CHECK(std::count(alone.begin(), alone.end(), Seen{"C:\\LOCKED\\<none>", 0, 0, 0, 0}) == 1);
        return 0;
    });
    chmod(tree.path("locked").c_str(), 0755);
    chmod(tree.path("one/locked2").c_str(), 0755);
    if (code == child_skipped) GTEST_SKIP() << "cannot run as an ordinary user";
    EXPECT_EQ(code, 0);
}

// A drive that is not ready raises its critical error and fails the same way.
TEST(ReadAhead, DriveNotReady) {
    Tree tree;
    for (int threads : {0, 4}) {
        BootSetup s;
        s.drives = {{'C', tree.root()}, {'D', tree.path("missing")}};
        boot(s);
        k::testing::set_read_ahead_threads(threads);
        k::set_critical_handler([](bool, uint8_t, uint16_t* code) {
            *code = 1;
            return k::Answer::fail;
        });
        std::vector<Seen> seen;
        walk("D:", 0x37, &seen);
        EXPECT_EQ(seen, (std::vector<Seen>{{"D:\\<none>", 0, 0, 0, 0}})) << threads;
        EXPECT_EQ(k::testing::critical_errors(), 1) << threads;
        k::testing::set_read_ahead_threads(-1);
    }
}

// Waits (without a fixed sleep) until the threads have read `count` more
// directories than `before`; false after ten seconds.
bool read_at_least(int before, int count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (k::testing::read_ahead_counts().read < before + count) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// A directory replaced after the threads read it is read as it is now.
TEST(ReadAhead, DirectoryReplacedAfterItWasReadIsReadAfresh) {
    Tree tree;
    tree.file("a/x.txt");
    tree.file("b/old.txt");
    tree.file("c/sub/old.txt");
    boot_drive(tree.root());
    k::testing::set_read_ahead_threads(4);
    const int before = k::testing::read_ahead_counts().read;
    k::SearchRecord root;
    ASSERT_EQ(k::find_first("C:\\*.*", 0x37, &root), 0);
    EXPECT_STREQ(root.name, "A");
    ASSERT_TRUE(read_at_least(before, 4));   // A, B, C and C\SUB
    std::filesystem::remove_all(tree.path("b"));
    std::filesystem::remove_all(tree.path("c/sub"));
    tree.file("b/new.txt");
    tree.file("c/sub/new.txt");
    EXPECT_EQ(names("C:\\A\\*.*", 0x06), std::vector<std::string>{"X.TXT"});
    ASSERT_EQ(k::find_next(&root), 0);
    EXPECT_STREQ(root.name, "B");
    EXPECT_EQ(names("C:\\B\\*.*", 0x06), std::vector<std::string>{"NEW.TXT"});
    // Below a directory the threads read, the scan sees it as they read it
    // (a scan a moment earlier): its search's records are one snapshot.
    ASSERT_EQ(k::find_next(&root), 0);
    EXPECT_STREQ(root.name, "C");
    k::SearchRecord c;
    ASSERT_EQ(k::find_first("C:\\C\\*.*", 0x16, &c), 0);
    ASSERT_EQ(k::find_next(&c), 0);
    ASSERT_EQ(k::find_next(&c), 0);
    EXPECT_STREQ(c.name, "SUB");
    const std::vector<std::string> sub = names("C:\\C\\SUB\\*.*", 0x06);
    EXPECT_TRUE(sub == std::vector<std::string>{"OLD.TXT"} || sub == std::vector<std::string>{"NEW.TXT"});
    k::testing::set_read_ahead_threads(-1);
}

// A walk that stops (a full table) leaves the threads at most their window
// beyond what it took.
TEST(ReadAhead, StoppedWalkLeavesAtMostTheWindow) {
    Tree tree;
    for (int i = 0; i < 6 * k::testing::read_ahead_window; ++i) tree.dir("d" + std::to_string(1000 + i) + "/s");
    boot_drive(tree.root());
    k::testing::set_read_ahead_threads(4);
    const k::testing::ReadAheadCounts before = k::testing::read_ahead_counts();
    k::SearchRecord root;
    ASSERT_EQ(k::find_first("C:\\*.*", 0x37, &root), 0);
    // The walk begins once the threads have read a few directories, so that
    // it takes some whatever the threads' pace.
    ASSERT_TRUE(read_at_least(before.read, 8));
    std::vector<Seen> seen;
    for (int i = 0; i < 20; ++i) {
        walk(std::string("C:\\") + root.name, 0x37, &seen);
        ASSERT_EQ(k::find_next(&root), 0);
    }
    EXPECT_EQ(seen.size(), 100u);   // each with "." and ".."
    const int taken = k::testing::read_ahead_counts().taken - before.taken;
    EXPECT_GT(taken, 0);
    EXPECT_LE(taken, 40);
    // The threads go on into their window (refilled once half of it is
    // taken), and no further.
    ASSERT_TRUE(read_at_least(before.read, taken + k::testing::read_ahead_window / 2))
        << k::testing::read_ahead_counts().read - before.read << " read, " << taken << " taken";
    for (int i = 0; i < 1000; ++i) {
        EXPECT_LE(k::testing::read_ahead_counts().read - before.read, 40 + k::testing::read_ahead_window);
        std::this_thread::yield();
    }
    k::testing::set_read_ahead_threads(-1);
}

}  // namespace
