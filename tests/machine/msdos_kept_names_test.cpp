// The DOS names kept across runs: an entry keeps its name whatever is added
// or removed beside it, a name whose entry is gone stays taken, the tables
// survive damage, an unwritable state folder and runs at the same time,
// and stay within their limit; and a file opened by its DOS name is found
// without a listing of its folder where the name tells, with the result a
// listing gives.
#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "msdos_test_tree.hpp"

namespace {

using namespace msdos_test;

// A drive C over a tree, booted again for each "run", with its state folder.
class KeptNamesTest : public ::testing::Test {
protected:
    Tree tree;
    Tree state;
    void run() {
        BootSetup s;
        s.drives = {{'C', tree.root()}};
        s.host_cwd = tree.root();
        s.state_dir = state.root() + "/zolt";
        boot(s);
        k::testing::set_change_window(0);
    }
    // The table files of the state folder.
    std::vector<std::string> tables() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(state.path("zolt/names"), ec)) {
            const std::string name = e.path().filename();
            if (name.find('.') == std::string::npos) out.push_back(e.path());
        }
        return out;
    }
    std::string host(const std::string& dos) {
        char buf[4096];
        const char* p = k::host_path(dos.c_str(), buf, sizeof buf);
        return p ? std::string(p).substr(tree.root().size()) : "<none>";
    }
    std::string read_dos(const char* path) {
        k::File* f = k::open(path, "rb");
        if (!f) return "<none>";
        std::string out;
        for (int c; (c = k::get_byte(f)) >= 0;) out.push_back(char(c));
        k::close(f);
        return out;
    }
};

TEST_F(KeptNamesTest, ASiblingAddedLaterNeverRenumbersTheOldOnes) {
    tree.dir("project-b/inner");
    tree.file("longfilename-b.txt");
    run();
    EXPECT_EQ(names("C:\\*.*", 0x10), (std::vector<std::string>{"LONGFI~1.TXT", "PROJEC~1"}));
    EXPECT_EQ(names("C:\\PROJEC~1\\*.*", 0x10), (std::vector<std::string>{".", "..", "INNER"}));

    // The next run: the siblings that come first in byte order get the next numbers.
    tree.dir("project-a");
    tree.file("longfilename-a.txt");
    run();
    EXPECT_EQ(names("C:\\*.*", 0x10),
              (std::vector<std::string>{"LONGFI~1.TXT", "LONGFI~2.TXT", "PROJEC~1", "PROJEC~2"}));
    EXPECT_EQ(host("C:\\PROJEC~1\\INNER"), "/project-b/inner");
    EXPECT_EQ(host("C:\\PROJEC~2"), "/project-a");
    EXPECT_EQ(host("C:\\LONGFI~1.TXT"), "/longfilename-b.txt");
    EXPECT_EQ(k::change_dir("C:\\PROJEC~1\\INNER"), 0);
    EXPECT_EQ(current_dir(), "PROJEC~1\\INNER");
    EXPECT_STREQ(k::testing::name_notice(), "");

    // Without the state folder the first sight alone decides: the old numbering.
    BootSetup plain;
    plain.drives = {{'C', tree.root()}};
    boot(plain);
    EXPECT_EQ(host("C:\\PROJEC~1"), "/project-a");
}

TEST_F(KeptNamesTest, TheNameOfAnEntryGoneStaysTaken) {
    tree.dir("project-b");
    tree.dir("project-a");
    run();
    EXPECT_EQ(host("C:\\PROJEC~2"), "/project-b");
    std::filesystem::remove(tree.path("project-a"));
    run();
    EXPECT_EQ(names("C:\\*.*", 0x10), (std::vector<std::string>{"PROJEC~2"}));
    tree.dir("project-c");
    run();
    EXPECT_EQ(names("C:\\*.*", 0x10), (std::vector<std::string>{"PROJEC~2", "PROJEC~3"}));
    EXPECT_EQ(host("C:\\PROJEC~1"), "<none>");
    // Back again, it has its own name again.
    tree.dir("project-a");
    run();
    EXPECT_EQ(host("C:\\PROJEC~1"), "/project-a");
    EXPECT_EQ(host("C:\\PROJEC~3"), "/project-c");
}

TEST_F(KeptNamesTest, RunAfterRunOfRandomChangesEveryNameHolds) {
    // Folders made and removed at random between runs, from pieces that make
    // many names clash: a host name keeps the name it was first given, and
    // no other host name ever gets that name.
    const char* pieces[] = {"a", "A", "readme", "README", "Readme", "long-name-", "long name", ".", "x.y",
                            "\xe6\x97\xa5\xe6\x9c\xac", "1", "~1", "projec", "_"};
    std::srand(1995);
    std::map<std::string, std::string> given;   // host name -> its DOS name
    std::map<std::string, std::string> holder;  // DOS name -> the host name it was given to
    std::set<std::string> present;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        for (int change = 0; change < 6; ++change) {
            std::string name;
            for (int k = 1 + std::rand() % 3; k > 0; --k) name += pieces[std::rand() % std::size(pieces)];
            if (name == "." || name == ".." || name.find('/') != std::string::npos) continue;
            if (present.count(name) && std::rand() % 2) {
                std::filesystem::remove(tree.path(name));
                present.erase(name);
            } else if (!present.count(name)) {
                tree.dir(name);
                present.insert(name);
            }
        }
        run();
        std::set<std::string> seen;
        for (const std::string& dos : names("C:\\*.*", 0x12)) {
            const std::string host = this->host("C:\\" + dos).substr(1);
            ASSERT_TRUE(present.count(host)) << dos << " " << host;
            EXPECT_TRUE(seen.insert(dos).second) << dos;
            auto [at, first] = given.try_emplace(host, dos);
            EXPECT_EQ(at->second, dos) << host << " changed its name";
            auto [owner, made] = holder.try_emplace(dos, host);
            EXPECT_EQ(owner->second, host) << dos << " given to a second entry";
        }
        EXPECT_EQ(seen.size(), present.size());
    }
}

TEST_F(KeptNamesTest, CaseVariantsAddedLaterTakeNoName) {
    // A directory keeps even the name that is its own; so do names two
    // spellings contested, whichever kind they are.
    tree.dir("readme");
    tree.file("Notes.txt");
    tree.file("notes.txt");
    run();
    EXPECT_EQ(names("C:\\*.*", 0x10), (std::vector<std::string>{"NOTES.TXT", "NOTES~1.TXT", "README"}));
    tree.dir("README");
    tree.file("NOTES.TXT");
    run();
    EXPECT_EQ(host("C:\\README"), "/readme");
    EXPECT_EQ(host("C:\\README~1"), "/README");
    EXPECT_EQ(host("C:\\NOTES.TXT"), "/Notes.txt");
    EXPECT_EQ(host("C:\\NOTES~1.TXT"), "/notes.txt");
    EXPECT_EQ(host("C:\\NOTES~2.TXT"), "/NOTES.TXT");
}

TEST_F(KeptNamesTest, KeptPerDriveRootWhicheverLetter) {
    tree.dir("project-b");
    run();
    EXPECT_EQ(names("C:\\*.*", 0x10), (std::vector<std::string>{"PROJEC~1"}));
    tree.dir("project-a");
    BootSetup s;
    s.drives = {{'E', tree.root()}, {'D', tree.root() + "/"}};
    s.state_dir = state.root() + "/zolt";
    boot(s);
    EXPECT_EQ(host("E:\\PROJEC~1"), "/project-b");
    EXPECT_EQ(host("D:\\PROJEC~1"), "/project-b");
    EXPECT_EQ(tables().size(), 1u);
}

TEST_F(KeptNamesTest, WithinOneRunWhenTheStateFolderCannotBeWritten) {
    state.file("zolt");   // a file where the folder would be
    tree.dir("project-b");
    run();
    EXPECT_EQ(names("C:\\*.*", 0x10), (std::vector<std::string>{"PROJEC~1"}));
    EXPECT_NE(std::string(k::testing::name_notice()).find("kept for this run only"), std::string::npos)
        << k::testing::name_notice();
    tree.dir("project-a");
    EXPECT_EQ(host("C:\\PROJEC~1"), "/project-b");
    EXPECT_EQ(host("C:\\PROJEC~2"), "/project-a");
    EXPECT_EQ(tree.host_names(""), (std::vector<std::string>{"project-a", "project-b"}));   // nothing in the drive
}

TEST_F(KeptNamesTest, ADamagedTableIsSetAsideAndANewOneKept) {
    tree.dir("project-b");
    run();
    EXPECT_EQ(names("C:\\*.*", 0x10), (std::vector<std::string>{"PROJEC~1"}));
    run();
    ASSERT_EQ(tables().size(), 1u);
    const std::string file = tables()[0];
    const std::string good = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    struct Damage {
        const char* what;
        std::function<void()> make;
    };
    auto write = [&](const std::string& bytes) {
        std::filesystem::remove_all(file);
        std::ofstream(file, std::ios::binary) << bytes;
    };
    const Damage damages[] = {
        {"empty", [&] { write(""); }},
        {"cut short", [&] { write(good.substr(0, good.size() / 2)); }},
        {"one byte changed", [&] { write(std::string(good).replace(good.find("PROJEC"), 1, "Q")); }},
        {"garbage", [&] { write(std::string(5000, '\xff')); }},
        {"a folder", [&] { std::filesystem::remove(file); std::filesystem::create_directory(file); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::filesystem::remove_all(tree.path("project-a"));
        d.make();
        tree.dir("project-a");
        run();
        // A file opened by its name first: the look-up in the file finds the
        // damage as the table's reading does.
        EXPECT_EQ(read_dos("C:\\NONE.TXT"), "<none>");
        // The first sight decides again, the damage is told, and the new names are kept.
        EXPECT_EQ(host("C:\\PROJEC~1"), "/project-a");
        EXPECT_NE(std::string(k::testing::name_notice()).find("damaged"), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(file + ".damaged"));
        run();
        EXPECT_EQ(host("C:\\PROJEC~1"), "/project-a");
        EXPECT_STREQ(k::testing::name_notice(), "");
        write(good);   // the next case starts from project-b's table
        std::filesystem::remove_all(file + ".damaged");
        run();
        EXPECT_EQ(host("C:\\PROJEC~1"), "/project-b");
        run();
    }
}

TEST_F(KeptNamesTest, RunsAtTheSameTimeLoseNoName) {
    // Each run names a folder of its own, all of them the shared one, and
    // writes its table at the same moment as the others.
    constexpr int runs = 8;
    for (int i = 0; i < runs; ++i) {
        for (int j = 0; j < 12; ++j) tree.file("own" + std::to_string(i) + "/long-name-" + std::to_string(j) + ".text");
    }
    tree.dir("shared/directory-one");
    tree.dir("shared/directory-two");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < runs; ++i) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[1]);
            run();
            const std::string own = "C:\\OWN" + std::to_string(i) + "\\*.*";
            std::string seen;
            for (const std::string& n : names(own, 0)) seen += n + "=" + host(own.substr(0, own.size() - 3) + n) + "\n";
            for (const std::string& n : names("C:\\SHARED\\*.*", 0x10)) seen += n + "\n";
            char go;
            (void)!read(ready[0], &go, 1);   // all have named before any writes
            std::ofstream(tree.path("seen" + std::to_string(i))) << seen;
            run();   // the end of the run writes its table
            _exit(0);
        }
        children.push_back(pid);
    }
    close(ready[0]);
    close(ready[1]);   // lets them all go at once
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int i = 0; i < runs; ++i) tree.file("own" + std::to_string(i) + "/long-name-.text");   // sorts first
    tree.dir("shared/directory-a");
    run();
    EXPECT_STREQ(k::testing::name_notice(), "");
    for (int i = 0; i < runs; ++i) {
        SCOPED_TRACE(i);
        std::string seen;
        const std::string own = "C:\\OWN" + std::to_string(i) + "\\*.*";
        for (const std::string& n : names(own, 0)) {
            const std::string h = host(own.substr(0, own.size() - 3) + n);
            if (h.find("long-name-.text") == std::string::npos) seen += n + "=" + h + "\n";
        }
        for (const std::string& n : names("C:\\SHARED\\*.*", 0x10)) {
            if (host("C:\\SHARED\\" + n) != "/shared/directory-a") seen += n + "\n";
        }
        EXPECT_EQ(seen, tree.read("seen" + std::to_string(i)));
    }
}

TEST_F(KeptNamesTest, TheLimitForgetsTheOldestGoneFirst) {
    constexpr size_t limit = 64;
    auto bounded_run = [&] {
        run();
        k::testing::set_name_limits(limit, SIZE_MAX);
    };
    auto make = [&](const std::string& prefix, int count) {
        for (int j = 0; j < count; ++j) tree.file("d/" + prefix + "-long-name-" + std::to_string(100 + j) + ".text");
    };
    auto records = [&] {
        std::ifstream in(tables().at(0), std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        // Three fields a name, besides the root's and the two folders' ("" and "d").
        return (size_t(std::count(bytes.begin(), bytes.end(), '\0')) - 3) / 3;
    };
    // The second 40 come when the first are gone, and make room by
    // forgetting them; the third come beside the second, and beyond the
    // limit are named, not kept, for present names are never forgotten.
    const struct {
        const char* prefix;
        bool first_gone;
        size_t listed;
    } phases[] = {{"first", false, 40}, {"second", true, 40}, {"third", false, 80}};
    for (const auto& phase : phases) {
        SCOPED_TRACE(phase.prefix);
        if (phase.first_gone) std::filesystem::remove_all(tree.path("d"));
        make(phase.prefix, 40);
        bounded_run();
        EXPECT_EQ(names("C:\\D\\*.*", 0).size(), phase.listed);
        bounded_run();
        EXPECT_LE(records(), limit);
        if (phase.first_gone || phase.listed == 80) {
            EXPECT_EQ(host("C:\\D\\SECOND~1.TEX"), "/d/second-long-name-100.text");
        }
    }
}

TEST_F(KeptNamesTest, TheLimitBoundsTheFileToo) {
    constexpr size_t limit = 4096;
    const std::string long_name(200, 'x');
    for (int j = 0; j < 40; ++j) tree.file("d/" + long_name + std::to_string(100 + j));
    run();
    k::testing::set_name_limits(SIZE_MAX, limit);
    EXPECT_EQ(names("C:\\D\\*.*", 0).size(), 40u);
    run();
    const std::string file = tables().at(0);
    const size_t header = sizeof "zolt-dos-names 1\n" - 1 + tree.root().size() + 1 + 18;   // magic, root, sum
    EXPECT_LE(std::filesystem::file_size(file) - header, limit);
    // The names kept are those first in byte order; the others were given, not kept.
    EXPECT_EQ(host("C:\\D\\XXXXXX~1"), "/d/" + long_name + "100");
}

TEST_F(KeptNamesTest, AtMost256DriveFoldersTheOldestGoFirst) {
    BootSetup s;
    s.state_dir = state.root() + "/zolt";
    auto run_on = [&](int i) {
        s.drives = {{'C', tree.dir("root" + std::to_string(i) + "/long-directory")}};
        s.drives[0].second.resize(s.drives[0].second.size() - std::strlen("/long-directory"));
        boot(s);
        return names("C:\\*.*", 0x10);
    };
    for (int i = 0; i < 300; ++i) ASSERT_EQ(run_on(i), std::vector<std::string>{"LONG-D~1"});
    boot(s);   // the last one written
    EXPECT_EQ(tables().size(), 256u);
    // The newest are kept: a sibling made in the last folder, first in byte
    // order, comes second there; in the first folder (forgotten) it comes first.
    for (int i : {0, 299}) tree.dir("root" + std::to_string(i) + "/long-dazzling-directory");
    EXPECT_EQ(run_on(299), (std::vector<std::string>{"LONG-D~1", "LONG-D~2"}));
    EXPECT_EQ(host("C:\\LONG-D~1"), "/root299/long-directory");
    run_on(0);
    EXPECT_EQ(host("C:\\LONG-D~1"), "/root0/long-dazzling-directory");
}

TEST_F(KeptNamesTest, AtTheRealLimitAFullTableStillNames) {
    // 65,536 names a drive folder: one more numbered file than the table
    // holds beside the folder's own name.
    constexpr int files = 65536;
    tree.dir("d");
    for (int j = 0; j < files; ++j) {
        char name[64];
        std::snprintf(name, sizeof name, "d/long-file-name-%05d.text", j);
        const int fd = ::open(tree.path(name).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    run();
    std::vector<std::string> given;   // all of them (the helper stops at 10,000)
    k::SearchRecord record;
    for (int r = k::find_first("C:\\D\\*.*", 0, &record); r == 0; r = k::find_next(&record)) {
        given.push_back(record.name);
    }
    ASSERT_EQ(given.size(), size_t(files));
    EXPECT_EQ(std::set<std::string>(given.begin(), given.end()).size(), given.size());
    run();
    EXPECT_STREQ(k::testing::name_notice(), "");
    EXPECT_EQ(host("C:\\D\\LONG-F~1.TEX"), "/d/long-file-name-00000.text");
    EXPECT_EQ(host("C:\\D\\LO~65535.TEX"), "/d/long-file-name-65534.text");   // the last one kept
    std::ifstream in(tables().at(0), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ((size_t(std::count(bytes.begin(), bytes.end(), '\0')) - 3) / 3, size_t(files));
}

// ---- a file opened by its DOS name ------------------------------------------------

TEST_F(KeptNamesTest, AFileOpenedByItsNameWithoutAListing) {
    tree.file("VOVORU.DAT", "tree");
    for (int i = 0; i < 2000; ++i) tree.file("other-file-" + std::to_string(i));
    tree.dir("a-long-directory");
    run();
    EXPECT_EQ(read_dos("C:\\VOVORU.DAT"), "tree");
    EXPECT_EQ(read_dos("C:\\vovoru.dat"), "tree");
    k::File* f = k::open("C:\\VOVORU.DAT", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(k::write(f, "new", 3), 3u);
    EXPECT_EQ(k::close(f), 0);
    EXPECT_EQ(tree.read("VOVORU.DAT"), "new");
    EXPECT_EQ(k::testing::listings_read(), 0);
    run();
    EXPECT_TRUE(tables().empty());   // nothing was named, so nothing written down
}

TEST_F(KeptNamesTest, AFileOpenedByItsNameIsTheOneTheListingNames) {
    struct Case {
        const char* what;
        std::vector<std::string> before;   // host files in an earlier run, listed there
        std::vector<std::string> now;      // host files now (content: their name)
        std::vector<std::string> dirs;     // host directories now
    };
    const Case cases[] = {
        {"the DOS name as the host name", {}, {"VOVORU.DAT"}, {}},
        {"in lower case", {}, {"vovoru.dat"}, {}},
        {"both spellings", {}, {"vovoru.dat", "VOVORU.DAT", "Vovoru.dat"}, {}},
        {"two other spellings", {}, {"vovoru.dat", "Vovoru.dat"}, {}},
        {"a directory of that name", {}, {}, {"VOVORU.DAT"}},
        {"none", {}, {"vovoru.da"}, {}},
        {"remembered for another spelling", {"Vovoru.dat", "vovoru.dat"}, {"vovoru.dat", "VOVORU.DAT", "Vovoru.dat"}, {}},
        {"remembered for a spelling gone", {"Vovoru.dat", "vovoru.dat"}, {"VOVORU.DAT"}, {}},
        {"the host name remembered with another name", {"Vovoru.dat", "vovoru.dat", "VOVORU.DAT"}, {"VOVORU.DAT"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run();   // the last case's names written, then forgotten
        std::filesystem::remove_all(state.path("zolt"));
        for (const std::string& n : tree.host_names("")) std::filesystem::remove_all(tree.path(n));
        // An earlier run names what was there then (the later spellings added one by one).
        for (const std::string& n : c.before) {
            tree.file(n, n);
            run();
            names("C:\\*.*", 0);
        }
        for (const std::string& n : tree.host_names("")) std::filesystem::remove_all(tree.path(n));
        for (const std::string& n : c.now) tree.file(n, n);
        for (const std::string& n : c.dirs) tree.dir(n);
        run();
        const long parsed = k::testing::name_tables_parsed();
        const std::string opened = read_dos("C:\\VOVORU.DAT");
        // Without a listing, the name is looked up in the table's file as it
        // stands: the table is not taken apart.
        if (k::testing::listings_read() == 0) EXPECT_EQ(k::testing::name_tables_parsed(), parsed);
        run();
        const std::string listed = host("C:\\VOVORU.DAT");
        const bool file = listed != "<none>" && std::filesystem::is_regular_file(tree.root() + listed);
        EXPECT_EQ(opened, file ? listed.substr(1) : "<none>");
        // Written, it replaces that entry, or makes the file of the name.
        if (!c.dirs.empty()) continue;
        run();
        k::File* f = k::open("C:\\VOVORU.DAT", "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(k::write(f, "new", 3), 3u);
        EXPECT_EQ(k::close(f), 0);
        EXPECT_EQ(tree.read(file ? listed.substr(1) : "VOVORU.DAT"), "new");
        EXPECT_EQ(read_dos("C:\\VOVORU.DAT"), "new");
    }
}

// A folder that can be passed through but not read holds nothing: a file
// there is not opened by its name either. Needs a user the permissions apply to.
TEST_F(KeptNamesTest, AFolderThatCannotBeReadHoldsNoFileByName) {
    tree.file("locked/INSIDE.TXT", "x");
    int code = in_child([&] {
        if (geteuid() == 0 && (chown(tree.root().c_str(), 65534, 65534) != 0 ||
                               chown(tree.path("locked").c_str(), 65534, 65534) != 0 ||
                               chown(state.root().c_str(), 65534, 65534) != 0 || setgid(65534) != 0 ||
                               setuid(65534) != 0)) {
            return child_skipped;
        }
        CHILD_CHECK(chmod(tree.path("locked").c_str(), 0111) == 0);
        run();
        CHILD_CHECK(names("C:\\LOCKED\\*.*", 0x37).empty());
        CHILD_CHECK(read_dos("C:\\LOCKED\\INSIDE.TXT") == "<none>");
        CHILD_CHECK(k::open("C:\\LOCKED\\INSIDE.TXT", "wb") == nullptr);
        return 0;
    });
    chmod(tree.path("locked").c_str(), 0755);
    if (code == child_skipped) GTEST_SKIP() << "cannot run as an ordinary user";
    EXPECT_EQ(code, 0);
}

TEST_F(KeptNamesTest, TheProgramsOwnFileTakesANameAnEntryGoneHad) {
    tree.file("Vovoru.dat", "old");
    tree.file("vovoru.dat", "other");
    run();
    names("C:\\*.*", 0);
    std::filesystem::remove(tree.path("Vovoru.dat"));
    run();
    EXPECT_EQ(read_dos("C:\\VOVORU.DAT"), "<none>");   // its name stays taken
    k::File* f = k::open("C:\\VOVORU.DAT", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(k::write(f, "new", 3), 3u);
    EXPECT_EQ(k::close(f), 0);
    EXPECT_EQ(read_dos("C:\\VOVORU.DAT"), "new");
    run();
    EXPECT_EQ(read_dos("C:\\VOVORU.DAT"), "new");
    EXPECT_EQ(host("C:\\VOVORU~1.DAT"), "/vovoru.dat");
}

}  // namespace
