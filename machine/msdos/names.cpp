// DOS names for host entries: the conversion of UTF-8 host names to code
// page 932, the 8.3 names with their ~N forms, and the helpers that compare
// and match names the way DOS does. Used by the directory listings, the
// path resolution and the files the program creates.
#include <iconv.h>
#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <numeric>
#include <string>
#include <unordered_map>

#include "machine/msdos/kernel.hpp"

namespace machine::msdos {

namespace kernel {

namespace {
// One bit per byte: space and " * + , / : ; < = > ? [ \ ] |
struct ForbiddenTable {
    uint64_t bits[4] = {};
    constexpr ForbiddenTable() {
        for (const char* p = " \"*+,/:;<=>?[\\]|"; *p; ++p) bits[uint8_t(*p) >> 6] |= uint64_t(1) << (uint8_t(*p) & 63);
    }
};
constexpr ForbiddenTable forbidden;

constexpr bool forbidden_byte(uint8_t c) { return (forbidden.bits[c >> 6] >> (c & 63)) & 1; }

// What a name does with each single byte, looked up once per byte: the byte
// a host name's ASCII character becomes in a DOS name (upper-cased; 0: it
// cannot stand there, '_' does), and whether a DOS name can hold the byte
// outside a double-byte character.
struct ByteTable {
    char dos[128] = {};
    bool holdable[256] = {};
    constexpr ByteTable() {
        for (int c = 0; c < 256; ++c) {
            const bool bad = c < 0x20 || c == 0x7F || forbidden_byte(uint8_t(c));
            holdable[c] = !bad;
            if (c < 128 && !bad) dos[c] = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
    }
};
constexpr ByteTable byte_table;
}  // namespace

bool is_forbidden(uint8_t c) { return forbidden_byte(c); }

std::string fold_name(std::string_view name) {
    std::string out(name);
    for (size_t i = 0; i < out.size(); ++i) {
        uint8_t c = uint8_t(out[i]);
        if (is_lead(c) && i + 1 < out.size()) {
            ++i;   // the trail byte is never case-converted
        } else if (c >= 'a' && c <= 'z') {
            out[i] = char(c - 'a' + 'A');
        }
    }
    return out;
}

void to_fcb(std::string_view name, char out[11]) {
    std::memset(out, ' ', 11);
    if (name == "." || name == "..") {
        std::memcpy(out, name.data(), name.size());
        return;
    }
    // A plain 8.3 name (no double-byte character, no '*', one dot at most,
    // both parts within their widths) is copied as it stands.
    if (name.size() <= 12) {
        size_t dot = name.size();
        bool plain = true;
        for (size_t k = 0; k < name.size() && plain; ++k) {
            const uint8_t c = uint8_t(name[k]);
            if (c == '.') {
                plain = dot == name.size();
                dot = k;
            } else if (c == '*' || is_lead(c)) {
                plain = false;
            }
        }
        if (plain && dot <= 8 && (dot == name.size() || name.size() - dot - 1 <= 3)) {
            std::memcpy(out, name.data(), dot);
            if (dot < name.size()) std::memcpy(out + 8, name.data() + dot + 1, name.size() - dot - 1);
            return;
        }
    }
    size_t i = 0;
    // One part of the name: up to `width` bytes into out[0..width), '*' fills
    // the rest of the part with '?'.
    auto part = [&](char* dst, int width) {
        int pos = 0;
        while (i < name.size() && name[i] != '.') {
            uint8_t c = uint8_t(name[i]);
            if (c == '*') {
                while (pos < width) dst[pos++] = '?';
                ++i;
                continue;
            }
            int len = (is_lead(c) && i + 1 < name.size()) ? 2 : 1;
            if (pos + len <= width) {
                for (int k = 0; k < len; ++k) dst[pos++] = name[i + k];
            } else {
                pos = width;   // what does not fit is dropped
            }
            i += len;
        }
    };
    part(out, 8);
    if (i < name.size() && name[i] == '.') {
        ++i;
        part(out + 8, 3);
    }
}

bool fcb_match(const char pattern[11], const char name[11]) {
    for (int i = 0; i < 11; ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    }
    return true;
}

namespace {
// Whether a name of `size` bytes whose only dot is at `dot` (`size`: none)
// has the 8.3 shape: 1-8 bytes, then optionally a dot and 1-3 bytes.
bool dos_shape(size_t size, size_t dot) {
    if (dot == size) return size >= 1 && size <= 8;
    return dot >= 1 && dot <= 8 && size - dot - 1 >= 1 && size - dot - 1 <= 3;
}
}  // namespace

bool valid_dos_name(std::string_view name) {
    size_t dot = name.size();
    for (size_t i = 0; i < name.size(); ++i) {
        uint8_t c = uint8_t(name[i]);
        if (is_lead(c)) {
            if (i + 1 >= name.size()) return false;
            ++i;   // the trail byte may be any
        } else if (c == '.') {
            if (dot != name.size()) return false;
            dot = i;
        } else if (!byte_table.holdable[c]) {
            return false;
        }
    }
    return dos_shape(name.size(), dot);
}

namespace {

// The iconv conversions, opened on first use; (iconv_t)-1 when the host
// lacks them. A listing may be named on a read-ahead thread too: they are
// used under one lock (a conversion's state is the handle's).
iconv_t utf8_to_cp932() {
    static iconv_t cd = iconv_open("CP932", "UTF-8");
    return cd;
}

iconv_t cp932_to_utf8() {
    static iconv_t cd = iconv_open("UTF-8", "CP932");
    return cd;
}

std::mutex conversions;
// A process made by fork has only the thread that forked: the lock is
// taken around the fork, so that no thread holds it in the child.
const bool conversions_fork_safe = pthread_atfork([] { conversions.lock(); }, [] { conversions.unlock(); },
                                                  [] { conversions.unlock(); }) == 0;

// Converts one whole input sequence; false when iconv refuses any of it.
bool convert(iconv_t (*open)(), const char* in, size_t in_size, char* out, size_t* out_size) {
    std::lock_guard<std::mutex> hold(conversions);
    iconv_t cd = open();
    if (cd == iconv_t(-1)) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in);
    size_t left = in_size;
    char* dst = out;
    size_t room = *out_size;
    if (iconv(cd, &src, &left, &dst, &room) == size_t(-1) || left != 0) return false;
    if (iconv(cd, nullptr, nullptr, &dst, &room) == size_t(-1)) return false;
    *out_size = size_t(dst - out);
    return true;
}

// The length of the valid UTF-8 sequence at s[0..size), or 0 when it is not one.
size_t utf8_sequence(const uint8_t* s, size_t size, uint32_t* cp) {
    uint8_t b = s[0];
    size_t len;
    uint32_t value;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
        *cp = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        len = 2, value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, value = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;   // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, value = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (size < len) return 0;
    for (size_t k = 1; k < len; ++k) {
        uint8_t c = s[k];
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return 0;
        value = (value << 6) | (c & 0x3F);
    }
    *cp = value;
    return len;
}

// Whether iconv's code page 932 bytes for one character are a character a
// name can hold (not a control, not forbidden, a well-formed pair).
bool acceptable_cp932(const uint8_t* b, size_t n) {
    if (n == 1) return (b[0] > 0x20 && b[0] < 0x7F && !is_forbidden(b[0])) || (b[0] >= 0xA1 && b[0] <= 0xDF);
    if (n == 2) return is_lead(b[0]) && b[1] >= 0x40 && b[1] <= 0xFC && b[1] != 0x7F;
    return false;
}

struct Cleaned {
    std::string bytes;     // code page 932, upper-cased
    bool altered = false;  // something was replaced or dropped
    bool ascii = true;     // the host name is ASCII
};

// Step one of the naming: the host name in code page 932 with what DOS
// cannot hold replaced by '_' and the leading dots dropped.
Cleaned clean(std::string_view host) {
    Cleaned out;
    // No character comes out longer than it went in: written in place, cut at the end.
    out.bytes.resize(host.size());
    char* d = out.bytes.data();
    size_t i = 0;
    while (i < host.size() && host[i] == '.') ++i;
    out.altered = i > 0;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(host.data());
    while (i < host.size()) {
        if (s[i] < 0x80) {   // ASCII, by far the most common, through the table
            const char c = byte_table.dos[s[i]];
            *d++ = c != 0 ? c : '_';
            out.altered |= c == 0;
            ++i;
            continue;
        }
        out.ascii = false;
        uint32_t cp = 0;
        size_t len = utf8_sequence(s + i, host.size() - i, &cp);
        if (len == 0) {   // each byte of an invalid sequence is one character
            *d++ = '_';
            out.altered = true;
            ++i;
            continue;
        }
        char buf[8];
        size_t n = sizeof buf;
        if (cp <= 0x9F) n = 0;   // C1 controls
        if (n != 0 && convert(utf8_to_cp932, host.data() + i, len, buf, &n) &&
            acceptable_cp932(reinterpret_cast<uint8_t*>(buf), n)) {
            if (n == 1 && buf[0] >= 'a' && buf[0] <= 'z') buf[0] = char(buf[0] - 'a' + 'A');
            std::memcpy(d, buf, n);   // one or two bytes for a sequence of two or more
            d += n;
        } else {
            *d++ = '_';
            out.altered = true;
        }
        i += len;
    }
    out.bytes.resize(size_t(d - out.bytes.data()));
    return out;
}

// Whether a cleaned name nothing was replaced in is a DOS name as it
// stands. From an ASCII host name every byte is one DOS can hold, so only
// its dots are to be looked at.
bool holds_as_is(const Cleaned& c) {
    if (!c.ascii) return valid_dos_name(c.bytes);
    const size_t dot = std::min(c.bytes.find('.'), c.bytes.size());
    return (dot == c.bytes.size() || c.bytes.find('.', dot + 1) == std::string::npos) &&
           dos_shape(c.bytes.size(), dot);
}

// The longest start of `s` of at most `limit` bytes that does not split a
// double-byte character.
std::string_view cut(std::string_view s, size_t limit) {
    size_t i = 0;
    while (i < s.size()) {
        size_t len = (is_lead(uint8_t(s[i])) && i + 1 < s.size()) ? 2 : 1;
        if (i + len > limit) break;
        i += len;
    }
    return s.substr(0, i);
}

// The 8.3 names given so far in one directory: open addressing over a
// power-of-two table, one allocation for the whole directory.
class TakenNames {
public:
    explicit TakenNames(size_t count) {
        size_t size = 16;
        while (size < count * 2) size *= 2;
        slots_.assign(size, Slot{});
    }
    // Takes `name` (at most 12 bytes); false when it is taken already.
    bool insert(std::string_view name) {
        size_t mask = slots_.size() - 1;
        for (size_t i = hash(name) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.length == 0) {
                std::memcpy(slot.name, name.data(), name.size());
                slot.length = uint8_t(name.size());
                return true;
            }
            if (slot.length == name.size() && std::memcmp(slot.name, name.data(), name.size()) == 0) return false;
        }
    }

private:
    struct Slot {
        char name[12];
        uint8_t length = 0;   // 0: free (names are never empty)
    };
    static size_t hash(std::string_view s) {
        uint32_t h = 2166136261u;
        for (char c : s) h = (h ^ uint8_t(c)) * 16777619u;
        return h;
    }
    std::vector<Slot> slots_;
};

}  // namespace

std::string cp932_to_host(std::string_view name) {
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x80; });
    if (ascii) return std::string(name);
    char buf[64];
    size_t n = sizeof buf;
    if (name.size() < 16 && convert(cp932_to_utf8, name.data(), name.size(), buf, &n)) {
        return std::string(buf, n);
    }
    return std::string();
}

}  // namespace kernel

void make_dos_names(const char* const* host_names, int count, char (*out)[13]) {
    using namespace kernel;
    if (count <= 0) return;
    unsigned done = 0;   // a vast folder takes a while: signals are noticed as it goes
    auto by_host_name = [&](int a, int b) {
        if ((++done & 4095) == 0) notice_signals();
        return std::strcmp(host_names[a], host_names[b]) < 0;
    };
    std::vector<Cleaned> cleaned(static_cast<size_t>(count));
    std::vector<bool> named(static_cast<size_t>(count), false);
    TakenNames taken(static_cast<size_t>(count));

    // Names that are already 8.3 keep themselves; the first in byte order of
    // the host names wins when two fold to the same. Taken in any order they
    // are the same names while no two fold to the same, so the byte order is
    // needed only for the others, and for all when two do.
    std::vector<int> order;
    order.reserve(static_cast<size_t>(count));
    bool folded_alike = false;
    for (int i = 0; i < count && !folded_alike; ++i) {
        if ((++done & 1023) == 0) notice_signals();
        cleaned[i] = clean(host_names[i]);
        const Cleaned& c = cleaned[i];
        if (c.altered || !holds_as_is(c)) {
            order.push_back(i);
        } else if (taken.insert(c.bytes)) {
            std::memcpy(out[i], c.bytes.c_str(), c.bytes.size() + 1);
            named[i] = true;
        } else {
            folded_alike = true;
        }
    }
    if (folded_alike) {
        named.assign(static_cast<size_t>(count), false);
        taken = TakenNames(static_cast<size_t>(count));
        order.resize(static_cast<size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), by_host_name);
        for (int i : order) {
            if ((++done & 1023) == 0) notice_signals();
            cleaned[i] = clean(host_names[i]);
            const Cleaned& c = cleaned[i];
            if (!c.altered && holds_as_is(c) && taken.insert(c.bytes)) {
                std::memcpy(out[i], c.bytes.c_str(), c.bytes.size() + 1);
                named[i] = true;
            }
        }
    } else {
        std::stable_sort(order.begin(), order.end(), by_host_name);
    }

    // The others become BASE~N.EXT, N the smallest free from 1, in byte order.
    // `next` remembers, per base start and extension, the last N given: every
    // smaller N is taken already.
    std::unordered_map<std::string, unsigned> next;
    for (int i : order) {
        if ((++done & 1023) == 0) notice_signals();
        if (named[i]) continue;
        const std::string& s = cleaned[i].bytes;
        size_t last_dot = s.rfind('.');
        std::string base, ext;
        for (size_t k = 0; k < (last_dot == std::string::npos ? s.size() : last_dot); ++k) {
            if (s[k] != '.') base.push_back(s[k]);
        }
        if (last_dot != std::string::npos) ext = std::string(cut(std::string_view(s).substr(last_dot + 1), 3));
        if (base.empty()) base = "_";
        std::string key = std::string(cut(base, 7)) + '.' + ext;
        unsigned& n = next[key];
        std::string name;
        for (;;) {
            ++n;
            char tail[16] = {'~'};
            const int tail_len = int(std::to_chars(tail + 1, tail + sizeof tail, n).ptr - tail);
            name.assign(cut(base, size_t(8 - std::min(tail_len, 8))));
            name.append(tail, size_t(tail_len));
            if (!ext.empty()) name.append(".").append(ext);
            if (name.size() > 12 || taken.insert(name)) break;   // longer: beyond any real directory
        }
        std::memcpy(out[i], name.c_str(), std::min<size_t>(name.size(), 12));
        out[i][std::min<size_t>(name.size(), 12)] = 0;
    }
}

}  // namespace machine::msdos
