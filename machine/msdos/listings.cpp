// Directory listings of the emulated DOS: the names of a host directory
// with their 8.3 names and search order, read in one pass of large batches and
// cached while the directory is unchanged (its inode's modification time,
// once that is old enough to show a later change). Serves the path
// resolution (paths.cpp) and the directory search (searches.cpp).
#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "machine/msdos/kernel.hpp"
#include "machine/platform/platform.hpp"

namespace machine::msdos {

namespace kernel {

namespace {

// Binary search of one group of a listing (sorted by DOS name, byte by
// byte as unsigned values, which is how string_view compares).
const Entry* find_in(const std::vector<Entry>& entries, size_t from, size_t to, std::string_view dos) {
    size_t lo = from, hi = to;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        int c = std::string_view(entries[mid].dos).compare(dos);
        if (c == 0) return &entries[mid];
        if (c < 0) lo = mid + 1; else hi = mid;
    }
    return nullptr;
}

struct CacheKey {
    dev_t dev;
    ino_t ino;
    bool operator==(const CacheKey&) const = default;
};
struct CacheKeyHash {
    size_t operator()(const CacheKey& k) const { return std::hash<uint64_t>()(uint64_t(k.ino) * 31 + uint64_t(k.dev)); }
};
struct Cached {
    timespec mtime{};
    bool racy = true;   // changed too recently for the timestamp to tell a later change
    std::shared_ptr<const Listing> listing;
};
std::unordered_map<CacheKey, Cached, CacheKeyHash>& cache() {
    static std::unordered_map<CacheKey, Cached, CacheKeyHash> c;
    return c;
}
constexpr size_t cache_limit = 4;              // directories kept (a search holds its own)
int64_t racy_window_ns = default_change_window_ns;

// Reads the names of an open directory in one pass; `dot_ino`
// receives the inode its "." entry tells (0: none).
std::shared_ptr<Listing> read_listing(DirHandle& dir, ino_t* dot_ino) {
    const int fd = dir.fd;
    if (dir.read && lseek(fd, 0, SEEK_SET) != 0) return nullptr;
    dir.read = true;
    *dot_ino = 0;
    auto listing = std::make_shared<Listing>();
    std::vector<Entry>& entries = listing->entries;
    entries.reserve(32);
    alignas(8) static char buf[platform::entry_batch_bytes];
    for (;;) {
        notice_signals();
        long n = platform::read_entries(fd, buf, sizeof buf);
        if (n < 0) return nullptr;
        if (n == 0) break;
        for (long off = 0; off < n;) {
            const platform::DirEntry d = platform::entry_at(buf, &off);
            const char* name = d.name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
                if (name[1] == 0) *dot_ino = ino_t(d.inode);
                continue;
            }
            Entry e;
            e.host = name;
            e.hidden = name[0] == '.';
            platform::DirEntry::Type type = d.type;
            if (type == platform::DirEntry::Type::unknown) {
                struct stat st;
                if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode) ? platform::DirEntry::Type::directory : platform::DirEntry::Type::other;
            }
            e.kind = type == platform::DirEntry::Type::directory ? Kind::directory : Kind::file;
            entries.push_back(std::move(e));
        }
    }
    std::vector<const char*> hosts(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) hosts[i] = entries[i].host.c_str();
    std::vector<std::array<char, 13>> names(entries.size());
    make_dos_names(hosts.data(), int(hosts.size()), reinterpret_cast<char(*)[13]>(names.data()));
    for (size_t i = 0; i < entries.size(); ++i) {
        std::memcpy(entries[i].dos, names[i].data(), 13);
        to_fcb(entries[i].dos, entries[i].fcb);
    }
    // Search order by keys: the ordinary entries first, then by the DOS
    // name's bytes, which are zero after its end, so that comparing them as
    // big-endian numbers compares the names as strcmp does.
    struct Key {
        uint64_t head, tail;
        uint32_t hidden, index;
    };
    auto big_endian = [](const char* p, size_t n) {
        unsigned char bytes[8] = {};
        std::memcpy(bytes, p, n);
        uint64_t v;
        std::memcpy(&v, bytes, 8);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
        return v;
    };
    std::vector<Key> keys(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        keys[i] = Key{big_endian(e.dos, 8), big_endian(e.dos + 8, 5), e.hidden, uint32_t(i)};
    }
    unsigned compared = 0;   // sorting a vast folder takes a while: signals are noticed as it goes
    std::sort(keys.begin(), keys.end(), [&compared](const Key& a, const Key& b) {
        if ((++compared & 4095) == 0) notice_signals();
        if (a.hidden != b.hidden) return a.hidden < b.hidden;
        if (a.head != b.head) return a.head < b.head;
        return a.tail < b.tail;
    });
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    for (const Key& k : keys) sorted.push_back(std::move(entries[k.index]));
    entries.swap(sorted);
    listing->hidden_start = size_t(
        std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.hidden; }) - entries.begin());
    return listing;
}

}  // namespace

const Entry* Listing::find(std::string_view dos) const {
    if (const Entry* e = find_in(entries, 0, hidden_start, dos)) return e;
    return find_in(entries, hidden_start, entries.size(), dos);
}

const Entry* Listing::find_host(std::string_view host) const {
    for (const Entry& e : entries) {
        if (e.host == host) return &e;
    }
    return nullptr;
}

std::shared_ptr<const Listing> list_directory(DirHandle& dir, struct stat* st, bool by_name) {
    if (!S_ISDIR(st->st_mode)) return nullptr;
    auto& c = cache();
    if (!by_name) {
        auto it = c.find(CacheKey{st->st_dev, st->st_ino});
        if (it != c.end() && !it->second.racy && it->second.mtime.tv_sec == st->st_mtim.tv_sec &&
            it->second.mtime.tv_nsec == st->st_mtim.tv_nsec) {
            return it->second.listing;
        }
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    ino_t dot_ino = 0;
    std::shared_ptr<const Listing> listing = read_listing(dir, &dot_ino);
    if (!listing) return nullptr;
    // The name may have been given to another directory in between.
    if (by_name && dot_ino != st->st_ino && (fstat(dir.fd, st) != 0 || !S_ISDIR(st->st_mode))) return nullptr;
    const int64_t age = ns_between(st->st_mtim, now);
    if (c.size() >= cache_limit) c.clear();
    c[CacheKey{st->st_dev, st->st_ino}] = Cached{st->st_mtim, age < racy_window_ns, listing};
    return listing;
}

void clear_listing_cache() { cache().clear(); }

int64_t change_window_ns() { return racy_window_ns; }

}  // namespace kernel

void testing::set_change_window(int64_t ns) { kernel::racy_window_ns = ns; }

}  // namespace machine::msdos
