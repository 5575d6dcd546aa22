// Directory listings of the emulated DOS: the names of a host directory
// with their 8.3 names and search order, read in one pass of large batches and
// cached while the directory is unchanged (its inode's modification time,
// once that is old enough to show a later change), and the entry of a DOS
// name found without a listing where the name alone tells. Serves the path
// resolution (paths.cpp), the directory search (searches.cpp) and the files.
#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    int drive;   // drives over one folder keep tables of their own
    bool operator==(const CacheKey&) const = default;
};
struct CacheKeyHash {
    size_t operator()(const CacheKey& k) const {
        return std::hash<uint64_t>()((uint64_t(k.ino) * 31 + uint64_t(k.dev)) * 31 + uint64_t(k.drive));
    }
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
long listings = 0;   // read since boot

// The first eight bytes of a DOS name, and the rest, as big-endian numbers:
// the bytes after its end are zero, so comparing them compares the names
// as strcmp does.
uint64_t big_endian(const char* p, size_t n) {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, p, n);
    uint64_t v;
    std::memcpy(&v, bytes, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// Reads the names of an open directory in one pass, names them
// with the directory's remembered names; `dot_ino` receives the inode its
// "." entry tells (0: none).
std::shared_ptr<Listing> read_listing(DirHandle& dir, const struct stat& st, ino_t* dot_ino, DirNames* memory) {
    const int fd = dir.fd;
    if (dir.read && lseek(fd, 0, SEEK_SET) != 0) return nullptr;
    dir.read = true;
    *dot_ino = 0;
    ++listings;
    auto listing = std::make_shared<Listing>();
    std::vector<Entry>& entries = listing->entries;
    std::vector<char>& names = listing->names;
    // A vast folder: room for what the directory's size says it holds (on
    // the common file systems at least its names' bytes, and 12 or more
    // bytes an entry), so that it is read without growing its vectors (room
    // reserved and not used costs no memory until it is touched).
    const size_t hint = size_t(std::clamp<off_t>(st.st_size, 0, off_t(64) << 20));
    if (hint > 65536) {
        entries.reserve(hint / 12);
        names.reserve(hint);
    }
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
            platform::DirEntry::Type type = d.type;
            if (type == platform::DirEntry::Type::unknown) {
                struct stat st;
                if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode) ? platform::DirEntry::Type::directory : platform::DirEntry::Type::other;
            }
            Entry e;
            // The offset of its name until all names are in: the buffer moves as it grows.
            e.host = reinterpret_cast<const char*>(uintptr_t(names.size()));
            e.hidden = name[0] == '.';
            e.kind = type == platform::DirEntry::Type::directory ? Kind::directory : Kind::file;
            names.insert(names.end(), name, name + std::strlen(name) + 1);
            entries.push_back(e);
        }
    }
    for (Entry& e : entries) e.host = names.data() + reinterpret_cast<uintptr_t>(e.host);
    name_entries(entries.data(), entries.size(), memory);
    // Search order: the ordinary entries first, then by the DOS name's bytes.
    unsigned compared = 0;   // sorting a vast folder takes a while: signals are noticed as it goes
    std::sort(entries.begin(), entries.end(), [&compared](const Entry& a, const Entry& b) {
        if ((++compared & 4095) == 0) notice_signals();
        if (a.hidden != b.hidden) return a.hidden < b.hidden;
        const uint64_t ha = big_endian(a.dos, 8), hb = big_endian(b.dos, 8);
        if (ha != hb) return ha < hb;
        return big_endian(a.dos + 8, 5) < big_endian(b.dos + 8, 5);
    });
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

std::shared_ptr<const Listing> list_directory(DirHandle& dir, struct stat* st, bool by_name, int drive,
                                              const std::string& rel) {
    if (!S_ISDIR(st->st_mode)) return nullptr;
    auto& c = cache();
    if (!by_name) {
        auto it = c.find(CacheKey{st->st_dev, st->st_ino, drive});
        if (it != c.end() && !it->second.racy && it->second.mtime.tv_sec == st->st_mtim.tv_sec &&
            it->second.mtime.tv_nsec == st->st_mtim.tv_nsec) {
            return it->second.listing;
        }
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    ino_t dot_ino = 0;
    std::shared_ptr<const Listing> listing = read_listing(dir, *st, &dot_ino, remembered_names(drive, rel));
    if (!listing) return nullptr;
    // The name may have been given to another directory in between.
    if (by_name && dot_ino != st->st_ino && (fstat(dir.fd, st) != 0 || !S_ISDIR(st->st_mode))) return nullptr;
    const int64_t age = ns_between(st->st_mtim, now);
    if (c.size() >= cache_limit) c.clear();
    c[CacheKey{st->st_dev, st->st_ino, drive}] = Cached{st->st_mtim, age < racy_window_ns, listing};
    return listing;
}

Direct find_directly(const DirHandle& dir, int drive, const std::string& rel, std::string_view dos,
                     std::string* host) {
    // Only a plain ASCII name can tell: the host name spelt as the DOS name
    // comes first in byte order of all the host names that fold to it, so
    // it has that name unless a remembered entry has it or it has another.
    if (!dir.listable || !valid_dos_name(dos) || fold_name(dos) != dos ||
        !std::all_of(dos.begin(), dos.end(), [](char c) { return uint8_t(c) < 0x80; })) {
        return Direct::unknown;
    }
    const DirNames* memory = remembered_names(drive, rel);
    if (const NameRecord* r = memory->by_dos(dos)) {
        *host = r->host;
        return Direct::reserved;   // when it is gone, its name stays taken
    }
    if (memory->by_host(dos)) return Direct::unknown;   // it has another name
    *host = std::string(dos);
    return Direct::named;
}

void clear_listing_cache() { cache().clear(); }

void reset_listings() {
    cache().clear();
    listings = 0;
}

int64_t change_window_ns() { return racy_window_ns; }

}  // namespace kernel

void testing::set_change_window(int64_t ns) { kernel::racy_window_ns = ns; }

long testing::listings_read() { return kernel::listings; }

}  // namespace machine::msdos
