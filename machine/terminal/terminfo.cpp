// The compiled terminfo format (term(5)): a header of six little-endian
// 16-bit words (magic 0432, or 01036 where numbers take 32 bits; the sizes
// of the names, the flags, the numbers, the string offsets and the string
// table), then those sections in that order, the numbers starting on an
// even byte. An extended section may follow; the front end uses none of
// its capabilities, so it is not read.
#include "machine/terminal/terminfo.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "machine/platform/platform.hpp"

namespace machine::terminal {

namespace {

// The capabilities the front end asks for, by their place in terminfo's
// standard order.
struct Capability {
    const char* name;
    // The index counts from 0 within the table's own section of the entry: 13 is colors among the
    // numbers but civis among the strings.
    int index;
};
constexpr Capability flag_names[] = {{"bce", 28}};
constexpr Capability number_names[] = {{"cols", 0}, {"lines", 2}, {"colors", 13}, {"pairs", 14}};
constexpr Capability string_names[] = {
    {"csr", 3},    {"clear", 5},  {"cup", 10},  {"civis", 13}, {"cnorm", 16},
    {"smcup", 28}, {"sgr0", 39},  {"rmcup", 40}, {"rmkx", 88},  {"scp", 301},
    {"setf", 302}, {"setb", 303}, {"setaf", 359}, {"setab", 360},
};

// A name outside the table gives -1, which flag_at, number_at and string_at reject, so it ends up
// as an absent capability.
template <size_t N>
int index_of(const Capability (&table)[N], std::string_view name) {
    for (const Capability& c : table)
        if (name == c.name) return c.index;
    return -1;
}

constexpr size_t max_entry_bytes = 32768;   // the larger format's limit

// The folders searched, in order, as terminfo's library searches them.
std::vector<std::string> search_folders() {
    static const char* const system[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
    std::vector<std::string> folders;
    const char* own = secure_getenv("TERMINFO");
    if (own && *own) folders.emplace_back(own);
    const char* home = secure_getenv("HOME");
    if (home && *home) folders.push_back(std::string(home) + "/.terminfo");
    const char* dirs = secure_getenv("TERMINFO_DIRS");
    // A non-empty TERMINFO_DIRS replaces the system folders; only an empty item brings them back,
    // at its own place in the order. "/a::/b" gives /a, the three system folders, then /b.
    if (dirs && *dirs) {
        for (const char* p = dirs;;) {
            const char* end = std::strchr(p, ':');
            const std::string folder(p, end ? size_t(end - p) : std::strlen(p));
            if (folder.empty())
                folders.insert(folders.end(), std::begin(system), std::end(system));
            else
                folders.push_back(folder);
            // Tested after the item is stored, so the last one counts too: "/a:" ends with an
            // empty item and so with the system folders.
            if (!end) break;
            p = end + 1;
        }
    } else {
        folders.insert(folders.end(), std::begin(system), std::end(system));
    }
    return folders;
}


}  // namespace

Terminfo::Found Terminfo::load(const char* name) { return load_from(search_folders(), name); }

// The first file that can be read and parsed wins: folder by folder, the letter's subfolder before
// the hex one. A file that parse() refuses does not end the search.
Terminfo::Found Terminfo::load_from(const std::vector<std::string>& folders, const char* name) {
    loaded_ = false;
    // A name is one file name: nothing that leads out of the folders.
    if (!name || !*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return Found::unknown;
    char hex[3];
    // The cast keeps a name starting with a byte above 0x7F from being sign-extended, which would
    // print as ffffff.. and be cut to "ff". For "xterm" the result is "78".
    std::snprintf(hex, sizeof hex, "%02x", unsigned(static_cast<unsigned char>(name[0])));
    std::string bytes;
    for (const std::string& folder : folders) {
        for (const std::string& leaf : {std::string(1, name[0]), std::string(hex)}) {
            struct stat st;
            const std::string path = folder + "/" + leaf + "/" + name;
            if (platform::read_whole_file(path.c_str(), 0, max_entry_bytes, &bytes, &st) == platform::WholeFile::read &&
                parse(bytes))
                return Found::ok;
        }
    }
    // Reached only when no entry was found. One existing folder is enough to call the name unknown
    // rather than the database absent.
    for (const std::string& folder : folders) {
        struct stat st;
        if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Found::unknown;
    }
    return Found::no_database;
}

// Checks the header and the total size before copying anything, and sets loaded_ last, so a
// refused entry leaves empty tables and loaded() false.
bool Terminfo::parse(std::string_view b) {
    loaded_ = false;
    // The %PA..%PZ variables last between format() calls but not from one entry to the next.
    std::fill(std::begin(fixed_vars_), std::end(fixed_vars_), 0);
    flags_.clear();
    numbers_.clear();
    strings_.clear();
    table_.clear();
    // Low byte first, sign-extended: FF FF reads as -1, the format's mark for an absent value. It
    // does not check bounds, so the size tests must come before its uses.
    auto word = [&](size_t at) { return int(int16_t(uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8))); };
    if (b.size() < 12) return false;
    const int magic = word(0) & 0xFFFF;
    const size_t number_bytes = magic == 0432 ? 2 : magic == 01036 ? 4 : 0;
    const int names = word(2), flags = word(4), numbers = word(6), strings = word(8), table = word(10);
    // A negative size has to be refused here, since the conversions to size_t below would make it
    // huge.
    if (number_bytes == 0 || names < 0 || flags < 0 || numbers < 0 || strings < 0 || table < 0) return false;
    size_t pos = 12 + size_t(names);
    const size_t flags_at = pos;
    pos += size_t(flags);
    // Skips the padding byte when names and flags end on an odd position: 5 bytes of names and 2
    // flags end at 12 + 5 + 2 = 19, so the numbers start at 20.
    pos += pos & 1;
    const size_t numbers_at = pos;
    pos += size_t(numbers) * number_bytes;
    const size_t strings_at = pos;
    pos += size_t(strings) * 2;
    const size_t table_at = pos;
    // The sections follow one another and the table is last, so this one test bounds the reads of
    // all of them.
    if (table_at + size_t(table) > b.size()) return false;

    for (int i = 0; i < flags; ++i) flags_.push_back(int8_t(b[flags_at + size_t(i)]));
    for (int i = 0; i < numbers; ++i) {
        const size_t at = numbers_at + size_t(i) * number_bytes;
        // The low word is masked because its sign extension would otherwise overwrite the high
        // half: a low word of 0x8000 would turn into 0xFFFF8000.
        int32_t n = number_bytes == 2 ? word(at) : int32_t(uint32_t(word(at) & 0xFFFF) | uint32_t(word(at + 2)) << 16);
        numbers_.push_back(n < 0 ? -1 : n);
    }
    table_.assign(b.substr(table_at, size_t(table)));
    table_.push_back('\0');   // a string running to the table's end ends there
    for (int i = 0; i < strings; ++i) {
        const int offset = word(strings_at + size_t(i) * 2);
        // Only offsets inside the table are kept, so string_at() can add them to the table's start
        // without a further check.
        strings_.push_back(offset >= 0 && offset < table ? offset : -1);
    }
    loaded_ = true;
    return true;
}

// Compared with 1 and not just non-zero, because a cancelled flag is stored as a negative byte.
bool Terminfo::flag_at(int i) const { return i >= 0 && size_t(i) < flags_.size() && flags_[size_t(i)] == 1; }

int Terminfo::number_at(int i) const { return i >= 0 && size_t(i) < numbers_.size() ? numbers_[size_t(i)] : -1; }

// The pointer leads into table_, so it holds only until the next parse(), which a load may run
// several times.
const char* Terminfo::string_at(int i) const {
    if (i < 0 || size_t(i) >= strings_.size() || strings_[size_t(i)] < 0) return nullptr;
    return table_.c_str() + strings_[size_t(i)];
}

bool Terminfo::flag(std::string_view name) const { return flag_at(index_of(flag_names, name)); }

int Terminfo::number(std::string_view name) const { return number_at(index_of(number_names, name)); }

const char* Terminfo::string(std::string_view name) const { return string_at(index_of(string_names, name)); }

// Runs the string as a small stack machine: plain text is copied, each % operator pops its
// operands and pushes its result, and the conversions pop a value and print it.
std::string Terminfo::format(const char* cap, const int* p, int count) {
    // Parameters the caller does not give read as 0; those past the ninth are ignored.
    int param[9] = {};
    for (int i = 0; i < count && i < 9; ++i) param[i] = p[i];
    int stack[32];
    int depth = 0;
    // A push on a full stack is dropped and a pop from an empty one gives 0, so an unbalanced
    // string stays within the array.
    auto push = [&](int v) {
        if (depth < int(std::size(stack))) stack[depth++] = v;
    };
    auto pop = [&]() { return depth > 0 ? stack[--depth] : 0; };
    int* fixed_vars = fixed_vars_;   // %PA..%PZ, kept from call to call
    int vars[26] = {};               // %Pa..%Pz
    bool incremented = false;
    std::string out;
    // Skips from a %t that failed to its %e, or from the end of a then-part
    // to its %;, over nested conditionals.
    auto skip = [&](const char*& s, bool to_else) {
        // Counts the conditionals opened inside the skipped part, so that their %e and %; are not
        // taken for the ones looked for. The scan stops on the 'e' or ';' itself, and the main
        // loop's ++s then moves past it.
        int level = 0;
        for (; *s; ++s) {
            if (*s != '%' || !s[1]) continue;
            ++s;
            if (*s == '?') {
                ++level;
            } else if (*s == ';') {
                if (level-- == 0) return;
            } else if (*s == 'e' && level == 0 && to_else) {
                return;
            }
        }
        --s;   // the end: the loop below stops on it
    };
    for (const char* s = cap; *s; ++s) {
        if (*s != '%') {
            out += *s;
            continue;
        }
        if (!*++s) break;
        switch (*s) {
            case '%': out += '%'; break;
            case 'c': {
                const int c = pop();
                out += char(c == 0 ? 0200 : c);   // a NUL would end the string
                break;
            }
            case 'p':
                if (s[1] >= '1' && s[1] <= '9') push(param[*++s - '1']);
                break;
            case 'P':
                if (s[1] >= 'a' && s[1] <= 'z') vars[*++s - 'a'] = pop();
                else if (s[1] >= 'A' && s[1] <= 'Z') fixed_vars[*++s - 'A'] = pop();
                break;
            case 'g':
                if (s[1] >= 'a' && s[1] <= 'z') push(vars[*++s - 'a']);
                else if (s[1] >= 'A' && s[1] <= 'Z') push(fixed_vars[*++s - 'A']);
                break;
            case '\'':
                if (s[1] && s[2] == '\'') {
                    push(static_cast<unsigned char>(s[1]));
                    s += 2;
                }
                break;
            case '{': {
                int v = 0;
                for (++s; *s >= '0' && *s <= '9'; ++s) v = v * 10 + (*s - '0');
                while (*s && *s != '}') ++s;
                // With no closing brace s is at the terminator; stepping back lets the main loop's
                // ++s land on it and end.
                if (!*s) --s;
                push(v);
                break;
            }
            // The parameters are numbers here, so the length is that of the decimal text: 120
            // gives 3.
            case 'l': push(int(std::to_string(pop()).size())); break;
            // The right operand was pushed last and is popped first, which matters for - / m < and
            // >: "%p1%{8}%-" with 12 gives 12 - 8 = 4.
            case '+': { int b = pop(), a = pop(); push(a + b); break; }
            case '-': { int b = pop(), a = pop(); push(a - b); break; }
            case '*': { int b = pop(), a = pop(); push(a * b); break; }
            case '/': { int b = pop(), a = pop(); push(b ? a / b : 0); break; }
            case 'm': { int b = pop(), a = pop(); push(b ? a % b : 0); break; }
            case '&': { int b = pop(), a = pop(); push(a & b); break; }
            case '|': { int b = pop(), a = pop(); push(a | b); break; }
            case '^': { int b = pop(), a = pop(); push(a ^ b); break; }
            case '=': { int b = pop(), a = pop(); push(a == b); break; }
            case '<': { int b = pop(), a = pop(); push(a < b); break; }
            case '>': { int b = pop(), a = pop(); push(a > b); break; }
            case 'A': { int b = pop(), a = pop(); push(a && b); break; }
            case 'O': { int b = pop(), a = pop(); push(a || b); break; }
            case '!': push(!pop()); break;
            case '~': push(~pop()); break;
            case 'i':   // once: some entries have it twice ("%i%i")
                // Changes the parameters themselves, so it acts on each %p that follows:
                // "%i%p1%d;%p2%d" with 4 and 9 gives "5;10".
                if (!incremented) ++param[0], ++param[1];
                incremented = true;
                break;
            case '?': break;
            case 't':
                // A true test just runs on into the then-part. For
                // "%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;" and 12, the test fails, the skip stops at
                // %e, and the rest gives "94"; with 3 it gives "33", and %e skips to %;.
                if (!pop()) {
                    ++s;
                    skip(s, true);
                }
                break;
            case 'e':
                ++s;
                skip(s, false);
                break;
            case ';': break;
            default: {
                // %[[:]flags][width[.precision]][doxXs]
                const char* start = s;
                // The colon is what lets '-' and '+' be flags: without it the cases above take
                // them as subtraction and addition.
                if (*s == ':') ++s;
                while (*s == '-' || *s == '+' || *s == '#' || *s == ' ') ++s;
                while (*s >= '0' && *s <= '9') ++s;
                if (*s == '.') {
                    ++s;
                    while (*s >= '0' && *s <= '9') ++s;
                }
                if (!*s || !std::strchr("doxXs", *s)) {
                    s = start;   // not a conversion: left out, as the library does
                    break;
                }
                std::string conversion = "%";
                conversion.append(*start == ':' ? start + 1 : start, s);
                // The stack holds only ints, so %s is printed as %d; snprintf would otherwise take
                // the number for a pointer.
                conversion += *s == 's' ? 'd' : *s;
                char buf[64];
                const int n = std::snprintf(buf, sizeof buf, conversion.c_str(), pop());
                // snprintf returns the full length even when it cut the text, so at most the 63
                // characters in the buffer are appended.
                if (n > 0) out.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
                break;
            }
        }
    }
    return out;
}

std::string terminfo_without_delays(const char* s) {
    std::string out;
    for (; *s; ++s) {
        if (s[0] == '$' && s[1] == '<') {
            const char* p = s + 2;
            while ((*p >= '0' && *p <= '9') || *p == '.' || *p == '*' || *p == '/') ++p;
            // Only a closed delay with something in it is dropped: "$<5>" goes, while "$<>" and an
            // unclosed "$<5" are copied as text.
            if (*p == '>' && p > s + 2) {
                s = p;
                continue;
            }
        }
        out += *s;
    }
    return out;
}

}  // namespace machine::terminal
