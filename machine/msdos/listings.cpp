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
struct Cached {
    CacheKey key{};
    timespec mtime{};
    bool racy = true;   // changed too recently for the timestamp to tell a later change
    std::shared_ptr<const Listing> listing;
};
constexpr size_t cache_limit = 4;              // directories kept (a search holds its own)
// The directories kept, in a few slots, all let go when they are full.
struct Cache {
    Cached slots[cache_limit];
    size_t count = 0;
    Cached* find(const CacheKey& key) {
        for (size_t i = 0; i < count; ++i) {
            if (slots[i].key == key) return &slots[i];
        }
        return nullptr;
    }
    void clear() {
        for (size_t i = 0; i < count; ++i) slots[i] = Cached{};
        count = 0;
    }
    void put(Cached c) {
        if (Cached* there = find(c.key)) {
            *there = std::move(c);
            return;
        }
        if (count >= cache_limit) clear();
        slots[count++] = std::move(c);
    }
};
Cache& cache() {
    static Cache c;
    return c;
}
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

// An entry's place in search order, worked out once: 105 bits, the hidden
// flag above the name's first eight bytes above its last five (of which
// the thirteenth is always its terminating zero), compared as `high` then
// `low`.
struct SortKey {
    uint64_t high, low;
    uint32_t index;   // the entry's place before
    bool operator<(const SortKey& o) const { return high != o.high ? high < o.high : low < o.low; }
};

SortKey sort_key(const Entry& e, uint32_t index) {
    const uint64_t first = big_endian(e.dos, 8), rest = big_endian(e.dos + 8, 5) >> 24;
    return SortKey{(uint64_t(e.hidden) << 40) | (first >> 24), (first << 40) | rest, index};
}

// A listing of more entries than this many bytes of sort keys hold is
// sorted without them (see name_and_sort).
constexpr size_t kept_scratch_bytes = 64 << 10;

}  // namespace

std::shared_ptr<Listing> read_names(DirHandle& dir, off_t size, ino_t* dot_ino, bool signals) {
    const int fd = dir.fd;
    if (dir.read && lseek(fd, 0, SEEK_SET) != 0) return nullptr;
    dir.read = true;
    *dot_ino = 0;
    auto listing = std::make_shared<Listing>();
    std::vector<Entry>& entries = listing->entries;
    std::vector<char>& names = listing->names;
    const size_t hint = size_t(std::clamp<off_t>(size, 0, off_t(64) << 20));
    if (hint > 65536) {
        entries.reserve(hint / 12);
        names.reserve(hint);
    }
    // The main flow's buffer is large, for vast folders; a read-ahead
    // thread's is one page of its stack (a folder of the usual size is
    // read in one call), so that each thread's stack stays a few pages.
    alignas(8) static char main_buf[platform::entry_batch_bytes];
    alignas(8) char thread_buf[4096];
    char* const buf = signals ? main_buf : thread_buf;
    const size_t buf_size = signals ? sizeof main_buf : sizeof thread_buf;
    for (;;) {
        if (signals) notice_signals();
        long n = platform::read_entries(fd, buf, buf_size);
        if (n < 0) return nullptr;
        if (n == 0) break;
        // Room for the whole batch at once, by doubling: a listing's blocks
        // come in few sizes, so that the blocks one thread frees fit what
        // another reads next, and a small folder takes one block of each kind.
        size_t batch_entries = 0, batch_bytes = 0;
        for (long off = 0; off < n; ++batch_entries) batch_bytes += std::strlen(platform::entry_at(buf, &off).name) + 1;
        if (entries.size() + batch_entries > entries.capacity())
            entries.reserve(std::bit_ceil(entries.size() + batch_entries));
        if (names.size() + batch_bytes > names.capacity()) names.reserve(std::bit_ceil(names.size() + batch_bytes));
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
            e.host = reinterpret_cast<const char*>(uintptr_t(names.size()));
            e.hidden = name[0] == '.';
            e.kind = type == platform::DirEntry::Type::directory ? Kind::directory : Kind::file;
            const size_t length = std::strlen(name) + 1;
            names.insert(names.end(), name, name + length);
            entries.push_back(e);
        }
    }
    for (Entry& e : entries) e.host = names.data() + reinterpret_cast<uintptr_t>(e.host);
    return listing;
}

void name_and_sort(Listing* listing, DirNames* memory, std::vector<uint32_t>* order) {
    std::vector<Entry>& entries = listing->entries;
    name_entries(entries.data(), entries.size(), memory);
    unsigned compared = 0;   // sorting a vast folder takes a while: signals are noticed as it goes
    if (entries.size() > kept_scratch_bytes / sizeof(SortKey)) {
        // A vast folder: sorted where it stands, each key worked out as it
        // is compared, so that no second array of its size is made.
        auto before = [&compared](const Entry& a, const Entry& b) {
            if ((++compared & 4095) == 0) notice_signals();
            return sort_key(a, 0) < sort_key(b, 0);
        };
        if (order) {
            order->resize(entries.size());
            for (size_t i = 0; i < order->size(); ++i) (*order)[i] = uint32_t(i);
            std::sort(order->begin(), order->end(),
                      [&](uint32_t a, uint32_t b) { return before(entries[a], entries[b]); });
            std::vector<Entry> sorted;
            sorted.reserve(entries.capacity());   // the same size of block as before
            sorted.resize(entries.size());
            for (size_t i = 0; i < order->size(); ++i) sorted[i] = entries[(*order)[i]];
            entries.swap(sorted);
        } else {
            std::sort(entries.begin(), entries.end(), before);
        }
        listing->hidden_start = size_t(
            std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.hidden; }) - entries.begin());
        return;
    }
    // A folder of the usual size: the keys are worked out once, in a block
    // the thread keeps.
    std::vector<SortKey>& keys = thread_scratch<std::vector<SortKey>>();
    keys.resize(entries.size());
    bool sorted = true;
    for (size_t i = 0; i < entries.size(); ++i) {
        keys[i] = sort_key(entries[i], uint32_t(i));
        sorted = sorted && (i == 0 || keys[i - 1] < keys[i]);
    }
    // Already in order (a listing named and sorted before, as a read-ahead
    // thread leaves it): nothing moves.
    if (!sorted) std::sort(keys.begin(), keys.end());
    if (order) {
        order->resize(entries.size());
        for (size_t i = 0; i < keys.size(); ++i) (*order)[i] = keys[i].index;
    }
    if (!sorted) {
        // The entries moved into their places in place, cycle by cycle:
        // place i takes the entry from keys[i].index, marked done once moved.
        constexpr uint32_t done = 0x80000000u;
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].index & done) continue;
            const Entry first = entries[i];
            size_t at = i;
            for (;;) {
                const uint32_t from = keys[at].index;
                keys[at].index |= done;
                if (from == i) break;
                entries[at] = entries[from];
                at = from;
            }
            entries[at] = first;
        }
    }
    listing->hidden_start = size_t(
        std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.hidden; }) - entries.begin());
}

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

namespace {

// Whether a listing named at first sight holds no name the drive's table
// would write down: no directory and no numbered name (a name two
// spellings contend for leaves one of them numbered).
bool first_sight_holds(const Listing& listing) {
    for (const Entry& e : listing.entries) {
        if (e.kind == Kind::directory) return false;
        if (std::memchr(e.dos, '~', strnlen(e.dos, sizeof e.dos)) != nullptr) return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<const Listing> list_directory(DirHandle& dir, struct stat* st, bool by_name, int drive,
                                              const std::string& rel, NamesRead* early, std::vector<uint32_t>* order) {
    if (!S_ISDIR(st->st_mode)) return nullptr;
    auto& c = cache();
    if (!by_name && !early) {
        const Cached* it = c.find(CacheKey{st->st_dev, st->st_ino, drive});
        if (it && !it->racy && it->mtime.tv_sec == st->st_mtim.tv_sec && it->mtime.tv_nsec == st->st_mtim.tv_nsec) {
            return it->listing;
        }
    }
    timespec now{};
    ino_t dot_ino = 0;
    std::shared_ptr<Listing> read;
    if (early) {
        now = early->read_at;
        dot_ino = early->dot_ino;
        read = std::move(early->listing);
    } else {
        clock_gettime(CLOCK_REALTIME, &now);
        read = read_names(dir, st->st_size, &dot_ino, true);
    }
    if (!read) return nullptr;
    ++listings;
    DirNames* memory = remembered_names(drive, rel);
    if (early && memory->records.empty() && first_sight_holds(*read)) {
        // Named and sorted by the read-ahead as the first sight names it:
        // with nothing remembered here and nothing to write down (no
        // directory, no numbered name, so no two spellings contending),
        // naming it again gives the same names in the same order.
        if (order) {
            order->resize(read->entries.size());
            for (size_t i = 0; i < order->size(); ++i) (*order)[i] = uint32_t(i);
        }
    } else {
        name_and_sort(read.get(), memory, order);
    }
    std::shared_ptr<const Listing> listing = std::move(read);
    // The name may have been given to another directory in between.
    if (by_name && dot_ino != st->st_ino && (fstat(dir.fd, st) != 0 || !S_ISDIR(st->st_mode))) return nullptr;
    const int64_t age = ns_between(st->st_mtim, now);
    c.put(Cached{CacheKey{st->st_dev, st->st_ino, drive}, st->st_mtim, age < racy_window_ns, listing});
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
    return remembered_direct(drive, rel, dos, host);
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
