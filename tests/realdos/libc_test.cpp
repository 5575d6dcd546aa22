// The DOS executables' small C library, held up against the host's: the
// formatter with the conversions the program uses (fields, precisions,
// '*' arguments, zeros, truncation and the returned length), its refusal
// of every other one, every conversion in the program's sources, and the
// memory and string functions where signedness and overlap can go wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "realdos/libc/libc.hpp"

namespace lib = realdos::libc;

namespace {

// The size as the compiler cannot foresee it, so it does not warn of the
// truncations the cases make on purpose.
size_t unseen(size_t size) {
    volatile size_t kept = size;
    return kept;
}

int ours(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = lib::vsnprintf(out, size, format, args);
    va_end(args);
    return n;
}

// Formats with both libraries into buffers of `size` bytes (pre-filled so
// a missing terminator shows) and compares text and returned length.
#define EXPECT_SAME_FORMAT(size, ...)                                              \
    do {                                                                           \
        char host[64], mine[64];                                                   \
        std::memset(host, '#', sizeof host);                                       \
        std::memset(mine, '#', sizeof mine);                                       \
        int host_n = std::snprintf(host, unseen(size), __VA_ARGS__);                   \
        int mine_n = ours(mine, size, __VA_ARGS__);                                \
        EXPECT_EQ(mine_n, host_n) << #__VA_ARGS__;                                 \
        EXPECT_EQ(std::string(mine, sizeof mine), std::string(host, sizeof host)) \
            << #__VA_ARGS__;                                                       \
    } while (0)

TEST(DosLibcFormat, ConversionsMatchTheHost) {
    EXPECT_SAME_FORMAT(64, "plain text, no conversion");
    EXPECT_SAME_FORMAT(64, "%s|%s", "VOVORU.DAT", "");
    EXPECT_SAME_FORMAT(64, "[%c%c]", 'A', 0xC9);
    EXPECT_SAME_FORMAT(64, "%d %d %d %d", 0, 7, -42, 1023);
    EXPECT_SAME_FORMAT(64, "%d|%d", INT_MIN, INT_MAX);
    EXPECT_SAME_FORMAT(64, "%2d|%3d|%4d", 5, -5, 12345);     // a number wider than its field
    EXPECT_SAME_FORMAT(64, "%-4d|%-3c|", 9, 'x');
    EXPECT_SAME_FORMAT(64, "100%% %s", "done");
    // Zeros: after the sign, up to the width; not with '-' nor beside a
    // precision (which the compiler says, as it should).
    EXPECT_SAME_FORMAT(64, "%05d|%03d|%02d|%04d", 42, -7, 123, 0);
    EXPECT_SAME_FORMAT(64, "%011d|%012d|%0*d|%0*d", INT_MIN, INT_MIN, 6, 9, -6, 9);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
    EXPECT_SAME_FORMAT(64, "%-05d|%.3d|%.0d|%.0d|%6.3d|%06.3d|%-6.2d|", -3, 7, 0, 5, -12, 8, 1);
#pragma GCC diagnostic pop
}

TEST(DosLibcFormat, FieldsAndPrecisionsOfStrings) {
    EXPECT_SAME_FORMAT(64, "[%-*s]", 12, "ALPHA");
    EXPECT_SAME_FORMAT(64, "[%-*s]", 3, "LONGER_THAN");      // never cut by a width
    EXPECT_SAME_FORMAT(64, "[%*s]", -6, "AB");               // negative '*' width: left-aligned
    EXPECT_SAME_FORMAT(64, "[%-*.*s]", 10, 4, "DIRECTORY");
    EXPECT_SAME_FORMAT(64, "[%-*.*s]", 3, 8, "AB");
    EXPECT_SAME_FORMAT(64, "[%-*.*s]", 5, 0, "GONE");
    EXPECT_SAME_FORMAT(64, "[%.12s]", "C:\\ALPHA\\BETA\\GAMMA");
    EXPECT_SAME_FORMAT(64, "[%.*s]", -1, "negative precision is none");
}

TEST(DosLibcFormat, TruncatesAndCountsLikeTheHost) {
    EXPECT_SAME_FORMAT(1, "%s", "anything");
    EXPECT_SAME_FORMAT(5, "%s", "ABCDEFGH");
    EXPECT_SAME_FORMAT(6, "%4d%4d", 12, 34);
    EXPECT_SAME_FORMAT(8, "[%-*s]", 20, "pad");
    EXPECT_SAME_FORMAT(6, "ab%scdefgh", "X");       // the text between conversions cut off
    EXPECT_SAME_FORMAT(4, "%d-text", 7);
    char untouched[4] = {'x', 'y', 'z', 'w'};
    EXPECT_EQ(ours(untouched, 0, "%s", "abc"), 3);
    EXPECT_EQ(std::string(untouched, 4), "xyzw");   // size 0 writes nothing at all
}

// Anything else is refused, not guessed at: the text ends before it and no
// argument is taken for it or after it (one taken with the wrong type would
// misread every later one); the result is -1.
TEST(DosLibcFormat, OtherConversionsEndTheText) {
    const struct {
        const char* format;
        const char* text;
    } cases[] = {{"a%xb%s", "a"}, {"[%-5q]", "["}, {"end%", "end"}, {"end%-4", "end"},
                 {"%ld", ""}, {"%+d", ""}, {"% d", ""}, {"%u", ""}, {"ok %d %hd", "ok 7 "}};
    for (const auto& c : cases) {
        char out[32];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(ours(out, sizeof out, c.format, 7, "never read"), -1) << c.format;
        EXPECT_STREQ(out, c.text) << c.format;
    }
}

// ---- the program's format strings ------------------------------------------------------

// The string literals of one C++ source, comments and character literals
// skipped, escapes left as written (a format's conversions have none).
std::vector<std::string> string_literals(const std::string& code) {
    std::vector<std::string> out;
    for (size_t i = 0; i < code.size(); ++i) {
        if (code.compare(i, 2, "//") == 0) {
            i = code.find('\n', i);
            if (i == std::string::npos) break;
        } else if (code.compare(i, 2, "/*") == 0) {
            i = code.find("*/", i + 2);
            if (i == std::string::npos) break;
            ++i;
        } else if (code[i] == '\'' || code[i] == '"') {
            const char quote = code[i];
            std::string text;
            for (++i; i < code.size() && code[i] != quote; ++i) {
                if (code[i] == '\\') text += code[i++];
                text += code[i];
            }
            if (quote == '"') out.push_back(text);
        }
    }
    return out;
}

// One conversion of a format: the text from '%' to its type letter.
std::vector<std::string> conversions(const std::string& literal) {
    std::vector<std::string> out;
    for (size_t i = literal.find('%'); i != std::string::npos; i = literal.find('%', i)) {
        size_t end = i + 1;
        while (end < literal.size() && std::strchr("-+ #0123456789.*lhjztL", literal[end])) ++end;
        out.push_back(literal.substr(i, end + 1 - i));
        i = end + 1;
    }
    return out;
}

// One conversion formatted by both libraries with `value` (and `star` for
// each '*'), in a buffer of `size`: the same text and length.
template <class Value>
void expect_same_conversion(const std::string& conversion, int stars, int star, Value value, size_t size) {
    const char* f = conversion.c_str();
    char host[64], mine[64];
    std::memset(host, '#', sizeof host);
    std::memset(mine, '#', sizeof mine);
    int host_n = 0, mine_n = 0;
    if (stars == 0) {
        host_n = std::snprintf(host, unseen(size), f, value);
        mine_n = ours(mine, size, f, value);
    } else if (stars == 1) {
        host_n = std::snprintf(host, unseen(size), f, star, value);
        mine_n = ours(mine, size, f, star, value);
    } else {
        host_n = std::snprintf(host, unseen(size), f, star, star, value);
        mine_n = ours(mine, size, f, star, star, value);
    }
    EXPECT_EQ(mine_n, host_n) << conversion << " with " << value << ", '*' " << star;
    EXPECT_EQ(std::string(mine, sizeof mine), std::string(host, sizeof host))
        << conversion << " with " << value << ", '*' " << star;
}

// Every conversion in every string of the program's sources is one the DOS
// formatter has, and gives there what the host's C library gives, for
// values short and long, negative and positive, in fields narrow and wide
// and in a buffer that cuts it short. The message tables are among them.
TEST(DosLibcFormat, EveryConversionOfTheProgramIsTheHostOne) {
    const char* top = std::getenv("ZOLT_SOURCE_DIR");
    ASSERT_NE(top, nullptr) << "ZOLT_SOURCE_DIR is not set";
    const std::regex ours_grammar(R"(%(%|[-0]*(\*|[0-9]+)?(\.(\*|[0-9]+))?[scd]))");
    std::set<std::string> seen;
    int files = 0;
    for (const char* folder : {"core", "views", "tree", "console", "dos"}) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(top) + "/" + folder)) {
            if (e.path().extension() != ".cpp" && e.path().extension() != ".hpp") continue;
            ++files;
            std::ifstream in(e.path(), std::ios::binary);
            const std::string code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (const std::string& literal : string_literals(code))
                for (const std::string& c : conversions(literal)) {
                    EXPECT_TRUE(std::regex_match(c, ours_grammar))
                        << e.path() << ": \"" << literal << "\" uses " << c << ", which the DOS formatter refuses";
                    seen.insert(c);
                }
        }
    }
    ASSERT_GT(files, 20);
    // The program's own: the counters, fields and messages.
    for (const char* expected : {"%s", "%c", "%d", "%3d", "%-*s", "%-*.*s"}) EXPECT_TRUE(seen.count(expected)) << expected;
    for (const std::string& c : seen) {
        if (!std::regex_match(c, ours_grammar) || c == "%%") continue;
        const int stars = int(std::count(c.begin(), c.end(), '*'));
        for (int star : {0, 3, 12, -5}) {
            for (size_t size : {size_t(64), size_t(4)}) {
                switch (c.back()) {
                case 's':
                    for (const char* text : {"", "AB", "C:\\LONG\\DIRECTORY"})
                        expect_same_conversion(c, stars, star, text, size);
                    break;
                case 'c':
                    for (int ch : {int('A'), 0x83}) expect_same_conversion(c, stars, star, ch, size);
                    break;
                default:
                    for (int n : {0, 7, -42, 1024, 123456, INT_MIN}) expect_same_conversion(c, stars, star, n, size);
                    break;
                }
            }
        }
    }
}

TEST(DosLibcMemory, CopiesMovesFillsAndCompares) {
    char a[16] = "0123456789";
    lib::memmove(a + 2, a, 8);                       // overlapping, target above
    EXPECT_STREQ(a, "0101234567");
    char b[16] = "0123456789";
    lib::memmove(b, b + 3, 7);                       // overlapping, target below
    EXPECT_STREQ(b, "3456789789");
    char c[8] = {};
    EXPECT_EQ(lib::memset(c, 0x1FF, 3), c);          // the value is taken as a byte
    EXPECT_EQ(std::string(c, 4), std::string("\xFF\xFF\xFF\0", 4));
    char d[8] = {};
    EXPECT_EQ(lib::memcpy(d, "abc", 4), d);
    EXPECT_STREQ(d, "abc");

    const unsigned char low[] = {0x41, 0x7F}, high[] = {0x41, 0x80};
    EXPECT_LT(lib::memcmp(low, high, 2), 0);         // bytes compare unsigned
    EXPECT_GT(lib::memcmp(high, low, 2), 0);
    EXPECT_EQ(lib::memcmp(low, high, 1), 0);
    EXPECT_EQ(lib::memcmp(low, high, 0), 0);

    const char line[] = "C:\\\x1a\x82\x1a";
    EXPECT_EQ(lib::memchr(line, 0x1A, sizeof line), line + 3);       // the first one
    EXPECT_EQ(lib::memchr(line, 0x182, sizeof line), line + 4);      // the value is taken as a byte
    EXPECT_EQ(lib::memchr(line, 0x1A, 3), nullptr);                  // not beyond the count
}

TEST(DosLibcStrings, MatchTheHost) {
    struct Pair {
        const char* a;
        const char* b;
    };
    const Pair pairs[] = {{"", ""}, {"A", ""}, {"ABC", "ABD"}, {"AB", "ABC"},
                          {"\x82\xa0", "\x7f"}, {"SAME", "SAME"}};
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Pair& p : pairs) {
        EXPECT_EQ(sign(lib::strcmp(p.a, p.b)), sign(std::strcmp(p.a, p.b))) << p.a << " / " << p.b;
        for (size_t n : {0u, 1u, 2u, 3u, 10u})
            EXPECT_EQ(sign(lib::strncmp(p.a, p.b, n)), sign(std::strncmp(p.a, p.b, n)))
                << p.a << " / " << p.b << " n=" << n;
    }
    EXPECT_EQ(lib::strlen(""), 0u);
    EXPECT_EQ(lib::strlen("ZOLT.EXE"), 8u);
    EXPECT_EQ(lib::strnlen("ZOLT.EXE", 4), 4u);
    EXPECT_EQ(lib::strnlen("ZOLT", 40), 4u);
    char joined[16] = "C:\\";
    EXPECT_EQ(lib::strcat(joined, "ALPHA"), joined);
    EXPECT_STREQ(lib::strcat(joined, ""), "C:\\ALPHA");
}

}  // namespace
