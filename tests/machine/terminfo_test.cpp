// The terminfo reader: every entry of this system's database read as
// terminfo's own library reads it, the %-language, the delays, damaged
// entries and where entries are looked for.
#include "machine/terminal/terminfo.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

// After everything else: it defines a macro for every capability.
#include <curses.h>
#include <term.h>

namespace {

using machine::terminal::Terminfo;
using machine::terminal::terminfo_without_delays;

const std::vector<std::string> system_folders = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

std::string tputs_output;
int collect(int c) {
    tputs_output += char(c);
    return c;
}
// `s` as the library sends it (no terminal: no padding characters).
std::string library_sends(const char* s) {
    tputs_output.clear();
    tputs(s, 1, collect);
    return tputs_output;
}

bool library_string(const char* s) { return s != nullptr && s != reinterpret_cast<char*>(-1); }

TEST(Terminfo, EveryEntryOfTheSystemReadsAsTheLibraryReadsIt) {
    // The library's search without the user's folders, and no command
    // character put in.
    setenv("HOME", "/nonexistent-home", 1);
    unsetenv("TERMINFO");
    unsetenv("TERMINFO_DIRS");
    unsetenv("CC");
    unsetenv("LINES");
    unsetenv("COLUMNS");
    use_env(FALSE);   // the entry's size, not the library's own where it has none
    std::set<std::string> names;
    for (const std::string& folder : system_folders) {
        DIR* top = opendir(folder.c_str());
        if (!top) continue;
        while (dirent* leaf = readdir(top)) {
            if (leaf->d_name[0] == '.') continue;
            DIR* d = opendir((folder + "/" + leaf->d_name).c_str());
            if (!d) continue;
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') names.insert(e->d_name);
            closedir(d);
        }
        closedir(top);
    }
    ASSERT_GE(names.size(), 40u) << "no terminfo database to compare with";
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    size_t compared = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Terminfo ours;
        const Terminfo::Found found = ours.load_from(system_folders, name.c_str());
        // The library refuses generic and hard-copy entries (flags 6 and 7).
        if (found == Terminfo::Found::ok && (ours.flag_at(6) || ours.flag_at(7))) continue;
        int err = 0;
        ASSERT_EQ(setupterm(name.c_str(), quiet, &err) == OK, found == Terminfo::Found::ok);
        if (found != Terminfo::Found::ok) continue;
        ++compared;
        for (int i = 0; boolnames[i]; ++i)
            EXPECT_EQ(ours.flag_at(i), tigetflag(boolnames[i]) > 0) << boolnames[i];
        for (int i = 0; numnames[i]; ++i) {
            const int n = tigetnum(numnames[i]);
            EXPECT_EQ(ours.number_at(i), n < 0 ? -1 : n) << numnames[i];
        }
        for (int i = 0; strnames[i]; ++i) {
            const char* theirs = tigetstr(strnames[i]);
            const char* mine = ours.string_at(i);
            ASSERT_EQ(mine != nullptr, library_string(theirs)) << strnames[i];
            if (mine) EXPECT_STREQ(mine, theirs) << strnames[i];
        }
        // The capabilities the front end sends, by name, as sent.
        for (const char* cap : {"clear", "civis", "cnorm", "smcup", "sgr0", "rmcup", "rmkx"}) {
            const char* theirs = tigetstr(cap);
            ASSERT_EQ(ours.string(cap) != nullptr, library_string(theirs)) << cap;
            if (library_string(theirs)) EXPECT_EQ(terminfo_without_delays(ours.string(cap)), library_sends(theirs)) << cap;
        }
        EXPECT_EQ(ours.flag("bce"), tigetflag("bce") > 0);
        for (const char* cap : {"colors", "pairs"}) EXPECT_EQ(ours.number(cap), std::max(-1, tigetnum(cap))) << cap;
        EXPECT_EQ(ours.number("cols"), ours.number_at(0));
        EXPECT_EQ(ours.number("lines"), ours.number_at(2));
        for (const char* cap : {"cup", "csr"}) {
            const char* theirs = tigetstr(cap);
            if (!library_string(theirs)) continue;
            for (const auto& [a, b] : std::vector<std::pair<int, int>>{{0, 0}, {5, 10}, {23, 79}, {63, 254}, {99, 9}}) {
                const int p[] = {a, b};
                EXPECT_EQ(terminfo_without_delays(ours.format(ours.string(cap), p, 2).c_str()),
                          library_sends(tiparm(theirs, a, b)))
                    << cap << " " << a << "," << b;
            }
        }
        for (const char* cap : {"setaf", "setab", "setf", "setb"}) {
            const char* theirs = tigetstr(cap);
            if (!library_string(theirs)) continue;
            for (int colour : {0, 1, 7, 8, 9, 15, 16, 100, 255}) {
                EXPECT_EQ(ours.format(ours.string(cap), &colour, 1), std::string(tiparm(theirs, colour)))
                    << cap << " " << colour;
            }
        }
        del_curterm(cur_term);
    }
    close(quiet);
    EXPECT_GE(compared, 40u);
}

struct FormatCase {
    const char* cap;
    std::vector<int> params;
    std::string expected;
};

TEST(Terminfo, ParameterLanguage) {
    const FormatCase cases[] = {
        {"\x1b[%i%p1%d;%p2%dH", {5, 10}, "\x1b[6;11H"},
        {"%p1%02d|%p1%3d|%p1%x|%p1%X|%p1%o", {255}, "255|255|ff|FF|377"},
        {"%p1%02d|%p1%:-3d|%p1%:+d", {7}, "07|7  |+7"},
        {"%p1%c%p2%c", {65, 0}, std::string("A\x80")},       // a NUL would end the string
        {"\x1b=%p1%' '%+%c%p2%' '%+%c", {0, 2}, "\x1b= \""},
        {"%{12}%{5}%-%d %{6}%{7}%*%d %{7}%{2}%/%d %{7}%{2}%m%d", {}, "7 42 3 1"},
        {"%{7}%{0}%/%d %{7}%{0}%m%d", {}, "0 0"},            // no division by zero
        {"%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d", {6, 3}, "2 7 5"},
        {"%p1%p2%=%d%p1%p2%<%d%p1%p2%>%d%p1%p2%A%d%p1%p2%O%d", {2, 0}, "00101"},
        {"%p1%!%d %p1%~%d", {0}, "1 -1"},
        {"%p1%l%d", {12345}, "5"},
        {"%p1%Pa%ga%ga%+%d", {4}, "8"},
        {"%d%c", {}, std::string("0\x80")},                   // an empty stack gives 0
        {"100%%%z.", {}, "100%."},                              // an unknown conversion is left out
        {"trailing %", {}, "trailing "},
        {"%{3}%{4", {}, ""},                                    // an open constant ends the string
    };
    Terminfo t;
    for (const FormatCase& c : cases)
        EXPECT_EQ(t.format(c.cap, c.params.data(), int(c.params.size())), c.expected) << c.cap;
    // Conditionals, with an else-if chain and nesting.
    const char* colour = "%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;";
    for (const auto& [p, expected] : std::vector<std::pair<int, std::string>>{{1, "31"}, {9, "91"}, {200, "38;5;200"}})
        EXPECT_EQ(t.format(colour, &p, 1), expected);
    const char* nested = "<%?%p1%t%?%p2%tA%eB%;%eC%;>";
    for (const auto& [a, b, expected] :
         std::vector<std::tuple<int, int, std::string>>{{1, 1, "<A>"}, {1, 0, "<B>"}, {0, 1, "<C>"}, {0, 0, "<C>"}}) {
        const int p[] = {a, b};
        EXPECT_EQ(t.format(nested, p, 2), expected) << a << b;
    }
    EXPECT_EQ(t.format("%?%p1%t%?%p2%tX%;%;end", std::vector<int>{0, 1}.data(), 2), "end");
    // %i once only; the upper-case variables last from one string to the
    // next, the lower-case ones do not.
    EXPECT_EQ(t.format("%i%i%p1%d;%p2%d", std::vector<int>{0, 0}.data(), 2), "1;1");
    const int nine = 9;
    t.format("%p1%PZ%p1%Pz", &nine, 1);
    EXPECT_EQ(t.format("%gZ%d %gz%d", nullptr, 0), "9 0");
}

TEST(Terminfo, DelaysLeftOut) {
    const std::pair<const char*, const char*> cases[] = {
        {"\x1b[H$<5>", "\x1b[H"}, {"$<2.5*/>x$<10/>", "x"}, {"$<>", "$<>"}, {"$<abc>", "$<abc>"},
        {"a$<5", "a$<5"},         {"$$<3>$", "$$"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(terminfo_without_delays(in), out) << in;
}

// A compiled entry: the names, then flags, numbers and strings by place
// (numbers -1 absent, -2 cancelled; strings null absent), in the 16-bit or
// the 32-bit format.
std::string compiled(const std::string& names, const std::vector<int>& flags, const std::vector<int>& numbers,
                     const std::vector<const char*>& strings, bool wide = false) {
    std::string table;
    std::vector<int> offsets;
    for (const char* s : strings) {
        offsets.push_back(s ? int(table.size()) : -1);
        if (s) table += std::string(s) + '\0';
    }
    std::string b;
    auto word = [&](int v) {
        b += char(v & 0xFF);
        b += char((v >> 8) & 0xFF);
    };
    word(wide ? 01036 : 0432);
    word(int(names.size() + 1));
    word(int(flags.size()));
    word(int(numbers.size()));
    word(int(strings.size()));
    word(int(table.size()));
    b += names + '\0';
    for (int f : flags) b += char(f);
    if (b.size() % 2) b += '\0';
    for (int n : numbers) {
        word(n);
        if (wide) word(n >> 16);
    }
    for (int o : offsets) word(o);
    return b + table;
}

TEST(Terminfo, CompiledEntries) {
    // cols#80, lines#24 (and colors, pairs) at their places; cup, csr; bce.
    std::vector<const char*> strings(361, nullptr);
    strings[10] = "\x1b[%i%p1%d;%p2%dH";
    strings[3] = "\x1b[%i%p1%d;%p2%dr";
    std::vector<int> flags(29, 0);
    flags[28] = 1;
    Terminfo t;
    // Names of an odd length, so that the numbers start after a pad byte.
    ASSERT_TRUE(t.parse(compiled("ab|x", flags, {80, -1, 24, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 64}, strings)));
    EXPECT_TRUE(t.flag("bce"));
    EXPECT_EQ(t.number("cols"), 80);
    EXPECT_EQ(t.number("lines"), 24);
    EXPECT_EQ(t.number("colors"), 8);
    EXPECT_STREQ(t.string("cup"), strings[10]);
    EXPECT_STREQ(t.string("csr"), strings[3]);
    EXPECT_EQ(t.string("smcup"), nullptr);
    EXPECT_EQ(t.string("setaf"), nullptr);
    EXPECT_EQ(t.string("nonesuch"), nullptr);
    EXPECT_EQ(t.number("nonesuch"), -1);

    // The 32-bit format: a number past 16 bits.
    ASSERT_TRUE(t.parse(compiled("w", {}, {80, -1, 24, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1 << 24, 65536},
                                 {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, "X"},
                                 true)));
    EXPECT_EQ(t.number("colors"), 1 << 24);
    EXPECT_EQ(t.number("pairs"), 65536);
    EXPECT_STREQ(t.string("cup"), "X");

    // Cancelled values count as absent; a flag is set only by a 1.
    ASSERT_TRUE(t.parse(compiled("c", {0, 1, -2, 2}, {-2, 5}, {nullptr})));
    EXPECT_FALSE(t.flag_at(0));
    EXPECT_TRUE(t.flag_at(1));
    EXPECT_FALSE(t.flag_at(2));
    EXPECT_FALSE(t.flag_at(3));
    EXPECT_EQ(t.number_at(0), -1);
    EXPECT_EQ(t.number_at(1), 5);
    EXPECT_EQ(t.number_at(2), -1);

    // An offset past the table is absent; the last string may lack its NUL.
    std::string b = compiled("o", {}, {}, {"AB", "CD"});
    b.pop_back();       // the table is "AB\0CD"
    b[10] = char(5);    // of 5 bytes
    b[14] = char(0x7F); // the first offset: past it
    ASSERT_TRUE(t.parse(b));
    EXPECT_EQ(t.string_at(0), nullptr);
    EXPECT_STREQ(t.string_at(1), "CD");

    // Damaged entries: every cut short, a wrong magic, a negative size.
    const std::string whole = compiled("ab|x", flags, {80, -1, 24}, strings);
    for (size_t n = 0; n < whole.size(); ++n) EXPECT_FALSE(t.parse(std::string_view(whole).substr(0, n))) << n;
    std::string bad = whole;
    bad[0] = 0x1B;
    EXPECT_FALSE(t.parse(bad));
    bad = whole;
    bad[7] = char(0x80);   // the number count negative
    EXPECT_FALSE(t.parse(bad));
    EXPECT_FALSE(t.loaded());
    EXPECT_EQ(t.string("cup"), nullptr);
}

struct Folder {
    std::string path;
    explicit Folder(const char* name) : path(std::string(testing::TempDir()) + "terminfo-" + name + "-" + std::to_string(getpid())) {
        std::string cmd = "rm -rf '" + path + "' && mkdir -p '" + path + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    ~Folder() { EXPECT_EQ(system(("rm -rf '" + path + "'").c_str()), 0); }
    void put(const std::string& leaf, const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(path + "/" + leaf);
        FILE* f = fopen((path + "/" + leaf + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
};

std::string entry_with_cup(const char* cup) {
    std::vector<const char*> strings(11, nullptr);
    strings[10] = cup;
    return compiled("t", {}, {80}, strings);
}

TEST(Terminfo, WhereEntriesAreFound) {
    Folder first("first"), second("second");
    second.put("t", "term-a", entry_with_cup("second"));
    second.put("74", "term-b", entry_with_cup("hex"));   // the layout by hex code
    first.put("t", "term-a", entry_with_cup("first"));
    mkdir((first.path + "/t/term-b").c_str(), 0755);     // not a file: passed over
    first.put("t", "term-c", "damaged");                // passed over too
    second.put("t", "term-c", entry_with_cup("undamaged"));
    first.put("t", "term-e", entry_with_cup("e").substr(0, 20));
    // At the larger format's limit of 32,768 bytes (what follows the
    // sections is not read); one byte more is passed over.
    const std::string padded = entry_with_cup("at the limit");
    first.put("t", "term-g", padded + std::string(32768 - padded.size(), '\0'));
    first.put("t", "term-h", padded + std::string(32769 - padded.size(), '\0'));
    second.put("t", "term-h", entry_with_cup("beyond the limit"));
    Terminfo t;
    ASSERT_EQ(t.load_from({first.path, second.path}, "term-a"), Terminfo::Found::ok);
    EXPECT_STREQ(t.string("cup"), "first");
    ASSERT_EQ(t.load_from({first.path, second.path}, "term-b"), Terminfo::Found::ok);
    EXPECT_STREQ(t.string("cup"), "hex");
    ASSERT_EQ(t.load_from({first.path, second.path}, "term-c"), Terminfo::Found::ok);
    EXPECT_STREQ(t.string("cup"), "undamaged");
    EXPECT_EQ(t.load_from({first.path, second.path}, "term-e"), Terminfo::Found::unknown);
    ASSERT_EQ(t.load_from({first.path, second.path}, "term-g"), Terminfo::Found::ok);
    EXPECT_STREQ(t.string("cup"), "at the limit");
    ASSERT_EQ(t.load_from({first.path, second.path}, "term-h"), Terminfo::Found::ok);
    EXPECT_STREQ(t.string("cup"), "beyond the limit");
    EXPECT_EQ(t.load_from({first.path, second.path}, "term-d"), Terminfo::Found::unknown);
    for (const char* name : {"", ".", "..", "t/term-a", "../t/term-a"})
        EXPECT_EQ(t.load_from({first.path}, name), Terminfo::Found::unknown) << name;
    EXPECT_EQ(t.load_from({first.path + "/none", "/nonexistent-terminfo"}, "term-a"), Terminfo::Found::no_database);

    // From the environment: $TERMINFO, then ~/.terminfo, then each folder
    // of $TERMINFO_DIRS, an empty one standing for the system's.
    Folder home("home");
    home.put(".terminfo/t", "term-a", entry_with_cup("home"));
    setenv("HOME", home.path.c_str(), 1);
    setenv("TERMINFO", first.path.c_str(), 1);
    setenv("TERMINFO_DIRS", (second.path + "::").c_str(), 1);
    ASSERT_EQ(t.load("term-a"), Terminfo::Found::ok);
    EXPECT_STREQ(t.string("cup"), "first");
    unsetenv("TERMINFO");
    ASSERT_EQ(t.load("term-a"), Terminfo::Found::ok);
    EXPECT_STREQ(t.string("cup"), "home");
    ASSERT_EQ(t.load("term-b"), Terminfo::Found::ok);
    EXPECT_STREQ(t.string("cup"), "hex");
    EXPECT_EQ(t.load("xterm"), Terminfo::Found::ok);   // by the empty folder: the system's
    setenv("TERMINFO_DIRS", second.path.c_str(), 1);
    EXPECT_EQ(t.load("xterm"), Terminfo::Found::unknown);
    setenv("HOME", "/nonexistent-home", 1);
    setenv("TERMINFO_DIRS", "/nonexistent-terminfo", 1);
    EXPECT_EQ(t.load("xterm"), Terminfo::Found::no_database);
    unsetenv("TERMINFO_DIRS");
}

}  // namespace
