// The 8.3 names the kernel gives host entries: short names kept, long ones
// cut to BASE~N.EXT, collisions numbered in byte order of the host names,
// and the code page 932 bytes of Japanese names.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/msdos/msdos.hpp"

namespace {

namespace k = machine::msdos;

// Checks the 8.3 names made for a whole directory at once, since a name can depend on its
// neighbours. The helper passes a list of host names to make_dos_names and returns the results in
// the same positions. One test compares them with a table, one shuffles the input, and one forces
// numbers of up to four digits. No machine has to be booted for this.
std::vector<std::string> dos_names(const std::vector<std::string>& hosts) {
    // These pointers borrow the strings in hosts, which must stay unchanged until the call
    // returns.
    std::vector<const char*> in;
    for (const std::string& h : hosts) in.push_back(h.c_str());
    // Thirteen bytes hold eight, a dot, three and the closing null. The arrays lie one after
    // another, so the cast below can present them as rows of char[13].
    std::vector<std::array<char, 13>> out(hosts.size());
    k::make_dos_names(in.data(), int(in.size()), reinterpret_cast<char(*)[13]>(out.data()));
    std::vector<std::string> result;
    for (const auto& o : out) result.emplace_back(o.data());
    return result;
}

// hosts and dos match by position: dos[i] is the name expected for hosts[i], whatever order the
// numbering followed.
struct Case {
    const char* what;
    std::vector<std::string> hosts;
    std::vector<std::string> dos;
};

// Numbers count per base and extension: longfilename.text and longfilename.txt both get ~1, and
// only longfilename2.txt needs ~2. Upper case sorts before lower case in bytes, so README keeps
// its name, Readme becomes README~1 and readme README~2. Names that already fit are reserved
// first: "AB C" sorts before "ab_c~1" but still has to take ~2.
TEST(DosNames, Table) {
    const Case cases[] = {
        {"8.3 names keep themselves, upper-cased",
         {"autoexec.bat", "DOS", "a.b"},
         {"AUTOEXEC.BAT", "DOS", "A.B"}},
        {"the first in byte order keeps the name; the others are numbered",
         {"readme", "Readme", "README"},
         {"README~2", "README~1", "README"}},
        {"long names: base cut to fit ~N, first 3 bytes of the last extension",
         {"longfilename.text", "longfilename.txt", "longfilename2.txt", "archive.tar.gz"},
         {"LONGFI~1.TEX", "LONGFI~1.TXT", "LONGFI~2.TXT", "ARCHIV~1.GZ"}},
        {"a short name with a leading dot is no longer its own name",
         {".git", ".profile", "..."},
         {"GIT~1", "PROFIL~1", "_~1"}},
        {"forbidden and control characters become _",
         {"a b", "x+y.c", "[x]", "tab\there", "del\x7f"},
         {"A_B~1", "X_Y~1.C", "_X_~1", "TAB_HE~1", "DEL_~1"}},
        {"each byte of invalid UTF-8 counts as one character",
         {"\xff\xfe", "a\xe3\x81", "\xc0\xafz"},
         {"__~1", "A__~1", "__Z~1"}},
        {"a trailing dot or a second dot makes the name long",
         {"readme.", "a.b.c"},
         {"README~1", "AB~1.C"}},
        {"a name that is a ~N name already keeps it; the generated one moves on",
         {"AB C", "ab_c~1"},
         {"AB_C~2", "AB_C~1"}},
        {"two digits of N shorten the base",
         {"longname01", "longname02", "longname03", "longname04", "longname05", "longname06",
          "longname07", "longname08", "longname09", "longname10"},
         {"LONGNA~1", "LONGNA~2", "LONGNA~3", "LONGNA~4", "LONGNA~5", "LONGNA~6", "LONGNA~7",
          "LONGNA~8", "LONGNA~9", "LONGN~10"}},
        {"Japanese in Shift-JIS; a short one keeps itself",
         {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"},   // 日本語.txt
         {"\x93\xfa\x96\x7b\x8c\xea.TXT"}},
        {"a long Japanese name is cut without splitting a double-byte character",
         {"a\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae"},   // a日本語の: 5 bytes of base, not 6
         {"A\x93\xfa\x96\x7b~1"}},
        {"trail bytes are never case-converted nor taken for a backslash",
         {"\xe3\x83\x82.txt", "\xe3\x82\xbd"},   // ヂ (83 61), ソ (83 5C)
         {"\x83\x61.TXT", "\x83\x5c"}},
        {"a character that becomes a forbidden byte is replaced",
         {"\xc2\xa5x"},   // the yen sign converts to 5C
         {"_X~1"}},
        {"half-width katakana stay single bytes",
         {"\xef\xbd\xb1"},   // ｱ
         {"\xb1"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos_names(c.hosts), c.dos) << c.what;
    }
}

// The names depend on the set of host names, not on the order the
// directory happens to list them in.
TEST(DosNames, IndependentOfListingOrder) {
    // The list mixes names that compete, such as the three spellings of readme, and "a b", whose
    // first choice A_B~1 is already taken.
    std::vector<std::string> hosts{"Readme", "readme", "README", "a b", "A_B~1", "longfilename.c",
                                   "longfilename.cpp", ".hidden", "x"};
    std::vector<std::string> first = dos_names(hosts);
    std::vector<std::pair<std::string, std::string>> expected;
    // Each host name is paired with its result from the first listing, so it can be found again
    // wherever a shuffle puts it.
    for (size_t i = 0; i < hosts.size(); ++i) expected.emplace_back(hosts[i], first[i]);
    std::sort(expected.begin(), expected.end());
    // next_permutation stops at the last order, so it has to start from the sorted one to visit
    // them all.
    std::sort(hosts.begin(), hosts.end());
    do {
        std::vector<std::string> again = dos_names(hosts);
        for (size_t i = 0; i < hosts.size(); ++i) {
            auto it = std::find_if(expected.begin(), expected.end(), [&](auto& p) { return p.first == hosts[i]; });
            ASSERT_EQ(again[i], it->second) << hosts[i];
        }
    } while (std::next_permutation(hosts.begin(), hosts.begin() + 5));
}

// Many names that cut to the same base stay unique and 8.3.
TEST(DosNames, ManyCollisionsStayUnique) {
    std::vector<std::string> hosts;
    // All 1500 names reduce to the same base and extension, so the number alone tells them apart.
    // From ~1000 on, it leaves only three characters of base.
    for (int i = 0; i < 1500; ++i) hosts.push_back("same prefix " + std::to_string(i) + ".data");
    std::vector<std::string> dos = dos_names(hosts);
    // A sorted copy brings duplicates together for adjacent_find, while dos keeps the input order
    // that the index checks below rely on.
    std::vector<std::string> sorted = dos;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (const std::string& d : dos) {
        size_t dot = d.find('.');
        ASSERT_NE(dot, std::string::npos) << d;
        // The dot's position is the length of the base including ~N, so it may not exceed 8.
        EXPECT_LE(dot, 8u) << d;
        EXPECT_EQ(d.substr(dot), ".DAT") << d;
    }
    // Numbered in byte order: "... 0.data", "... 1.data", "... 10.data", "... 100.data", ...
    EXPECT_EQ(dos[0], "SAME_P~1.DAT");
    EXPECT_EQ(dos[1], "SAME_P~2.DAT");
    // A dot sorts before any digit, so "1.data" comes before "10.data" and that before "100.data".
    // Index 10 is therefore third, not eleventh.
    EXPECT_EQ(dos[10], "SAME_P~3.DAT");
    EXPECT_EQ(dos[100], "SAME_P~4.DAT");
}

}  // namespace
