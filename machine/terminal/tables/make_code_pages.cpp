// Makes the code page tables of code_pages.cpp from the C library's iconv,
// when the program is built, so that the program itself loads no
// conversion module: code page 437 and 932 (as iconv names them, "IBM437"
// and "CP932") to Unicode for every byte and lead and trail pair, and from
// Unicode for every code point that converts. Also the columns of every
// code point, as wcwidth gives them in the C.UTF-8 locale, so that the
// program loads no locale to draw. Ends with exit code 1 when iconv lacks
// either code page or gives what the tables cannot hold, or the locale is
// missing.
//   make_code_pages OUT
#include <errno.h>
#include <iconv.h>
#include <locale.h>
#include <wchar.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t none = 0xFFFF, lead = 0xFFFE;   // no code point of either code page

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "make_code_pages: %s\n", what.c_str());
    std::exit(1);
}

iconv_t open(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) fail(std::string("iconv cannot convert ") + from + " to " + to);
    return cd;
}

// `n` bytes of a code page to code points; -1 when iconv refuses them,
// -2 when they end inside a character.
int decode(iconv_t cd, const uint8_t* bytes, size_t n, uint32_t* out, size_t room) {
    char in[4];
    for (size_t i = 0; i < n; ++i) in[i] = char(bytes[i]);
    char* src = in;
    char* dst = reinterpret_cast<char*>(out);
    size_t left = n, space = room * 4;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &left, &dst, &space) == size_t(-1)) return errno == EINVAL ? -2 : -1;
    return int((room * 4 - space) / 4);
}

// One code point to code page bytes; 0 when it does not convert.
size_t encode(iconv_t cd, uint32_t c, uint8_t* out) {
    char in[4];
    for (int i = 0; i < 4; ++i) in[i] = char(c >> (8 * i));
    char buf[8];
    char* src = in;
    char* dst = buf;
    size_t left = 4, space = sizeof buf;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &left, &dst, &space) == size_t(-1) || left != 0) return 0;
    const size_t n = sizeof buf - space;
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(buf[i]);
    return n;
}

uint32_t checked(uint32_t c, const char* what) {
    if (c >= lead) fail(std::string(what) + " gives a code point beyond the tables");
    return c;
}

void array(FILE* f, const char* type, const char* name, const std::vector<uint32_t>& values) {
    std::fprintf(f, "const %s %s[%zu] = {", type, name, values.size());
    for (size_t i = 0; i < values.size(); ++i) std::fprintf(f, "%s0x%X,", i % 12 ? " " : "\n    ", values[i]);
    std::fprintf(f, "\n};\n");
}

// Every code point that converts to `charset`, sorted, with its code (one
// byte, or lead << 8 | trail).
void from_unicode(FILE* f, const char* charset, const char* chars_name, const char* codes_name) {
    iconv_t cd = open(charset, "UTF-32LE");
    std::vector<uint32_t> chars, codes;
    for (uint32_t c = 0; c < 0x110000; ++c) {
        uint8_t out[8];
        const size_t n = encode(cd, c, out);
        if (n == 0) continue;
        if (n > 2) fail(std::string(charset) + " gives more than two bytes for a code point");
        chars.push_back(checked(c, charset));
        codes.push_back(n == 1 ? out[0] : uint32_t(out[0]) << 8 | out[1]);
    }
    iconv_close(cd);
    array(f, "uint16_t", chars_name, chars);
    array(f, "uint16_t", codes_name, codes);
}

// The columns of each code point in runs: a run starts at each code point
// whose width differs from the one before it.
void widths(FILE* f) {
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (!utf8) fail("the C.UTF-8 locale is missing");
    locale_t before = uselocale(utf8);
    std::vector<uint32_t> starts, values;
    for (uint32_t c = 0; c < 0x110000; ++c) {
        const int w = c >= 0xD800 && c < 0xE000 ? -1 : wcwidth(wchar_t(c));
        const uint32_t value = uint32_t(w < 0 ? 3 : w);   // 3: not printable
        if (value > 3) fail("wcwidth gives more than two columns");
        if (values.empty() || values.back() != value) {
            starts.push_back(c);
            values.push_back(value);
        }
    }
    uselocale(before);
    freelocale(utf8);
    array(f, "uint32_t", "width_run_starts", starts);
    array(f, "uint8_t", "width_run_values", values);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) fail("usage: make_code_pages OUT");
    const std::string out = argv[1], partial = out + ".part";
    FILE* f = std::fopen(partial.c_str(), "w");
    if (!f) fail("cannot write " + partial);
    std::fprintf(f, "// Made by machine/terminal/tables/make_code_pages.cpp from the C library's iconv.\n");
    std::fprintf(f, "constexpr uint16_t none = 0x%X, lead = 0x%X;\n", none, lead);

    iconv_t cp437 = open("UTF-32LE", "IBM437");
    std::vector<uint32_t> cp437_chars;
    for (int b = 0; b < 256; ++b) {
        const uint8_t byte = uint8_t(b);
        uint32_t c[2];
        const int n = decode(cp437, &byte, 1, c, 2);
        if (n == -2 || n > 1) fail("IBM437 is not one code point a byte");
        cp437_chars.push_back(n == 1 ? checked(c[0], "IBM437") : none);
    }
    iconv_close(cp437);
    array(f, "uint16_t", "cp437_to_unicode", cp437_chars);

    // Code page 932: each byte is a character, a lead byte (a character
    // begins there that one byte does not end) or neither; each lead byte
    // has a row of its pairs.
    iconv_t cp932 = open("UTF-32LE", "CP932");
    std::vector<uint32_t> bytes, row_of(256, 0), pairs;
    int rows = 0;
    for (int b = 0; b < 256; ++b) {
        const uint8_t byte = uint8_t(b);
        uint32_t c[2];
        const int n = decode(cp932, &byte, 1, c, 2);
        if (n > 1) fail("CP932 gives two code points for one byte");
        bytes.push_back(n == 1 ? checked(c[0], "CP932") : n == -2 ? lead : none);
        if (n != -2) continue;
        row_of[b] = uint32_t(++rows);
        for (int t = 0; t < 256; ++t) {
            const uint8_t pair[2] = {byte, uint8_t(t)};
            const int m = decode(cp932, pair, 2, c, 2);
            if (m == -2 || m > 1) fail("CP932 is not one code point a pair");
            pairs.push_back(m == 1 ? checked(c[0], "CP932") : none);
        }
    }
    iconv_close(cp932);
    array(f, "uint16_t", "cp932_singles", bytes);
    array(f, "uint8_t", "cp932_row_of", row_of);
    std::fprintf(f, "constexpr int cp932_rows = %d;\n", rows);
    array(f, "uint16_t", "cp932_pairs", pairs);

    from_unicode(f, "IBM437", "cp437_from_chars", "cp437_from_codes");
    from_unicode(f, "CP932", "cp932_from_chars", "cp932_from_codes");
    widths(f);
    if (std::fclose(f) != 0 || std::rename(partial.c_str(), out.c_str()) != 0) fail("cannot write " + out);
    return 0;
}
