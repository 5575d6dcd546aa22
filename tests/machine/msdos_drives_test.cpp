// Drives of the emulated DOS: the ZOLT_DRIVES map, the start drive and
// directory, current directories, paths that try to leave their drive, and
// the critical error of a drive that is not ready.
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/machine/msdos_test_tree.hpp"

namespace {

using namespace msdos_test;

// Checks how a text map of letters to host directories becomes the drives of a machine, and how
// paths, current directories and drive errors behave on them. The map tests flatten a parsed map
// into one string, while the later ones boot a machine over a Tree of host files and then question
// it. That machine is shared by the whole process, so a test boots before it asks, and a new boot
// replaces the old one. Boots that read the host's environment run in a child process. Drive
// numbers start at 0 for A in select_drive and get_current_drive, but at 1 in current_dir.
std::string parse(const char* value, const char* home = "/home/u") {
    k::Config config;
    char storage[256];
    char error[128] = {};
    // A refused map comes back as text too, so one string comparison covers both outcomes: "C="
    // gives "error: drive C: has no path".
    if (!k::parse_drive_map(value, home, &config, storage, sizeof storage, error, sizeof error)) {
        return std::string("error: ") + error;
    }
    std::string out;
    for (int i = 0; i < config.drive_count; ++i) {
        // The space goes in only once out has content, so two drives read "C=/x D=/y" with nothing
        // to trim. The leading std::string makes each + a concatenation.
        out += std::string(out.empty() ? "" : " ") + config.drives[i].letter + "=" + config.drives[i].host;
    }
    return out;
}

// Drives keep the order of the map, not of the alphabet, and letters come out in upper case. With
// parse's default home, ~/work becomes /home/u/work.
TEST(DriveMap, Parse) {
    const struct {
        const char* value;
        const char* expected;
    } cases[] = {
        {"C=/", "C=/"},
        {"C=/;D=~/work;A=/media/usb", "C=/ D=/home/u/work A=/media/usb"},
        {"d=~", "D=/home/u"},
        {"C=/data//;", "C=/data"},           // trailing slashes and separators are harmless
        {";;C=/x;;D=/y", "C=/x D=/y"},
        {"C=/a b", "C=/a b"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.value), c.expected) << c.value;
}

// Letters are compared without regard to case, yet the message repeats the letter as it was typed.
// An empty map is an error here, not a request for the default drives.
TEST(DriveMap, Errors) {
    const struct {
        const char* value;
        // Null stands for a host without HOME, which matters only when a path starts with ~.
        const char* home;
        const char* error;
    } cases[] = {
        {"C=/;c=/tmp", "/h", "drive c: is mapped twice"},
        {"C:/", "/h", "\"C:/\" is not LETTER=PATH"},
        {"C=/x;c", "/h", "\"c\" is not LETTER=PATH"},
        {"1=/", "/h", "\"1=/\" is not LETTER=PATH"},
        {"=/", "/h", "\"=/\" is not LETTER=PATH"},
        {"C=", "/h", "drive C: has no path"},
        {"C=relative/dir", "/h", "\"relative/dir\" is not an absolute path"},
        {"C=~other/x", "/h", "\"~other/x\": only ~ and ~/ name the home directory"},
        {"C=~/x", nullptr, "\"~/x\": HOME is not set"},
        {"", "/h", "no drive is mapped"},
        {";", "/h", "no drive is mapped"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.value, c.home), std::string("error: ") + c.error) << c.value;
}

// What the executables' boot reads from the host: run in a child so the
// test's environment stays as it is. The child starts in "/", so that where
// the suite happens to run (under HOME, say) does not move the drives.
// `words` are the command line after the program's name; `cwd` is where
// the child starts.
int boot_from_host(const std::vector<std::pair<const char*, const char*>>& env,
                   std::vector<std::string> words = {}, const char* cwd = "/") {
    if (chdir(cwd) != 0) return 1;
    for (const char* name : {"ZOLT_DRIVES", "HOME", "LC_ALL", "LC_CTYPE", "LANG", "ZOLT_CWD_FILE"}) unsetenv(name);
    for (const auto& [name, value] : env) setenv(name, value, 1);
    char prog[] = "zolt";
    std::vector<char*> argv = {prog};
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    k::boot(int(argv.size()) - 1, argv.data());
    return 0;
}

TEST(DriveMap, BootReadsTheHost) {
    // The default map: C over / and D over HOME unless HOME is the root.
    EXPECT_EQ(in_child([] {
                  boot_from_host({{"HOME", "/tmp"}});
                  // select_drive returns the number of letters up to the highest mapped one, so 4
                  // means D is the last. Asking for the unmapped A changes nothing, which makes
                  // this a plain query.
                  CHILD_CHECK(k::select_drive(0) == 4);
                  CHILD_CHECK(current_dir(4) == "");
                  CHILD_CHECK(current_dir(1) == "<fail>");
                  return 0;
              }),
              0);
    EXPECT_EQ(in_child([] {
                  boot_from_host({{"HOME", "/"}});
                  // With HOME at the root, D would only repeat C, so the count stops at 3.
                  CHILD_CHECK(k::select_drive(0) == 3);
                  return 0;
              }),
              0);
    // The language: LC_ALL, else LC_CTYPE, else LANG.
    const struct {
        std::vector<std::pair<const char*, const char*>> env;
        bool japanese;
    } locales[] = {
        {{{"LANG", "ja_JP.UTF-8"}}, true},
        {{{"LC_ALL", "ja_JP.eucJP"}, {"LANG", "en_US.UTF-8"}}, true},
        {{{"LC_CTYPE", "C.UTF-8"}, {"LANG", "ja_JP.UTF-8"}}, false},
        {{{"LC_ALL", ""}, {"LC_CTYPE", "ja_JP.SJIS"}}, true},
        {{}, false},
    };
    for (const auto& l : locales) {
        EXPECT_EQ(in_child([&] {
                      boot_from_host(l.env);
                      // The language shows in the lead-byte table, whose first byte is zero unless
                      // the machine is Japanese. The row with an empty LC_ALL expects LC_CTYPE to
                      // decide, so empty counts as unset.
                      CHILD_CHECK((k::dbcs_lead_table()[0] != 0) == l.japanese);
                      return 0;
                  }),
                  0);
    }
}

// A wrong host setting is a usage error, as a wrong ZOLT_DISPLAY is.
TEST(DriveMap, BadMapEndsBeforeAnything) {
    EXPECT_EXIT(boot_from_host({{"ZOLT_DRIVES", "C=/;C=/tmp"}}), ::testing::ExitedWithCode(2),
                ": ZOLT_DRIVES: drive C: is mapped twice\n$");
    EXPECT_EXIT(boot_from_host({{"ZOLT_DRIVES", "garbage"}}), ::testing::ExitedWithCode(2),
                ": ZOLT_DRIVES: \"garbage\" is not LETTER=PATH\n$");
}

// The one word the host takes for itself never is one the DOS program reads.
TEST(StartPath, WhichWordIsAHostDirectory) {
    const struct {
        const char* word;
        bool directory;
    } cases[] = {
        {"/usr/share/doc", true}, {"/usr/", true},  {"./src", true},  {"src/", true},
        {".", true},              {"..", true},     {"../x", true},   {"//", true},
        {"/C", false},            {"/c", false},    {"/U", false},    {"/C/U", false},
        {"/C/F/", true},          {"/usr", false},  {"d:", false},    {"D:", false},
        {"c:/usr/", false},       {"src", false},   {"", false},      {"/", false},
        {"a:", false},            {"/C/", true},
    };
    for (const auto& c : cases) EXPECT_EQ(k::is_host_directory_word(c.word), c.directory) << c.word;
}

// `zolt PATH`: the tree starts at a drive whose root is PATH, a mapped one
// where its root is PATH already, else a new one at the lowest free
// letter; the DOS program gets no arguments.
TEST(StartPath, StartsOnADriveWhoseRootIsThePath) {
    Tree t;
    t.dir("usr/share/doc/pkg");
    t.dir("work");
    const std::string c = "C=" + t.path("usr"), doc = t.path("usr/share/doc");
    EXPECT_EQ(in_child([&] {
                  boot_from_host({{"ZOLT_DRIVES", c.c_str()}}, {doc + "/"}, t.path("work").c_str());
                  CHILD_CHECK(k::get_current_drive() == 3);   // D:, a drive of its own
                  CHILD_CHECK(k::select_drive(3) == 4);
                  CHILD_CHECK(current_dir(0) == "");
                  CHILD_CHECK(k::arg_count() == 0);
                  CHILD_CHECK(k::change_dir("PKG") == 0);
                  return 0;
              }),
              0);
    const std::string both = c + ";E=" + doc + ";F=/";
    EXPECT_EQ(in_child([&] {
                  boot_from_host({{"ZOLT_DRIVES", both.c_str()}}, {"./doc"}, t.path("usr/share").c_str());
                  CHILD_CHECK(k::get_current_drive() == 4);   // E: is there already
                  CHILD_CHECK(k::select_drive(4) == 6);
                  return 0;
              }),
              0);
    // A DOS word stays the program's, with the start from the working directory.
    EXPECT_EQ(in_child([&] {
                  boot_from_host({{"ZOLT_DRIVES", c.c_str()}}, {"/C"}, doc.c_str());
                  CHILD_CHECK(k::get_current_drive() == 2);
                  CHILD_CHECK(current_dir(0) == "SHARE\\DOC");
                  CHILD_CHECK(k::arg_count() == 1);
                  return 0;
              }),
              0);
    EXPECT_EXIT(boot_from_host({{"ZOLT_DRIVES", c.c_str()}}, {t.path("nothing/")}), ::testing::ExitedWithCode(2),
                "nothing/: No such file or directory\n$");
    t.file("work/file");
    EXPECT_EXIT(boot_from_host({{"ZOLT_DRIVES", c.c_str()}}, {t.path("work/file/.")}), ::testing::ExitedWithCode(2),
                "file/\\.: Not a directory\n$");
}

TEST(Drives, LeadTable) {
    BootSetup s;
    s.drives = {{'C', "/"}};
    boot(s);
    const uint8_t japanese[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
    EXPECT_EQ(std::memcmp(k::dbcs_lead_table(), japanese, 6), 0);
    // Booting again in the same process must also empty the table, not leave the Japanese one in
    // place.
    s.japanese = false;
    boot(s);
    EXPECT_EQ(k::dbcs_lead_table()[0], 0);
    EXPECT_EQ(k::dbcs_lead_table()[1], 0);
}

class StartTest : public ::testing::Test {
protected:
    // May be called repeatedly in one test: each call boots afresh from the given drives and host
    // directory.
    void start(std::vector<std::pair<char, std::string>> drives, const std::string& cwd) {
        BootSetup s;
        s.drives = std::move(drives);
        s.host_cwd = cwd;
        boot(s);
    }
    Tree tree;
};

TEST_F(StartTest, LongestPrefixWins) {
    tree.dir("a/b");
    // a/b lies under both drives, but D's directory is the longer prefix. What remains is "b", so
    // D starts in B and C stays at its root.
    start({{'C', tree.root()}, {'D', tree.path("a")}}, tree.path("a/b"));
    EXPECT_EQ(k::get_current_drive(), 3);
    EXPECT_EQ(current_dir(), "B");
    EXPECT_EQ(current_dir(3), "");

    start({{'C', tree.root()}}, tree.path("a/b"));
    EXPECT_EQ(k::get_current_drive(), 2);
    EXPECT_EQ(current_dir(), "A\\B");
}

TEST_F(StartTest, OutsideEveryDriveIsTheLowestRoot) {
    tree.dir("x");
    tree.dir("y");
    // F is listed first to show that the letter decides, not the place in the map.
    start({{'F', tree.path("y")}, {'D', tree.path("x")}}, "/");
    EXPECT_EQ(k::get_current_drive(), 3);
    EXPECT_EQ(current_dir(), "");
}

TEST_F(StartTest, HostNamesBecomeDosNames) {
    tree.dir("My Documents/2024 notes");
    tree.link("via", "My Documents");
    start({{'C', tree.root()}}, tree.path("via/2024 notes"));   // the real path counts
    // The link is resolved before naming, so no VIA appears. Blanks become _ and six characters
    // remain before ~1: "2024 notes" gives 2024_N~1.
    EXPECT_EQ(current_dir(), "MY_DOC~1\\2024_N~1");
}

TEST_F(StartTest, DeepestAncestorDosCanHold) {
    const std::string deep = "dddddddd/dddddddd/dddddddd/dddddddd/dddddddd/dddddddd/dddddddd/dddddddd";
    tree.dir(deep);
    start({{'C', tree.root()}}, tree.path(deep));
    // Seven names of eight letters and six separators make 62 characters. The eighth would make
    // 71, too many for a 64-byte buffer, so the start directory is one level up.
    EXPECT_EQ(current_dir(), "DDDDDDDD\\DDDDDDDD\\DDDDDDDD\\DDDDDDDD\\DDDDDDDD\\DDDDDDDD\\DDDDDDDD");
    tree.dir("a/.hidden/mnt");
    start({{'C', tree.root()}}, tree.path("a/.hidden/mnt"));
    EXPECT_EQ(current_dir(), "A\\HIDDEN~1\\MNT");
}

// Two drives sit side by side with a secret directory that belongs to neither. On the host it is
// reachable through ".." and through the link in util, the two ways out that the path tests try.
class CurrentDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree.dir("c/dos/bin");
        tree.dir("c/util");
        tree.dir("d/work");
        tree.file("c/outside.txt");
        tree.dir("secret");
        tree.file("secret/key.txt", "k");
        tree.link("c/util/out", "../../secret");
        BootSetup s;
        s.drives = {{'C', tree.path("c")}, {'D', tree.path("d")}};
        s.host_cwd = tree.path("c");
        boot(s);
    }
    Tree tree;
};

TEST_F(CurrentDirTest, ChangeAndRead) {
    EXPECT_EQ(k::change_dir("dos"), 0);
    EXPECT_EQ(current_dir(), "DOS");
    EXPECT_EQ(k::change_dir("BIN"), 0);        // relative to the current directory
    EXPECT_EQ(current_dir(3), "DOS\\BIN");
    EXPECT_EQ(k::change_dir(".."), 0);
    EXPECT_EQ(current_dir(), "DOS");
    EXPECT_EQ(k::change_dir("D:\\WORK"), 0);   // its own drive's current directory
    EXPECT_EQ(k::get_current_drive(), 2);
    EXPECT_EQ(current_dir(4), "WORK");
    EXPECT_EQ(current_dir(), "DOS");
    // A letter without a backslash starts from DOS, goes down to DOS\BIN and comes back up.
    EXPECT_EQ(k::change_dir("C:.\\bin\\.."), 0);   // relative to C's current directory
    EXPECT_EQ(current_dir(), "DOS");
    EXPECT_EQ(k::change_dir("\\"), 0);
    EXPECT_EQ(current_dir(), "");
    for (const char* bad : {"NOWHERE", "OUTSIDE.TXT", "", "C:", "E:\\", "DOS\\BIN\\NONE"}) {
        EXPECT_EQ(k::change_dir(bad), -1) << bad;
    }
    // A refused change moves nothing, not even part of the way: DOS\BIN\NONE does not leave the
    // drive in DOS\BIN.
    EXPECT_EQ(current_dir(), "");
}

TEST_F(CurrentDirTest, SelectDrive) {
    // The result is the same count whether the drive changed or not, so a caller has to ask
    // get_current_drive to learn which happened.
    EXPECT_EQ(k::select_drive(3), 4);
    EXPECT_EQ(k::get_current_drive(), 3);
    EXPECT_EQ(k::select_drive(0), 4);   // A is not mapped: the drive stays
    EXPECT_EQ(k::get_current_drive(), 3);
    EXPECT_EQ(k::select_drive(25), 4);
    EXPECT_EQ(k::get_current_drive(), 3);
    EXPECT_EQ(current_dir(1), "<fail>");
    EXPECT_EQ(current_dir(5), "<fail>");
}

// Nothing leaves a drive's directory: not "..", not a link.
TEST_F(CurrentDirTest, PathsStayOnTheirDrive) {
    // At the root ".." stays at the root, so surplus ones are absorbed and the call succeeds.
    EXPECT_EQ(k::change_dir("C:\\..\\..\\..\\.."), 0);
    EXPECT_EQ(current_dir(), "");
    EXPECT_EQ(names("C:\\..\\..\\*.*", 0x37), (std::vector<std::string>{"DOS", "OUTSIDE.TXT", "UTIL"}));
    // The link itself is listed as OUT, but the checks below show that it can be neither entered
    // nor searched.
    EXPECT_EQ(names("C:\\DOS\\..\\..\\..\\UTIL\\*.*", 0x37), (std::vector<std::string>{".", "..", "OUT"}));
    // After the clamped "..", SECRET is looked up inside C's own directory, where there is none.
    EXPECT_EQ(names("C:\\..\\SECRET\\*.*", 0x37), std::vector<std::string>{});
    EXPECT_EQ(names("C:\\UTIL\\OUT\\*.*", 0x37), std::vector<std::string>{});
    EXPECT_EQ(k::open("C:\\UTIL\\OUT\\KEY.TXT", "rb"), nullptr);
    EXPECT_EQ(k::open("C:\\..\\SECRET\\KEY.TXT", "rb"), nullptr);
    EXPECT_EQ(k::change_dir("C:\\UTIL\\OUT"), -1);
    char host[4096];
    ASSERT_NE(k::host_path("C:\\..\\..\\DOS\\..\\..", host, sizeof host), nullptr);
    EXPECT_EQ(std::string(host), tree.path("c"));
    ASSERT_NE(k::host_path("C:\\dos\\bin", host, sizeof host), nullptr);
    EXPECT_EQ(std::string(host), tree.path("c/dos/bin"));
}

// A mapped drive whose directory is missing is not ready: the hook is
// asked inside every operation, and a retry looks again.
class NotReadyTest : public ::testing::Test {
protected:
    struct Step {
        bool plug_in;   // the stick appears before the answer
        k::Answer answer;
    };
    void SetUp() override {
        tree.dir("present");
        BootSetup s;
        // The stick directory is deliberately not created: D is mapped but not ready, while A
        // gives the machine a drive to start on.
        s.drives = {{'A', tree.path("present")}, {'D', tree.path("stick")}};
        s.host_cwd = tree.path("present");
        boot(s);
        // The handler captures nothing, so it reaches the fixture through static members. These
        // outlive a test and must be reset for each one.
        self = this;
        calls.clear();
        script.clear();
        k::set_critical_handler([](bool disk, uint8_t drive, uint16_t* code) {
            calls.push_back({disk, drive});
            *code = 1;
            // An exhausted script answers fail, which ends the retries instead of looping for
            // ever.
            if (script.empty()) return k::Answer::fail;
            // Taken as a copy, because erasing the front element would leave a reference dangling.
            Step step = script.front();
            script.erase(script.begin());
            if (step.plug_in) self->tree.file("stick/a.txt");
            return step.answer;
        });
    }

    Tree tree;
    static inline NotReadyTest* self = nullptr;
    static inline std::vector<std::pair<bool, int>> calls;   // disk error, drive
    static inline std::vector<Step> script;                  // then fail
};

TEST_F(NotReadyTest, FailAnswerFailsEveryOperation) {
    char buf[64];
    k::SearchRecord r;
    EXPECT_EQ(k::get_current_dir(4, buf), -1);
    EXPECT_EQ(k::find_first("D:\\*.*", 0x37, &r), -1);
    EXPECT_EQ(k::change_dir("D:\\"), -1);
    EXPECT_EQ(k::open("D:\\VOVORU.DAT", "rb"), nullptr);
    EXPECT_EQ(k::open("D:\\VOVORU.DAT", "wb"), nullptr);
    // Five operations, one question each. The hook counts drives from 0, so D is 3 here although
    // get_current_dir takes 4.
    EXPECT_EQ(calls, (std::vector<std::pair<bool, int>>(5, {true, 3})));
}

TEST_F(NotReadyTest, RetryLooksAgain) {
    script = {{false, k::Answer::retry}, {false, k::Answer::fail}};
    char buf[64];
    EXPECT_EQ(k::get_current_dir(4, buf), -1);
    EXPECT_EQ(calls.size(), 2u);

    calls.clear();
    // The first retry still finds nothing and asks again. The stick appears before the second
    // answer, so that retry succeeds after two calls.
    script = {{false, k::Answer::retry}, {true, k::Answer::retry}};
    EXPECT_EQ(names("D:\\*.*", 0x06), std::vector<std::string>{"A.TXT"});
    EXPECT_EQ(calls.size(), 2u);
    // The drive is ready now, so the count of calls must stay at 2.
    EXPECT_EQ(k::get_current_dir(4, buf), 0);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(NotReadyTest, InvalidDrivesFailWithoutTheHook) {
    char buf[64];
    k::SearchRecord r;
    EXPECT_EQ(k::get_current_dir(2, buf), -1);   // B: below the count, not mapped
    EXPECT_EQ(k::find_first("C:\\*.*", 0x37, &r), -1);
    EXPECT_EQ(k::change_dir("E:\\"), -1);
    // C lies between the mapped A and D but has no directory of its own, so it is refused as
    // invalid, not reported as unready.
    EXPECT_EQ(k::select_drive(2), 4);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
