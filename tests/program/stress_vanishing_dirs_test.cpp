// The whole program on host trees that change under it: a directory removed
// or made unreadable while the scanner walks the drive, and a directory
// removed while the cursor stands on it before its file list opens. The
// scan goes on with what is left, an unreadable directory is no disk error
// (no dialog), and the list of a vanished directory is empty.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "build.hpp"
#include "machine/msdos/msdos.hpp"
#include "tests/support/harness.hpp"
#include "tree/tree_table.hpp"

namespace {

namespace k = machine::msdos;

// The host's own search, with `before_first` run at each find_first
// (pattern given) before the host sees it: a change made by another program
// just as the scanner reaches that directory.
std::function<void(const char* pattern)> before_first;

int passing_search(const char* pattern, uint16_t attributes, k::SearchRecord* record, bool first) {
    if (first && before_first) before_first(pattern);
    k::testing::set_search_hook(nullptr);
    int result = first ? k::find_first(pattern, attributes, record) : k::find_next(record);
    k::testing::set_search_hook(passing_search);
    return result;
}

class VanishingTest : public ::testing::Test {
protected:
    void SetUp() override { k::testing::set_search_hook(passing_search); }
    void TearDown() override {
        k::testing::set_search_hook(nullptr);
        before_first = nullptr;
        harness::on_idle({});
    }

    // Boots with `dir` as drive C: and the program's command line empty.
    void boot_on(const harness::TempDir& dir) {
        harness::MachineSetup setup;
        setup.drives = {{'C', dir.path()}};
        setup.japanese = false;
        harness::boot_machine(setup);
    }
};

// The tree as "NAME/depth" in pre-order, with '*' for a last child.
std::string tree_text() {
    const tree::TreeTable& t = tree::tree_table;
    std::string out;
    for (int i = 1; i <= t.last_index; ++i) {
        out += t.nodes[i].name;
        out += '/' + std::to_string(tree::depth(t.nodes[i]));
        if (t.nodes[i].level & tree::last_child_bit) out += '*';
        out += ' ';
    }
    return out;
}

uint16_t scan_key(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }

TEST_F(VanishingTest, DirectoriesRemovedDuringTheScanLeaveTheRestWhole) {
    struct Case {
        const char* removed;     // host directory removed ...
        const char* when;        // ... when the search of this DOS pattern starts
        const char* tree;
    };
    const Case cases[] = {
        // The directory itself, just before the scanner looks inside it.
        {"alpha", "C:\\ALPHA\\*.*", "ALPHA/1 BETA/1 INNER/2* DEEP/3* GAMMA/1* "},
        // A later sibling while the scanner is still inside the first one:
        // the root's search no longer finds it.
        {"beta", "C:\\ALPHA\\*.*", "ALPHA/1 ONE/2 TWO/2* GAMMA/1* "},
        // The deepest directory being listed: its parent is gone as well.
        {"beta", "C:\\BETA\\INNER\\*.*", "ALPHA/1 ONE/2 TWO/2* BETA/1 INNER/2* GAMMA/1* "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed + std::string(" at ") + c.when);
        harness::TempDir dir;
        dir.mkdir("alpha/one");
        dir.mkdir("alpha/two");
        dir.mkdir("beta/inner/deep");
        dir.mkdir("gamma");
        boot_on(dir);
        // The removal falls between two searches of the scan: without its
        // read-ahead, which would have read the directory a moment earlier
        // (tests/machine/msdos_read_ahead_test.cpp).
        k::testing::set_read_ahead_threads(0);
        before_first = [&](const char* pattern) {
            if (std::strcmp(pattern, c.when) == 0) std::filesystem::remove_all(dir.path(c.removed));
        };
        harness::push_key(0x1B);
        EXPECT_EQ(harness::run_program(), 1);
        EXPECT_EQ(tree_text(), c.tree);
    }
}

// Runs `body` in a child process as an ordinary user (permissions do not
// bind root); 77 when that cannot be had.
int as_ordinary_user(const std::string& owned, const std::function<bool()>& body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0) {
            std::error_code ec;
            for (auto& e : std::filesystem::recursive_directory_iterator(owned, ec))
                if (lchown(e.path().c_str(), 65534, 65534) != 0) _exit(77);
            if (chown(owned.c_str(), 65534, 65534) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(77);
        }
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(VanishingTest, DirectoryThatLosesItsPermissionDuringTheScanIsAnEmptyNode) {
    harness::TempDir dir;
    dir.mkdir("alpha/one");
    dir.mkdir("beta/inner");
    dir.mkdir("gamma");
    int code = as_ordinary_user(dir.path(), [&] {
        boot_on(dir);
        k::testing::set_read_ahead_threads(0);   // the change falls between two searches, as above
        before_first = [&](const char* pattern) {
            if (std::strcmp(pattern, "C:\\BETA\\*.*") == 0) ::chmod(dir.path("beta").c_str(), 0);
        };
        bool dialog = false;
        harness::on_idle([&] { dialog = dialog || harness::screen_text().find("not ready") != std::string::npos; });
        harness::push_key(0x1B);
        int exit_code = harness::run_program();
        ::chmod(dir.path("beta").c_str(), 0755);
        bool ok = exit_code == 1 && !dialog && tree_text() == "ALPHA/1 ONE/2* BETA/1 GAMMA/1* ";
        if (!ok) std::fprintf(stderr, "exit %d, dialog %d, tree %s\n", exit_code, dialog, tree_text().c_str());
        return ok;
    });
    ::chmod(dir.path("beta").c_str(), 0755);
    if (code == 77) GTEST_SKIP() << "cannot run as an ordinary user";
    EXPECT_EQ(code, 0);
}

// The cursor is on a directory that another program removes; SPACE then
// lists nothing on one page, and the panel shows nothing either.
TEST_F(VanishingTest, FileListOfARemovedDirectoryIsEmpty) {
    harness::TempDir dir;
    dir.write_file("alpha/a.txt", "x");
    dir.write_file("alpha/b.txt", "x");
    dir.mkdir("beta");
    boot_on(dir);
    // Each step waits for the screen of the one before (a key may take
    // several idle passes); ESC after too many passes ends a stuck run.
    int stage = 0, idle = 0;
    std::string list, panel;
    harness::on_idle([&] {
        std::string path = harness::cell_chars(2, 2, 20), top = harness::cell_chars(4, 35, 64);
        if (++idle > 200) {
            harness::push_key(0x1B);
        } else if (stage == 0) {
            harness::push_key(scan_key(build::scan_down));
            stage = 1;
        } else if (stage == 1 && path.find("ALPHA") != std::string::npos) {
            std::filesystem::remove_all(dir.path("alpha"));
            harness::push_key(' ');
            stage = 2;
        } else if (stage == 2 && top.find('/') != std::string::npos) {
            list = top + "|" + harness::cell_chars(5, 36, 63);
            harness::push_keys({'Q', 'F'});
            stage = 3;
        } else if (stage == 3 && top.find('/') == std::string::npos && top.find_first_not_of(' ') != std::string::npos) {
            panel = harness::cell_chars(5, 36, 63);
            harness::push_key(0x1B);
            stage = 4;
        }
    });
    EXPECT_EQ(harness::run_program(), 1);
    EXPECT_NE(list.find(" 1/ 1"), std::string::npos) << list;
    EXPECT_EQ(list.find("TXT"), std::string::npos) << list;
    EXPECT_EQ(panel.find("TXT"), std::string::npos) << panel;
    EXPECT_EQ(panel.find_first_not_of(' '), std::string::npos) << panel;
}

}  // namespace
