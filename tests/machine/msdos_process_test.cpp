// The process side of the emulated DOS: environment and COMSPEC, memory
// blocks, vectors, standard output in the locale's encoding, running and
// replacing programs, and ZOLT_CWD_FILE at the end.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/machine/msdos_test_tree.hpp"

namespace {

using namespace msdos_test;

std::vector<std::string> environment() {
    std::vector<std::string> out;
    for (int i = 0; const char* e = k::env_entry(i); ++i) out.push_back(e);
    return out;
}

TEST(Environment, ComspecAndLookup) {
    BootSetup s;
    s.drives = {{'C', "/"}};
    s.env = {"PATH=/bin", "SHELL=/bin/zsh", "ZOLT_EXE=/A:HS /C"};
    s.args = {"D:", "/c"};
    boot(s);
    EXPECT_EQ(environment(), (std::vector<std::string>{"PATH=/bin", "SHELL=/bin/zsh", "ZOLT_EXE=/A:HS /C",
                                                       "COMSPEC=/bin/zsh"}));
    EXPECT_STREQ(k::env_get("ZOLT_EXE"), "/A:HS /C");
    EXPECT_EQ(k::env_get("zolt_exe"), nullptr);   // names compare byte for byte
    EXPECT_EQ(k::env_get("ZOLT"), nullptr);
    EXPECT_EQ(k::arg_count(), 2);
    EXPECT_STREQ(k::arg(0), "D:");
    EXPECT_STREQ(k::arg(1), "/c");
    EXPECT_EQ(k::arg(2), nullptr);

    const struct {
        std::vector<std::string> env;
        const char* comspec;
    } cases[] = {
        {{"COMSPEC=/opt/command", "SHELL=/bin/zsh"}, "/opt/command"},
        {{}, "/bin/sh"},
        {{"SHELL="}, "/bin/sh"},
        {{"COMSPEC="}, ""},   // set, if empty: the host's own word stands
    };
    for (const auto& c : cases) {
        s.env = c.env;
        boot(s);
        EXPECT_STREQ(k::env_get("COMSPEC"), c.comspec);
    }
}

TEST(Memory, BudgetAndRelease) {
    boot_drive("/");
    k::testing::set_memory_limit(1000);
    void* a = k::allocate(600);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(k::allocate(401), nullptr);
    void* b = k::allocate(400);
    ASSERT_NE(b, nullptr);
    std::memset(b, 0xAA, 400);
    EXPECT_EQ(k::testing::memory_in_use(), 1000u);
    k::release(a);
    EXPECT_EQ(k::testing::memory_in_use(), 400u);
    k::release(nullptr);
    boot_drive("/");   // a new machine: nothing in use, no limit
    EXPECT_EQ(k::testing::memory_in_use(), 0u);
    k::release(b);     // a block of the old machine does not count
    EXPECT_EQ(k::testing::memory_in_use(), 0u);
    void* large = k::allocate(1 << 20);
    EXPECT_NE(large, nullptr);
    k::release(large);
}

TEST(Vectors, SetGetAndReset) {
    boot_drive("/");
    EXPECT_EQ(k::get_vector(0x7D), 0u);
    k::set_vector(0x7D, 0xE0001234u);
    EXPECT_EQ(k::get_vector(0x7D), 0xE0001234u);
    boot_drive("/");
    EXPECT_EQ(k::get_vector(0x7D), 0u);
}

class EndTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.dir("c/sub");
        tree.dir("d/work");
        tree.file("c/sub/zolt_exe.bat", "exit 0\n");
        cwd_file = tree.path("cwd");
    }
    void start(bool test_mode = true) {
        BootSetup s;
        s.drives = {{'C', tree.path("c")}, {'D', tree.path("d")}};
        s.host_cwd = tree.path("c");
        s.cwd_file = cwd_file;
        s.test_mode = test_mode;
        boot(s);
    }
    int exit_code(int code) {
        try {
            k::exit_program(code);
        } catch (const k::ProgramExit& e) {
            return e.code;
        }
        return -1;
    }
    Tree tree;
    std::string cwd_file;
};

// ZOLT_CWD_FILE gets the host path, and only when the directory moved.
TEST_F(EndTest, CwdFileOnlyWhenTheDirectoryChanged) {
    start();
    EXPECT_EQ(exit_code(1), 1);
    EXPECT_EQ(tree.read("cwd"), "<missing>");

    start();
    k::change_dir("SUB");
    k::change_dir("..");
    EXPECT_EQ(exit_code(1), 1);
    EXPECT_EQ(tree.read("cwd"), "<missing>");

    start();
    k::change_dir("C:\\SUB");
    EXPECT_EQ(exit_code(3), 3);
    EXPECT_EQ(tree.read("cwd"), tree.path("c/sub"));   // the bytes and nothing after

    start();
    k::change_dir("D:\\WORK");   // another drive's directory: C is still where it was
    EXPECT_EQ(exit_code(0x1FF), 0xFF);
    EXPECT_EQ(tree.read("cwd"), tree.path("c/sub"));
    k::select_drive(3);
    EXPECT_EQ(exit_code(1), 1);
    EXPECT_EQ(tree.read("cwd"), tree.path("d/work"));
}

// A new ZOLT_CWD_FILE is the user's alone; one replaced keeps its mode.
TEST_F(EndTest, CwdFileKeepsTheModeOfTheFileItReplaces) {
    for (mode_t mode : {mode_t(0644), mode_t(0640), mode_t(0600)}) {
        SCOPED_TRACE(mode);
        tree.file("cwd", "old");
        ASSERT_EQ(chmod(cwd_file.c_str(), mode), 0);
        start();
        k::change_dir("SUB");
        EXPECT_EQ(exit_code(1), 1);
        EXPECT_EQ(tree.read("cwd"), tree.path("c/sub"));
        struct stat st;
        ASSERT_EQ(stat(cwd_file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
    ASSERT_EQ(unlink(cwd_file.c_str()), 0);
    start();
    k::change_dir("SUB");
    EXPECT_EQ(exit_code(1), 1);
    struct stat st;
    ASSERT_EQ(stat(cwd_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A relative ZOLT_CWD_FILE is where the program started, not in the
// directory chosen.
TEST_F(EndTest, RelativeCwdFileIsInTheStartDirectory) {
    cwd_file = "relative-cwd";
    start();
    k::change_dir("C:\\SUB");
    EXPECT_EQ(exit_code(1), 1);
    EXPECT_EQ(tree.read("c/relative-cwd"), tree.path("c/sub"));
    EXPECT_EQ(tree.read("c/sub/relative-cwd"), "<missing>");
}

// ZOLT_CWD_FILE is written whole or not at all, and only as a plain file:
// otherwise what is there stays, the reason goes to standard error and the
// program ends with 255.
TEST_F(EndTest, CwdFileThatCannotBeWrittenKeepsWhatIsThere) {
    tree.file("target", "keep");
    const struct {
        const char* what;
        std::function<std::string()> make;   // the ZOLT_CWD_FILE to use
        std::function<bool()> unchanged;
    } cases[] = {
        {"symbolic link",
         [&] {
             symlink(tree.path("target").c_str(), tree.path("link").c_str());
             return tree.path("link");
         },
         [&] {
             struct stat st;
             return lstat(tree.path("link").c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
                    tree.read("target") == "keep";
         }},
        {"folder", [&] { return tree.dir("folder"); }, [&] { return tree.host_names("folder").empty(); }},
        {"device", [] { return std::string("/dev/full"); }, [] { return true; }},
        {"missing folder", [&] { return tree.path("nowhere/cwd"); }, [&] { return tree.read("nowhere") == "<missing>"; }},
    };
    for (const auto& c : cases) {
        cwd_file = c.make();
        start();
        k::change_dir("C:\\SUB");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(exit_code(1), 255) << c.what;
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("ZOLT_CWD_FILE " + cwd_file), std::string::npos) << c.what << ": " << said;
        EXPECT_TRUE(c.unchanged()) << c.what;
    }
}

// A write that fails part-way, at the file size limit or on a full disk,
// leaves the old content whole.
TEST_F(EndTest, CwdFileWriteFailureKeepsTheOldContent) {
    tree.dir("small");
    const struct {
        const char* what;
        std::function<bool()> limit;   // in the child, before the end
        std::string file;
    } cases[] = {
        {"file size limit",
         [] {
             struct rlimit limit {4, 4};
             return setrlimit(RLIMIT_FSIZE, &limit) == 0;
         },
         tree.path("cwd")},
        {"full disk",
         [&] {
             if (!private_mounts() || mount("tmpfs", tree.path("small").c_str(), "tmpfs", 0, "size=4k") != 0)
                 return false;
             tree.file("small/cwd", "old");
             int fd = ::open(tree.path("small/fill").c_str(), O_WRONLY | O_CREAT, 0600);
             std::string page(4096, 'x');
             while (::write(fd, page.data(), page.size()) > 0) {}
             ::close(fd);
             return true;
         },
         tree.path("small/cwd")},
    };
    for (const auto& c : cases) {
        tree.file("cwd", "old");
        cwd_file = c.file;
        int code = in_child([&] {
            if (!c.limit()) return child_skipped;
            start();
            k::change_dir("C:\\SUB");
            CHILD_CHECK(exit_code(1) == 255);
            CHILD_CHECK(tree.read(c.file.substr(tree.root().size() + 1)) == "old");
            return 0;
        });
        if (code == child_skipped) continue;   // no tmpfs here
        EXPECT_EQ(code, 0) << c.what;
        EXPECT_EQ(tree.read("cwd"), "old") << c.what;
    }
}

TEST_F(EndTest, StdoutIsRecordedInTestMode) {
    start();
    k::write_stdout("\nab", 3);
    k::write_stdout("c", 1);
    size_t size = 0;
    const char* bytes = k::testing::stdout_bytes(&size);
    EXPECT_EQ(std::string(bytes, size), "\nabc");
    k::testing::clear_stdout();
    k::testing::stdout_bytes(&size);
    EXPECT_EQ(size, 0u);
}

// The real end: standard output converted to the locale's encoding (in
// pieces, here straight to a file), the exit code's low byte, ZOLT_CWD_FILE.
TEST_F(EndTest, RealExitConvertsStdout) {
    const struct {
        bool japanese;
        std::string bytes;
        std::string text;
    } cases[] = {
        {true, "\n\x93\xfa\x96\x7b\x82\xaa\n", "\n\xe6\x97\xa5\xe6\x9c\xac\xe3\x81\x8c\n"},   // 日本が
        {true, "a\x85\x40", "a?"},                      // no character there
        {false, "\xc4\xc4\x9c", "\xe2\x94\x80\xe2\x94\x80\xc2\xa3"},   // ──£
        {false, "plain", "plain"},
        // Past the first piece of 64 KiB, a double-byte character across its end.
        {true, std::string(65535, 'a') + "\x93\xfa\n", std::string(65535, 'a') + "\xe6\x97\xa5\n"},
    };
    for (const auto& c : cases) {
        std::string out = tree.path("out");
        int code = in_child([&]() -> int {
            setenv("LC_ALL", "C.UTF-8", 1);
            int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            BootSetup s;
            s.drives = {{'C', tree.path("c")}};
            s.host_cwd = tree.path("c");
            s.cwd_file = cwd_file;
            s.japanese = c.japanese;
            s.test_mode = false;
            boot(s);
            k::change_dir("SUB");
            k::write_stdout(c.bytes.data(), c.bytes.size());
            k::exit_program(0x103);
        });
        EXPECT_EQ(code, 3);
        EXPECT_EQ(tree.read("out"), c.text);
        EXPECT_EQ(tree.read("cwd"), tree.path("c/sub"));
    }
}

// A little interpreter: writes its directory and arguments to `log`, ends with `code`.
std::string make_interpreter(const Tree& tree, int code) {
    std::string path = tree.file("bin/shell", "#!/bin/sh\necho \"$(pwd) $#$*\" > " + tree.path("log") +
                                                  "\nexit " + std::to_string(code) + "\n");
    chmod(path.c_str(), 0755);
    return path;
}

TEST_F(EndTest, RunAndWaitStartsTheInterpreterInTheDosDirectory) {
    std::string shell = make_interpreter(tree, 7);
    start(false);
    k::change_dir("SUB");
    EXPECT_EQ(k::run_and_wait(shell.c_str()), 7);
    EXPECT_EQ(tree.read("log"), tree.path("c/sub") + " 0\n");
    auto& front = machine::terminal::headless_frontend();
    EXPECT_EQ(front.hand_backs, 1);
    EXPECT_EQ(front.take_agains, 1);
    EXPECT_EQ(k::run_and_wait(tree.path("bin/none").c_str()), -1);
    EXPECT_EQ(front.take_agains, 2);
}

TEST_F(EndTest, RunHook) {
    start();
    EXPECT_EQ(k::run_and_wait("/bin/sh"), -1);   // a test machine starts nothing by itself
    static std::vector<std::string> seen;
    seen.clear();
    k::testing::set_run_hook([](const char* interpreter, const char* argument) {
        seen.push_back(std::string(interpreter) + "|" + (argument ? argument : "-"));
        return 4;
    });
    EXPECT_EQ(k::run_and_wait("/bin/sh"), 4);
    k::change_dir("SUB");
    int code = -1;
    try {
        k::replace_program("/bin/sh", "zolt_exe.bat");
    } catch (const k::ProgramExit& e) {
        code = e.code;
    }
    k::testing::set_run_hook(nullptr);
    EXPECT_EQ(code, 4);
    EXPECT_EQ(seen, (std::vector<std::string>{"/bin/sh|-", "/bin/sh|" + tree.path("c/sub/zolt_exe.bat")}));
    EXPECT_EQ(tree.read("cwd"), tree.path("c/sub"));
}

// Replacing: the interpreter runs the batch file by its host path, in the
// DOS directory, and its exit code is the program's.
TEST_F(EndTest, ReplaceProgram) {
    std::string shell = make_interpreter(tree, 9);
    int code = in_child([&] {
        start(false);
        k::change_dir("SUB");
        k::replace_program(shell.c_str(), "ZOLT_EXE.BAT");
        return 100;
    });
    EXPECT_EQ(code, 9);
    EXPECT_EQ(tree.read("log"), tree.path("c/sub") + " 1" + tree.path("c/sub/zolt_exe.bat") + "\n");
    EXPECT_EQ(tree.read("cwd"), tree.path("c/sub"));

    // A batch file that is not there, or an interpreter that does not start: back to the program.
    code = in_child([&]() -> int {
        start(false);
        k::change_dir("SUB");
        k::replace_program(shell.c_str(), "NONE.BAT");
        k::replace_program(tree.path("bin/none").c_str(), "ZOLT_EXE.BAT");
        k::exit_program(3);
    });
    EXPECT_EQ(code, 3);
}

}  // namespace
