// Directories of the emulated DOS: the listing of a host directory with its
// 8.3 names (one getdents pass, cached while the directory is unchanged),
// the resolution of DOS paths component by component without following
// symbolic links or leaving a drive, the directory search (4Eh / 4Fh), the
// current drive and directories (0Eh, 19h, 3Bh, 47h) and host_path.
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "machine/msdos/kernel.hpp"

namespace machine::msdos {

namespace kernel {

// The one machine's DOS state.
State& state() {
    static State s;
    return s;
}

bool drive_valid(int drive) {
    return drive >= 0 && drive < state().drive_count && state().drives[drive].mapped;
}

std::string join_dos(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out.push_back('\\');
        out += p;
    }
    return out;
}

std::string join_host(const std::string& root, const std::vector<std::string>& host_parts) {
    std::string out = root;
    for (const std::string& p : host_parts) {
        if (out.empty() || out.back() != '/') out.push_back('/');
        out += p;
    }
    return out;
}

// ---- listings ------------------------------------------------------------------------

namespace {

int compare_names(const char* a, const char* b) { return std::strcmp(a, b); }

// Binary search of one group of a listing (sorted by DOS name).
const Entry* find_in(const std::vector<Entry>& entries, size_t from, size_t to, std::string_view dos) {
    std::string key(dos);
    size_t lo = from, hi = to;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        int c = compare_names(entries[mid].dos, key.c_str());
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
constexpr int64_t default_racy_window_ns = 100000000;  // 0.1 s: beyond a file system timestamp's tick
int64_t racy_window_ns = default_racy_window_ns;

struct LinuxDirent {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Reads the names of an open directory in one getdents pass.
std::shared_ptr<Listing> read_listing(int fd) {
    if (lseek(fd, 0, SEEK_SET) != 0) return nullptr;
    auto listing = std::make_shared<Listing>();
    std::vector<Entry>& entries = listing->entries;
    entries.reserve(32);
    alignas(8) static char buf[65536];
    for (;;) {
        long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (n < 0) return nullptr;
        if (n == 0) break;
        for (long off = 0; off < n;) {
            auto* d = reinterpret_cast<LinuxDirent*>(buf + off);
            off += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            Entry e;
            e.host = name;
            e.hidden = name[0] == '.';
            unsigned char type = d->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
            }
            e.kind = type == DT_DIR ? Kind::directory : Kind::file;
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
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.hidden != b.hidden) return !a.hidden;
        return compare_names(a.dos, b.dos) < 0;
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

std::shared_ptr<const Listing> list_directory(int dir_fd, const struct stat* known) {
    struct stat st;
    if (known) {
        st = *known;
    } else if (fstat(dir_fd, &st) != 0) {
        return nullptr;
    }
    if (!S_ISDIR(st.st_mode)) return nullptr;
    CacheKey key{st.st_dev, st.st_ino};
    auto& c = cache();
    auto it = c.find(key);
    if (it != c.end() && !it->second.racy && it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
        it->second.mtime.tv_nsec == st.st_mtim.tv_nsec) {
        return it->second.listing;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::shared_ptr<const Listing> listing = read_listing(dir_fd);
    if (!listing) return nullptr;
    int64_t age = (int64_t(now.tv_sec) - st.st_mtim.tv_sec) * 1000000000 + (now.tv_nsec - st.st_mtim.tv_nsec);
    if (c.size() >= cache_limit) c.clear();
    c[key] = Cached{st.st_mtim, age < racy_window_ns, listing};
    return listing;
}

void clear_listing_cache() { cache().clear(); }

// ---- resolution ------------------------------------------------------------------------

const Listing* Level::list() {
    if (!listing) listing = list_directory(fd, &st);
    return listing.get();
}

DirHandle::~DirHandle() {
    if (fd >= 0) ::close(fd);
}

Chain::~Chain() { clear(); }

void Chain::clear() { levels.clear(); }

void Chain::pop() {
    if (levels.size() <= 1) return;
    levels.pop_back();
}

std::vector<std::string> Chain::dos_parts() const {
    std::vector<std::string> out;
    for (size_t i = 1; i < levels.size(); ++i) out.push_back(levels[i].dos);
    return out;
}

std::string Chain::host_path() const {
    std::vector<std::string> parts;
    for (size_t i = 1; i < levels.size(); ++i) parts.push_back(levels[i].host);
    return join_host(state().drives[drive].host, parts);
}

// The length of a subdirectory's full DOS path ("C:\" has no backslash to add).
int child_length(int parent_length, const char* dos) {
    return parent_length + (parent_length == 3 ? 0 : 1) + int(std::strlen(dos));
}

DosPath parse_path(const char* path) {
    DosPath out;
    const char* p = path ? path : "";
    if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') {
        out.drive = (p[0] & ~0x20) - 'A';
        p += 2;
    } else {
        out.drive = state().current_drive;
    }
    out.absolute = *p == '\\' || *p == '/';
    std::string part;
    for (; *p; ++p) {
        uint8_t c = uint8_t(*p);
        if (c == '\\' || c == '/') {
            if (!part.empty()) out.parts.push_back(fold_name(part));
            part.clear();
            out.trailing_separator = true;
            continue;
        }
        out.trailing_separator = false;
        part.push_back(char(c));
        if (is_lead(c) && p[1] != 0) part.push_back(*++p);
    }
    if (!part.empty()) out.parts.push_back(fold_name(part));
    return out;
}

namespace {

// The directories of the last search's path, root first, still open. A
// depth-first scan asks for a child of the directory it just searched, so
// all but the last directory are usually here already. Kept while searches
// run; a reused directory is one whose times show no change since it was
// opened (entries added, removed or renamed, its own mode or name changed).
std::vector<Level> reused;
int reused_drive = -1;

// Whether a change made now would still show in the directory's times.
bool times_settled(const struct stat& st) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    auto age = [&](const timespec& t) {
        return (int64_t(now.tv_sec) - t.tv_sec) * 1000000000 + (now.tv_nsec - t.tv_nsec);
    };
    return age(st.st_mtim) >= racy_window_ns && age(st.st_ctim) >= racy_window_ns;
}

bool same_times(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Whether the chain's levels are the first ones of the reused path.
bool on_reused_path(const Chain& chain) {
    size_t k = chain.levels.size();
    return chain.reuse && k > 0 && reused.size() >= k && reused_drive == chain.drive &&
           reused[k - 1].handle == chain.levels[k - 1].handle;
}

Level new_level(int fd, const struct stat& st) {
    Level level;
    level.fd = fd;
    level.handle = std::make_shared<DirHandle>(fd);
    level.st = st;
    level.settled = times_settled(st);
    return level;
}

}  // namespace

void drop_reused_dirs() {
    reused.clear();
    reused_drive = -1;
}

Status open_root(int drive, Chain* chain) {
    chain->clear();
    chain->levels.reserve(16);   // deep enough for most paths without growing
    chain->drive = drive;
    const char* host = state().drives[drive].host.c_str();
    // The root kept from the last search serves while its path still leads to
    // it unchanged (a drive gone, replaced or made unreadable shows in its
    // times or its inode); otherwise it is opened afresh.
    if (chain->reuse && reused_drive == drive && !reused.empty() && reused[0].settled) {
        struct stat now;
        if (stat(host, &now) == 0 && S_ISDIR(now.st_mode) && same_times(reused[0].st, now)) {
            chain->dev = now.st_dev;
            chain->levels.push_back(reused[0]);
            return Status::ok;
        }
    }
    int fd = ::open(host, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Status::disk_error;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        return Status::disk_error;
    }
    chain->dev = st.st_dev;
    chain->levels.push_back(new_level(fd, st));
    if (chain->reuse) {
        reused.assign(1, chain->levels.back());
        reused_drive = drive;
    }
    return Status::ok;
}

bool enter_dir(Chain* chain, const std::string& dos) {
    Level& top = chain->top();
    const Listing* listing = top.list();
    if (!listing) return false;
    const bool on_path = on_reused_path(*chain);
    const size_t depth = chain->levels.size();
    if (on_path && !reused[depth - 1].listing) reused[depth - 1].listing = top.listing;   // read once per directory
    // A real directory on the drive's file system whose path DOS can hold.
    const Entry* e = listing->find(dos);
    if (!e || e->kind != Kind::directory || child_length(top.path_length, e->dos) > max_path) return false;
    if (on_path && reused.size() > depth && reused[depth].settled && reused[depth].host == e->host) {
        struct stat now;
        if (fstat(reused[depth].fd, &now) == 0 && now.st_nlink > 0 && same_times(reused[depth].st, now)) {
            chain->levels.push_back(reused[depth]);
            return true;
        }
    }
    int fd = openat(top.fd, e->host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        // An unreadable directory can still be current; its search is empty.
        fd = openat(top.fd, e->host.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != chain->dev) {
        ::close(fd);
        return false;
    }
    Level level = new_level(fd, st);
    level.dos = e->dos;
    level.host = e->host;
    level.path_length = child_length(top.path_length, e->dos);
    chain->levels.push_back(std::move(level));
    if (on_path) {
        reused.resize(depth);
        reused.push_back(chain->levels.back());
    }
    return true;
}

namespace {

// Applies one path component: ".", ".." (the root stays the root) or a name.
bool apply(Chain* chain, const std::string& part) {
    if (part == ".") return true;
    if (part == "..") {
        chain->pop();
        return true;
    }
    return enter_dir(chain, part);
}

}  // namespace

Status walk(const DosPath& path, size_t part_count, Chain* chain) {
    Status s = open_root(path.drive, chain);
    if (s != Status::ok) return s;
    if (!path.absolute) {
        for (const std::string& part : state().drives[path.drive].current) {
            if (!enter_dir(chain, part)) return Status::failed;
        }
    }
    for (size_t i = 0; i < part_count && i < path.parts.size(); ++i) {
        if (!apply(chain, path.parts[i])) return Status::failed;
    }
    return Status::ok;
}

}  // namespace kernel

using namespace kernel;

// ---- search ---------------------------------------------------------------------------------

namespace {

testing::SearchHook search_hook = nullptr;

struct Search {
    uint32_t id = 0;       // 0: free
    uint64_t used = 0;     // for reuse of the least recently used slot
    int fd = -1;           // dir->fd
    std::shared_ptr<DirHandle> dir;
    struct stat dir_st {};  // the directory's stat as the search began
    bool dot_known = false; // "." may use dir_st: the walk read it just now
    std::shared_ptr<const Listing> listing;
    char pattern[11] = {};
    uint8_t attributes = 0;
    size_t position = 0;   // 0 and 1: "." and "..", then the entries
    int path_length = 3;
    dev_t dev = 0;
    uint8_t drive = 0;
};

constexpr int search_slots = 64;   // the scanner holds at most 32 at once
Search searches[search_slots];
uint32_t next_search_id = 1;
uint64_t search_clock = 0;

// Ends a search: its slot is free and its directory let go. With no search
// left, neither are the directories kept for the next one.
void free_search(Search& s) {
    s = Search{};
    for (const Search& other : searches) {
        if (other.id != 0) return;
    }
    drop_reused_dirs();
}

// A slot for a new search: a free one, else the one unused for longest.
Search& new_search() {
    Search* pick = &searches[0];
    for (Search& s : searches) {
        if (s.id == 0) {
            pick = &s;
            break;
        }
        if (s.used < pick->used) pick = &s;
    }
    *pick = Search{};
    pick->id = next_search_id++;
    if (next_search_id == 0) next_search_id = 1;
    return *pick;
}

// Local time of `t`. The zone's offset is looked up once per quarter hour
// of time: when it is the same at both ends of the quarter, no change of
// offset lies within, and the fields follow from the offset alone.
time_t cached_quarter = -1;
long cached_offset = 0;
bool cached = false;   // the offset holds for the whole of cached_quarter

void local_time(time_t t, struct tm* out) {
    constexpr time_t quarter = 900;
    time_t q = t >= 0 ? t / quarter : -1;
    if (q < 0) {
        localtime_r(&t, out);
        return;
    }
    if (!cached || q != cached_quarter) {
        time_t first = q * quarter, last = first + quarter - 1;
        struct tm a {}, b {};
        localtime_r(&first, &a);
        localtime_r(&last, &b);
        cached = a.tm_gmtoff == b.tm_gmtoff && a.tm_isdst == b.tm_isdst;
        cached_quarter = q;
        cached_offset = a.tm_gmtoff;
        if (!cached) {
            localtime_r(&t, out);
            return;
        }
    }
    // Days since 1970 to the civil date (the proleptic Gregorian calendar).
    int64_t local = int64_t(t) + cached_offset;
    int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    int64_t secs = local - days * 86400;
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2);
    out->tm_year = int(year - 1900);
    out->tm_mon = int(month - 1);
    out->tm_mday = int(day);
    out->tm_hour = int(secs / 3600);
    out->tm_min = int(secs / 60 % 60);
    out->tm_sec = int(secs % 60);
}

// DOS time and date words (0:00:00 1 Jan 1980 at the least).
void dos_time(time_t t, uint16_t* time_word, uint16_t* date_word) {
    struct tm tm {};
    local_time(t, &tm);
    int year = tm.tm_year + 1900;
    if (year < 1980) {
        *time_word = 0;
        *date_word = (1 << 5) | 1;
        return;
    }
    if (year > 2107) {
        *time_word = uint16_t((23 << 11) | (59 << 5) | 29);
        *date_word = uint16_t((127 << 9) | (12 << 5) | 31);
        return;
    }
    *time_word = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    *date_word = uint16_t(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// The search record of one entry; the reserved bytes name the search.
void fill_record(SearchRecord* record, const Search& s, int slot, const char* name, uint8_t attribute,
                 const struct stat& st) {
    std::memset(record, 0, sizeof *record);
    record->reserved[0] = uint8_t(s.drive + 1);
    record->reserved[1] = uint8_t(slot);
    std::memcpy(record->reserved + 2, &s.id, sizeof s.id);
    record->attribute = attribute;
    dos_time(st.st_mtim.tv_sec, &record->time, &record->date);
    record->size = S_ISDIR(st.st_mode) ? 0 : uint32_t(std::min<off_t>(st.st_size, 0xFFFFFFFF));
    std::strncpy(record->name, name, 12);
}

// An entry is returned when its hidden, system and directory bits are all in the mask.
bool admitted(uint8_t attribute, uint8_t mask) {
    return (attribute & (attr_hidden | attr_system | attr_directory) & ~mask) == 0;
}

// Moves the search to its next matching entry and fills the record; false at the end.
bool advance(Search& s, int slot, SearchRecord* record) {
    // A directory that goes away takes its entries with it, so its search ends.
    s.used = ++search_clock;
    static const std::vector<Entry> none;
    const std::vector<Entry>& entries = s.listing ? s.listing->entries : none;
    while (s.position < 2 + entries.size()) {
        size_t pos = s.position++;
        if (pos < 2) {
            static const char dot_fcb[2][11] = {{'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '},
                                                {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}};
            struct stat dir;
            if (!fcb_match(s.pattern, dot_fcb[pos])) continue;
            if (pos == 0 && s.dot_known) {
                dir = s.dir_st;
            } else if (fstat(s.fd, &dir) != 0) {
                continue;
            }
            if (dir.st_nlink == 0) return false;   // the directory went away
            fill_record(record, s, slot, pos == 0 ? "." : "..", attr_directory, dir);
            return true;
        }
        const Entry& e = entries[pos - 2];
        uint8_t guess = (e.kind == Kind::directory ? attr_directory : 0) | (e.hidden ? attr_hidden : 0);
        if (!admitted(guess, s.attributes) || !fcb_match(s.pattern, e.fcb)) continue;
        if (e.kind == Kind::directory && child_length(s.path_length, e.dos) > max_path) continue;
        struct stat st;
        if (fstatat(s.fd, e.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;   // gone meanwhile
        if (st.st_dev != s.dev) continue;   // a mount point of another file system
        uint8_t attribute = (S_ISDIR(st.st_mode) ? attr_directory : 0) | (e.hidden ? attr_hidden : 0) |
                            ((st.st_mode & S_IWUSR) ? 0 : attr_read_only);
        if (!admitted(attribute, s.attributes)) continue;
        if ((attribute & attr_directory) && e.kind != Kind::directory) continue;   // changed meanwhile
        fill_record(record, s, slot, e.dos, attribute, st);
        return true;
    }
    return false;
}

}  // namespace

namespace kernel {
void reset_searches() {
    for (Search& s : searches) free_search(s);
    drop_reused_dirs();
    clear_listing_cache();
    racy_window_ns = default_racy_window_ns;
    cached = false;   // the zone may have changed
}
}  // namespace kernel

void testing::set_change_window(int64_t ns) { racy_window_ns = ns; }

int find_first(const char* pattern, uint16_t attributes, SearchRecord* record) {
    if (search_hook) return search_hook(pattern, attributes, record, true);
    DosPath path = parse_path(pattern);
    if (!drive_valid(path.drive) || path.parts.empty() || path.trailing_separator) return -1;
    if (attributes == attr_volume) return -1;   // no volume labels
    Chain chain;
    chain.reuse = true;
    Status s = with_retry(path.drive, [&] { return walk(path, path.parts.size() - 1, &chain); });
    if (s != Status::ok) {
        chain.clear();
        if (std::none_of(std::begin(searches), std::end(searches), [](const Search& o) { return o.id != 0; }))
            drop_reused_dirs();
        return -1;
    }

    Search& search = new_search();
    int slot = int(&search - searches);
    Level& top = chain.top();
    search.listing = top.list() ? top.listing : nullptr;   // nullptr: unreadable, so empty
    if (on_reused_path(chain) && !reused[chain.levels.size() - 1].listing)
        reused[chain.levels.size() - 1].listing = top.listing;
    search.fd = top.fd;
    search.dir = top.handle;
    search.dir_st = top.st;
    search.dot_known = true;
    to_fcb(path.parts.back(), search.pattern);
    search.attributes = uint8_t(attributes);
    bool dots = search.listing && chain.levels.size() > 1 && (attributes & attr_directory);
    search.position = dots ? 0 : 2;
    search.path_length = top.path_length;
    search.dev = chain.dev;
    search.drive = uint8_t(path.drive);
    if (advance(search, slot, record)) return 0;
    free_search(search);
    return -1;
}

int find_next(SearchRecord* record) {
    if (search_hook) return search_hook(nullptr, 0, record, false);
    int slot = record->reserved[1];
    uint32_t id;
    std::memcpy(&id, record->reserved + 2, sizeof id);
    if (slot >= search_slots || id == 0 || searches[slot].id != id) return -1;
    Search& search = searches[slot];
    if (advance(search, slot, record)) return 0;
    free_search(search);
    return -1;
}

void testing::set_search_hook(SearchHook hook) { search_hook = hook; }

// ---- drives and current directories --------------------------------------------------------

uint8_t get_current_drive() { return uint8_t(state().current_drive); }

uint16_t select_drive(uint8_t drive) {
    if (drive_valid(drive)) state().current_drive = drive;
    return uint16_t(state().drive_count);
}

int get_current_dir(uint8_t drive, char* out64) {
    int d = drive == 0 ? state().current_drive : drive - 1;
    if (!drive_valid(d)) return -1;
    Chain chain;
    if (with_retry(d, [&] { return open_root(d, &chain); }) != Status::ok) return -1;
    std::string dir = join_dos(state().drives[d].current);
    std::snprintf(out64, 64, "%s", dir.c_str());
    return 0;
}

int change_dir(const char* path) {
    DosPath p = parse_path(path);
    if (!drive_valid(p.drive) || (p.parts.empty() && !p.absolute)) return -1;
    Chain chain;
    if (with_retry(p.drive, [&] { return walk(p, p.parts.size(), &chain); }) != Status::ok) return -1;
    state().drives[p.drive].current = chain.dos_parts();
    return 0;
}

const char* host_path(const char* dos_path, char* out, size_t size) {
    DosPath p = parse_path(dos_path);
    if (!drive_valid(p.drive) || size == 0) return nullptr;
    Chain chain;
    size_t dirs = p.parts.empty() ? 0 : p.parts.size() - 1;
    if (walk(p, dirs, &chain) != Status::ok) return nullptr;
    std::string result;
    if (p.parts.empty()) {
        result = chain.host_path();
    } else {
        const std::string& last = p.parts.back();
        if (last == "." || last == "..") {
            apply(&chain, last);
            result = chain.host_path();
        } else {
            const Listing* listing = chain.top().list();
            const Entry* e = listing ? listing->find(last) : nullptr;
            if (!e) return nullptr;
            std::string dir = chain.host_path();
            result = dir + (dir.back() == '/' ? "" : "/") + e->host;
        }
    }
    if (result.size() + 1 > size) return nullptr;
    std::memcpy(out, result.c_str(), result.size() + 1);
    return out;
}

}  // namespace machine::msdos
