// The DOS executables' small C library, held up against the host's: the
// formatter with the conversions the program uses (fields, precisions,
// '*' arguments, truncation and the returned length), and the memory and
// string functions where signedness and overlap can go wrong.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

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

// What the program never asks for is not the host's business: a conversion
// it does not know stands in the text as written, up to the end of the text.
TEST(DosLibcFormat, UnknownConversionsStandAsWritten) {
    const struct {
        const char* format;
        const char* text;
    } cases[] = {{"a%xb", "a%xb"}, {"[%-5q]", "[%-5q]"}, {"end%", "end%"}, {"end%-4", "end%-4"}};
    for (const auto& c : cases) {
        char out[32];
        EXPECT_EQ(ours(out, sizeof out, c.format), int(std::strlen(c.text))) << c.format;
        EXPECT_STREQ(out, c.text) << c.format;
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
