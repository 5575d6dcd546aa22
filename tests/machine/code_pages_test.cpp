// The code page tables against the C library's iconv itself, over the whole
// code space both ways: every byte, every pair of bytes (and a third byte
// after each pair) to Unicode, and every code point back, invalid,
// unmapped and cut-off codes included; the widths against its wcwidth.
#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>
#include <wchar.h>

#include <optional>
#include <string>

#include "machine/terminal/code_pages.hpp"

namespace machine::terminal {
namespace {

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok()) iconv_close(cd_);
    }
    bool ok() const { return cd_ != iconv_t(-1); }

    // The whole of `in` converted, or nothing when iconv refuses any of it.
    std::optional<std::string> convert(const std::string& in) {
        char buf[64];
        char* src = const_cast<char*>(in.data());
        char* dst = buf;
        size_t left = in.size(), room = sizeof buf;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &src, &left, &dst, &room) == size_t(-1) || left != 0) return std::nullopt;
        return std::string(buf, size_t(dst - buf));
    }

private:
    iconv_t cd_;
};

std::string utf32(char32_t c) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(char(uint32_t(c) >> (8 * i)));
    return s;
}

// Code page 932 bytes to UTF-32LE by the tables, as iconv would convert
// the whole of them.
std::optional<std::string> cp932_by_tables(const std::string& in) {
    std::string out;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(in.data());
    for (size_t i = 0; i < in.size();) {
        char32_t c = 0;
        const size_t n = cp932_char(s + i, in.size() - i, &c);
        if (n == 0) return std::nullopt;
        out += utf32(c);
        i += n;
    }
    return out;
}

TEST(CodePages, Cp437BytesAreIconvs) {
    Iconv to_unicode("UTF-32LE", "IBM437");
    ASSERT_TRUE(to_unicode.ok());
    for (int b = 0; b < 256; ++b) {
        const std::optional<std::string> want = to_unicode.convert(std::string(1, char(b)));
        ASSERT_TRUE(want.has_value()) << "byte " << b;
        EXPECT_EQ(utf32(cp437_char(uint8_t(b))), *want) << "byte " << b;
    }
}

TEST(CodePages, Cp932StringsOfOneToThreeBytesAreIconvs) {
    Iconv to_unicode("UTF-32LE", "CP932");
    ASSERT_TRUE(to_unicode.ok());
    int mapped = 0;
    for (int a = 0; a < 256; ++a) {
        const std::string one(1, char(a));
        ASSERT_EQ(cp932_by_tables(one), to_unicode.convert(one)) << "byte " << a;
        for (int b = 0; b < 256; ++b) {
            const std::string two = one + char(b);
            const std::optional<std::string> want = to_unicode.convert(two);
            ASSERT_EQ(cp932_by_tables(two), want) << "bytes " << a << " " << b;
            mapped += want.has_value();
            // A third byte: a character, a lead byte left at the end, an unmapped byte.
            for (int c : {0x41, 0x81, 0xA0, 0xE0, 0xFD}) {
                const std::string three = two + char(c);
                ASSERT_EQ(cp932_by_tables(three), to_unicode.convert(three)) << "bytes " << a << " " << b << " " << c;
            }
        }
    }
    EXPECT_GT(mapped, 7000);   // the double-byte codes and pairs of single bytes are there
}

// The bytes iconv gives for `c`: none where it refuses it, and none too
// for the code points it leaves out (the tag characters, U+E0000 on).
std::string bytes_of(Iconv& to, char32_t c) { return to.convert(utf32(c)).value_or(std::string()); }

TEST(CodePages, EveryCodePointConvertsBackAsIconvHasIt) {
    Iconv to_437("IBM437", "UTF-32LE"), to_932("CP932", "UTF-32LE");
    ASSERT_TRUE(to_437.ok() && to_932.ok());
    int in_932 = 0;
    for (uint32_t c = 0; c < 0x110000; ++c) {
        uint8_t byte = 0;
        const std::string have_437 = cp437_byte(char32_t(c), &byte) ? std::string(1, char(byte)) : std::string();
        ASSERT_EQ(have_437, bytes_of(to_437, char32_t(c))) << "U+" << std::hex << c;
        uint8_t bytes[2] = {};
        const size_t n = cp932_bytes(char32_t(c), bytes);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(bytes), n), bytes_of(to_932, char32_t(c))) << "U+" << std::hex << c;
        in_932 += n != 0;
    }
    EXPECT_GT(in_932, 7000);
}

TEST(CodePages, EveryCodePointIsAsWideAsWcwidthSays) {
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    ASSERT_NE(utf8, locale_t(nullptr));
    locale_t before = uselocale(utf8);
    for (uint32_t c = 0; c < 0x110000; ++c) {
        const int want = c >= 0xD800 && c < 0xE000 ? -1 : wcwidth(wchar_t(c));
        ASSERT_EQ(unicode_width(char32_t(c)), want) << "U+" << std::hex << c;
    }
    uselocale(before);
    freelocale(utf8);
    EXPECT_EQ(unicode_width(char32_t(0x110000)), -1);
    EXPECT_EQ(unicode_width(U'日'), 2);
    EXPECT_EQ(unicode_width(U'\u0301'), 0);   // a combining accent
}

TEST(CodePages, Utf8IsTheStandardForm) {
    Iconv to_utf8("UTF-8", "UTF-32LE");
    ASSERT_TRUE(to_utf8.ok());
    for (char32_t c : {U'A', U'é', U'日', U'\U0001F600'}) {
        std::string out;
        append_utf8(c, &out);
        EXPECT_EQ(std::optional<std::string>(out), to_utf8.convert(utf32(c)));
    }
}

}  // namespace
}  // namespace machine::terminal
