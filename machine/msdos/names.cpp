// DOS names for host entries: the conversion of UTF-8 host names to code
// page 932, the 8.3 names with their ~N forms (after the names remembered
// for the directory, which stay as they were), and the helpers that compare
// and match names the way DOS does. Used by the directory listings, the
// path resolution and the files the program creates.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <unordered_map>

#include "machine/msdos/kernel.hpp"
#include "machine/terminal/code_pages.hpp"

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
            if (c < 128 && !bad) dos[c] = dos_upper(char(c));
        }
    }
};
constexpr ByteTable byte_table;
}  // namespace

bool is_forbidden(uint8_t c) { return forbidden_byte(c); }

std::string fold_name(std::string_view name) {
    std::string out(name);
    for (size_t i = 0; i < out.size(); ++i) {
        if (is_lead(uint8_t(out[i])) && i + 1 < out.size()) {
            ++i;   // the trail byte is never case-converted
        } else {
            out[i] = dos_upper(out[i]);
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

// Whether the code page 932 bytes of one character are a character a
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
// cannot hold replaced by '_' and the leading dots dropped, into `out`
// (whose blocks serve again for the next name).
void clean(std::string_view host, Cleaned* cleaned) {
    Cleaned& out = *cleaned;
    out.altered = false;
    out.ascii = true;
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
        uint8_t buf[2];
        const size_t n = cp <= 0x9F ? 0 : terminal::cp932_bytes(char32_t(cp), buf);   // none for C1 controls
        if (n != 0 && acceptable_cp932(buf, n)) {
            if (n == 1) buf[0] = uint8_t(dos_upper(char(buf[0])));
            std::memcpy(d, buf, n);   // one or two bytes for a sequence of two or more
            d += n;
        } else {
            *d++ = '_';
            out.altered = true;
        }
        i += len;
    }
    out.bytes.resize(size_t(d - out.bytes.data()));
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

// The common case of the naming at once: a host name in ASCII that is its
// own 8.3 name but for upper case (what cleaning it gives and holds_as_is
// accepts) is written into `e.dos`, true; false for any other (`e.dos`
// then holds nothing of use), which the cleaning takes.
bool plain_own_name(Entry& e) {
    const char* host = e.host;
    if (host[0] == '.') return false;
    size_t n = 0, dot = 0;
    bool dotted = false;
    for (; host[n] != 0; ++n) {
        const uint8_t b = uint8_t(host[n]);
        if (n == 12 || b >= 0x80) return false;
        const char d = byte_table.dos[b];
        if (d == 0) return false;
        if (d == '.') {
            if (dotted) return false;
            dotted = true;
            dot = n;
        }
        e.dos[n] = d;
    }
    e.dos[n] = 0;
    return dos_shape(n, dotted ? dot : n);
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
// power-of-two table of the ids of their holders (an entry, or a record
// after the entries), four bytes a slot, in a block the caller keeps.
class TakenNames {
public:
    // `name(id)` is the name of holder `id`, zero-terminated.
    TakenNames(size_t count, const Entry* entries, size_t entry_count, const DirNames* memory,
               std::vector<uint32_t>& slots)
        : entries_(entries), entry_count_(entry_count), memory_(memory), slots_(slots) {
        size_t size = 16;
        while (size < count + count / 2) size *= 2;
        slots_.assign(size, free_slot);
    }
    const char* name(uint32_t id) const {
        return id < entry_count_ ? entries_[id].dos : memory_->records[id - entry_count_].dos;
    }
    // Takes the name of `id`; the holder already taking it, or free_slot when `id` takes it now.
    uint32_t insert(uint32_t id) {
        const char* n = name(id);
        const size_t length = std::strlen(n);
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash(n, length) & mask;; i = (i + 1) & mask) {
            uint32_t& slot = slots_[i];
            if (slot == free_slot) {
                slot = id;
                return free_slot;
            }
            if (std::strcmp(name(slot), n) == 0) return slot;
        }
    }
    // Whether `name` (at most 12 bytes) is taken.
    bool taken(std::string_view n) const {
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash(n.data(), n.size()) & mask;; i = (i + 1) & mask) {
            const uint32_t slot = slots_[i];
            if (slot == free_slot) return false;
            if (name(slot) == n) return true;
        }
    }
    void clear() { std::fill(slots_.begin(), slots_.end(), free_slot); }
    static constexpr uint32_t free_slot = 0xFFFFFFFF;

private:
    static size_t hash(const char* s, size_t n) {
        uint32_t h = 2166136261u;
        for (size_t i = 0; i < n; ++i) h = (h ^ uint8_t(s[i])) * 16777619u;
        return h;
    }
    const Entry* entries_;
    size_t entry_count_;
    const DirNames* memory_;
    std::vector<uint32_t>& slots_;
};

// The first-sight name of a cleaned host name that is not its own: BASE~N.EXT
// with the smallest N from 1 not taken. `next` remembers, per base start
// and extension, the last N given: every smaller N is taken already.
std::string numbered_name(std::string_view s, const TakenNames& taken,
                          std::unordered_map<std::string, unsigned>& next) {
    const size_t last_dot = s.rfind('.');
    // The base is the name's bytes before its last dot, without dots; only
    // its first eight count (and whether more follow, for a double-byte
    // character across the eighth), so the first fifteen are kept.
    char base_bytes[15];
    size_t base_size = 0;
    for (size_t k = 0; k < (last_dot == std::string_view::npos ? s.size() : last_dot) && base_size < sizeof base_bytes; ++k) {
        if (s[k] != '.') base_bytes[base_size++] = s[k];
    }
    std::string_view base(base_bytes, base_size);
    std::string_view ext;
    if (last_dot != std::string_view::npos) ext = cut(s.substr(last_dot + 1), 3);
    if (base.empty()) base = "_";
    std::string group(cut(base, 7));
    group.push_back('.');
    group.append(ext);
    unsigned& n = next[group];
    std::string name;
    for (;;) {
        ++n;
        char tail[16] = {'~'};
        const int tail_len = int(std::to_chars(tail + 1, tail + sizeof tail, n).ptr - tail);
        name.assign(cut(base, size_t(8 - std::min(tail_len, 8))));
        name.append(tail, size_t(tail_len));
        if (!ext.empty()) name.append(".").append(ext);
        if (name.size() > 12) {   // beyond any real directory
            name.resize(12);
            return name;
        }
        if (!taken.taken(name)) return name;
    }
}

// The blocks one naming works in, kept by each thread for its next
// listing (unless grown large for a vast folder). A naming that would
// begin while another is under way on the same thread (through the signal
// handling a naming calls on) takes blocks of its own.
struct NamingScratch {
    std::vector<uint32_t> slots;    // TakenNames
    std::vector<uint8_t> how;       // what each entry's name is
    std::vector<uint32_t> order;    // the entries to be named in byte order
    std::vector<uint32_t> cleaned_at;   // where each of those has its cleaned name in `cleaned`
    std::string cleaned;
    Cleaned one;
    bool busy = false;
    void release_if_large() {
        constexpr size_t kept = 64 << 10;
        auto drop = [](auto& v) {
            if (v.capacity() * sizeof(v[0]) > kept) std::remove_reference_t<decltype(v)>().swap(v);
        };
        drop(slots), drop(how), drop(order), drop(cleaned_at), drop(cleaned);
    }
};
}  // namespace

std::string cp932_to_host(std::string_view name) {
    bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x80; });
    if (ascii) return std::string(name);
    if (name.size() >= 16) return std::string();
    std::string out;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(name.data());
    for (size_t i = 0; i < name.size();) {
        char32_t c = 0;
        const size_t n = terminal::cp932_char(s + i, name.size() - i, &c);
        if (n == 0) return std::string();
        terminal::append_utf8(c, &out);
        i += n;
    }
    return out;
}

}  // namespace kernel

void kernel::name_entries(Entry* entries, size_t count, DirNames* memory) {
    if (count == 0) return;
    NamingScratch own_scratch;
    NamingScratch& kept = thread_scratch<NamingScratch>();
    NamingScratch& scratch = kept.busy ? own_scratch : kept;
    scratch.busy = true;
    struct Done {
        NamingScratch& s;
        ~Done() {
            s.release_if_large();
            s.busy = false;
        }
    } done_with{scratch};
    unsigned done = 0;   // a vast folder takes a while: signals are noticed as it goes
    auto tick = [&done] {
        if ((++done & 1023) == 0) notice_signals();
    };
    auto by_host_name = [&](uint32_t a, uint32_t b) {
        if ((++done & 4095) == 0) notice_signals();
        return std::strcmp(entries[a].host, entries[b].host) < 0;
    };
    const size_t records = memory ? memory->records.size() : 0;
    TakenNames taken(count + records, entries, count, memory, scratch.slots);
    // What each entry's name is: 0 not given yet, then one of these.
    enum : uint8_t { unnamed, remembered, own, contested, numbered };
    std::vector<uint8_t>& how = scratch.how;
    how.assign(count, unnamed);

    // Remembered names first: an entry written down keeps its name, and the
    // name of one that is gone stays taken.
    if (memory && records > 0) {
        std::vector<bool> seen(records, false);
        for (size_t i = 0; i < count; ++i) {
            tick();
            entries[i].dos[0] = 0;
            const NameRecord* r = memory->by_host(entries[i].host);
            if (!r) continue;
            std::memcpy(entries[i].dos, r->dos, 13);
            how[i] = remembered;
            seen[size_t(r - memory->records.data())] = true;
        }
        for (size_t r = 0; r < records; ++r) {
            NameRecord& record = memory->records[r];
            if ((record.gone_since != 0) != !seen[r]) memory->mark(record, !seen[r]);
            taken.insert(uint32_t(count + r));
        }
    }

    // Names that are already 8.3 keep themselves; the first in byte order of
    // the host names wins when two fold to the same. Taken in any order they
    // are the same names while no two fold to the same, so the byte order is
    // needed only for the others, and for all when two do. The cleaned
    // names of the others are kept for their numbering.
    std::vector<uint32_t>& order = scratch.order;
    order.clear();
    std::string& cleaned = scratch.cleaned;
    cleaned.clear();
    Cleaned& c = scratch.one;
    std::vector<uint32_t>& cleaned_at = scratch.cleaned_at;   // made once a name needs it
    auto keep_cleaned = [&](uint32_t i) {
        if (cleaned_at.size() < count) cleaned_at.resize(count);
        cleaned_at[i] = uint32_t(cleaned.size());
        cleaned.append(c.bytes.c_str(), c.bytes.size() + 1);
    };
    bool folded_alike = false;
    for (size_t i = 0; i < count && !folded_alike; ++i) {
        tick();
        if (how[i] == remembered) continue;
        if (!plain_own_name(entries[i])) {
            clean(entries[i].host, &c);
            if (c.altered || !holds_as_is(c)) {
                order.push_back(uint32_t(i));
                keep_cleaned(uint32_t(i));
                continue;
            }
            std::memcpy(entries[i].dos, c.bytes.c_str(), c.bytes.size() + 1);
        }
        const uint32_t holder = taken.insert(uint32_t(i));
        if (holder == TakenNames::free_slot) {
            how[i] = own;
        } else if (holder >= count) {
            order.push_back(uint32_t(i));   // a remembered name: this one is numbered
            clean(entries[i].host, &c);
            keep_cleaned(uint32_t(i));
        } else {
            folded_alike = true;
        }
    }
    if (folded_alike) {
        taken.clear();
        order.clear();
        cleaned.clear();
        for (size_t i = 0; i < count; ++i) {
            if (how[i] == remembered) continue;
            how[i] = unnamed;
            order.push_back(uint32_t(i));
        }
        for (size_t r = 0; r < records; ++r) taken.insert(uint32_t(count + r));
        std::stable_sort(order.begin(), order.end(), by_host_name);
        for (uint32_t i : order) {
            tick();
            clean(entries[i].host, &c);
            keep_cleaned(i);
            if (c.altered || !holds_as_is(c)) continue;
            std::memcpy(entries[i].dos, c.bytes.c_str(), c.bytes.size() + 1);
            const uint32_t holder = taken.insert(i);
            if (holder == TakenNames::free_slot) {
                how[i] = own;
            } else if (holder < count) {
                how[holder] = contested;   // a later spelling of it may come: written down
            }
        }
    } else {
        std::stable_sort(order.begin(), order.end(), by_host_name);
    }

    // The others become BASE~N.EXT, N the smallest free from 1, in byte order.
    std::unordered_map<std::string, unsigned> next;
    for (uint32_t i : order) {
        tick();
        if (how[i] != unnamed) continue;
        const std::string name = numbered_name(std::string_view(cleaned.c_str() + cleaned_at[i]), taken, next);
        std::memcpy(entries[i].dos, name.c_str(), name.size() + 1);
        taken.insert(i);
        how[i] = numbered;
    }

    // Written down: every name that hangs on the entries beside it, and every
    // directory's (a saved tree names directories).
    if (!memory) return;
    std::vector<std::pair<const char*, const char*>> fresh;
    for (size_t i = 0; i < count; ++i) {
        if (how[i] == numbered || how[i] == contested || (how[i] == own && entries[i].kind == Kind::directory)) {
            fresh.emplace_back(entries[i].host, entries[i].dos);
        }
    }
    if (!fresh.empty()) memory->keep(fresh);
}

void make_dos_names(const char* const* host_names, int count, char (*out)[13]) {
    if (count <= 0) return;
    std::vector<kernel::Entry> entries(static_cast<size_t>(count));
    for (size_t i = 0; i < entries.size(); ++i) entries[i].host = host_names[i];
    kernel::name_entries(entries.data(), entries.size(), nullptr);
    for (size_t i = 0; i < entries.size(); ++i) std::memcpy(out[i], entries[i].dos, 13);
}

}  // namespace machine::msdos
