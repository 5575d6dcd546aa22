// The DOS names kept across runs. A host entry keeps the 8.3 name it was
// given, whatever is later added to its directory or removed from it,
// because the names that hang on the entries beside them are written down:
// every numbered name (BASE~N), every name that a case-variant spelling of
// the same host name contests, and every directory's name (a saved tree
// names directories). An entry gone keeps its record, so its name stays
// taken. One table per drive root, in a file of the user's state folder
// (`state_dir`/names/<hash of the root>), never in the drive's folders:
//
//   "zolt-dos-names 1\n" ROOT \0
//   then per directory: 'D' REL \0, and per name: 'N' HOST \0 DOS \0 GONE \0
//   then 'Z', 16 hex digits of the FNV-1a hash of all before it, "\n"
//
// The file is read on the drive's first listing, and written whole, under
// a lock, merged with what other runs wrote meanwhile, and renamed into
// place, so that no run ever sees half of it. A file that cannot be read as
// such is set aside (".damaged") and a new one started; a folder that
// cannot be written keeps the names for this run only. Either is told at
// the end. At most `max_records` names per drive, and `max_bytes` in its
// file: the oldest of the entries gone make room first; at most
// `max_tables` drive folders, the one written longest ago going first.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <unordered_set>

#include "machine/msdos/kernel.hpp"
#include "machine/platform/platform.hpp"

namespace machine::msdos::kernel {

namespace {

constexpr size_t default_max_records = 65536;  // per drive root
constexpr size_t default_max_bytes = 16 << 20;  // of its file, at the most
size_t max_records = default_max_records;
size_t max_bytes = default_max_bytes;
constexpr off_t max_file_bytes = off_t(default_max_bytes) + 8192;   // a larger file is not a table of ours
constexpr size_t max_tables = 256;   // drive folders kept; the ones written longest ago go first

// What a name takes in the file at the most (its time in up to 19 digits),
// and what a directory takes.
size_t record_bytes(std::string_view host) { return host.size() + 36; }
size_t group_bytes(std::string_view rel) { return rel.size() + 2; }
constexpr char magic[] = "zolt-dos-names 1\n";

}  // namespace

struct NameTable {
    std::string root;      // the drive's host directory, links resolved
    std::string file;      // its table; empty: kept for this run only
    bool loaded = false;
    // The file read and checked whole (its root and checksum) but not yet
    // taken apart: `pending` holds it until a directory's names are asked
    // for (a file opened by its name only looks its name up in it).
    bool peeked = false;
    std::string pending;
    size_t pending_at = 0, pending_end = 0;   // where its names start and end
    bool changed = false;  // differs from the file
    bool failed = false;   // the file could not be read or written: not tried again
    size_t count = 0;      // names in all directories
    size_t bytes = 0;      // what they take in the file, at the most
    struct stat disk {};   // the file as last read or written (st_ino 0: none)
    std::map<std::string, DirNames, std::less<>> dirs;
    // What remembered_names hands out for a directory with no names yet;
    // becomes a directory of `dirs` when names are kept in it.
    DirNames scratch;
    std::string scratch_rel;
};

std::string notices;               // for the end (the testing hooks read it too)
long tables_parsed = 0;            // since the start (the testing hooks read it)

namespace {

std::string names_dir;             // `state_dir`/names, empty: none
std::deque<NameTable> tables;      // one per drive root (stable addresses)
NameTable* drive_tables[26] = {};

// Whether a name taking `more` bytes in its file is past the table's limits.
bool no_room(const NameTable& t, size_t more) { return t.count >= max_records || t.bytes + more > max_bytes; }

int64_t now_seconds() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return std::max<int64_t>(1, t.tv_sec);
}

uint64_t fnv64(const char* p, size_t n) {
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ uint8_t(p[i])) * 1099511628211ull;
    return h;
}

void notice(const std::string& what) {
    const std::string line = (state().program.empty() ? "zolt" : state().program) + ": " + what + "\n";
    if (notices.find(line) == std::string::npos) notices += line;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Makes `path` and its missing parents, private to the user.
bool make_dirs(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !make_dirs(path.substr(0, slash))) return false;
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Whether `rel` is a path below a root: components joined by '/', none
// empty, "." or "..".
bool valid_rel(std::string_view rel) {
    if (rel.empty()) return true;
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(rel.find('/', start), rel.size());
        const std::string_view part = rel.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == rel.size()) return true;
        start = end + 1;
    }
}

bool valid_host(std::string_view host) {
    return !host.empty() && host != "." && host != ".." && host.find('/') == std::string_view::npos;
}

bool by_host_order(const NameRecord& a, const NameRecord& b) { return a.host < b.host; }

// The next field of a table's bytes at `*pos`, up to its terminating zero,
// which comes before `end`.
bool next_field(std::string_view bytes, size_t* pos, size_t end, std::string_view* out) {
    const size_t stop = bytes.find('\0', *pos);
    if (stop == std::string_view::npos || stop > end) return false;
    *out = bytes.substr(*pos, stop - *pos);
    *pos = stop + 1;
    return true;
}

// Where the names of a table's bytes start, or 0 when they are not a whole
// table (its header, its root `root` and its checksum; `foreign`: a whole
// table of another root). `*end`: where they end.
size_t check(std::string_view bytes, const std::string& root, bool* foreign, size_t* end) {
    *foreign = false;
    const size_t header = sizeof magic - 1;
    if (bytes.size() < header + 19 || bytes.compare(0, header, magic) != 0) return 0;
    const size_t z = bytes.size() - 18;
    if (bytes[z] != 'Z' || bytes.back() != '\n') return 0;
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(fnv64(bytes.data(), z)));
    if (bytes.compare(z + 1, 16, sum) != 0) return 0;
    size_t pos = header;
    std::string_view text;
    if (!next_field(bytes, &pos, z, &text)) return 0;
    if (text != root) {
        *foreign = true;
        return 0;
    }
    *end = z;
    return pos;
}

// The directories of a checked table's bytes, its names from `pos` to `z`
// (as check found them); false when they are not a whole table.
bool parse_names(std::string_view bytes, size_t pos, size_t z, NameTable* t) {
    auto field = [&](std::string_view* out) { return next_field(bytes, &pos, z, out); };
    std::string_view text;
    // How many names each directory has, so that each takes one block of
    // its own size, made once.
    const size_t names_at = pos;
    std::vector<uint32_t> sizes;
    while (pos < z) {
        const char kind = bytes[pos++];
        if (kind == 'D')
            sizes.push_back(0);
        else if (kind == 'N' && !sizes.empty())
            ++sizes.back();
        else
            return false;
        for (int i = kind == 'D' ? 1 : 3; i > 0; --i) {
            if (!field(&text)) return false;
        }
    }
    pos = names_at;
    DirNames* dir = nullptr;
    size_t group = 0;
    while (pos < z) {
        const char kind = bytes[pos++];
        if (kind == 'D') {
            if (!field(&text) || !valid_rel(text)) return false;
            auto [it, made] = t->dirs.try_emplace(std::string(text));
            if (!made) return false;
            dir = &it->second;
            dir->table = t;
            dir->rel = it->first;
            dir->records.reserve(sizes[group++]);
            t->bytes += group_bytes(text);
        } else if (kind == 'N' && dir) {
            std::string_view host, dos, gone;
            if (!field(&host) || !field(&dos) || !field(&gone)) return false;
            if (!valid_host(host) || dos.size() > 12 || !valid_dos_name(dos) || fold_name(dos) != dos) return false;
            if (gone.empty() || gone.size() > 18 || gone.find_first_not_of("0123456789") != std::string_view::npos) {
                return false;
            }
            NameRecord r;
            r.host = std::string(host);
            std::memcpy(r.dos, dos.data(), dos.size());
            for (const char digit : gone) r.gone_since = r.gone_since * 10 + (digit - '0');   // at most 18 digits
            t->bytes += record_bytes(r.host);
            dir->records.push_back(std::move(r));
            ++t->count;
        } else {
            return false;
        }
    }
    // One record per host name and per 8.3 name in a directory. The table
    // is written in host order, so that it is only sorted when it was not;
    // the 8.3 names are compared as two words each, and most often come in
    // their order too.
    std::vector<std::pair<uint64_t, uint64_t>> names;
    for (auto& [rel, d] : t->dirs) {
        if (!std::is_sorted(d.records.begin(), d.records.end(), by_host_order))
            std::sort(d.records.begin(), d.records.end(), by_host_order);
        for (size_t i = 1; i < d.records.size(); ++i) {
            if (d.records[i].host == d.records[i - 1].host) return false;
        }
        names.clear();
        names.reserve(d.records.size());
        for (const NameRecord& r : d.records) {
            char padded[16] = {};
            std::memcpy(padded, r.dos, sizeof r.dos);
            std::pair<uint64_t, uint64_t> key;
            std::memcpy(&key.first, padded, 8);
            std::memcpy(&key.second, padded + 8, 8);
            names.push_back(key);
        }
        if (!std::is_sorted(names.begin(), names.end())) std::sort(names.begin(), names.end());
        if (std::adjacent_find(names.begin(), names.end()) != names.end()) return false;
    }
    return t->count <= max_records && t->bytes <= max_bytes;
}

enum class Read : uint8_t { ok, missing, damaged, foreign, unreadable };

// The bytes of the table file `file` (`st`: the file as read).
Read read_bytes(const std::string& file, std::string* bytes, struct stat* st) {
    switch (platform::read_whole_file(file.c_str(), O_NOFOLLOW, size_t(max_file_bytes), bytes, st)) {
        case platform::WholeFile::read: return Read::ok;
        case platform::WholeFile::not_opened:
            return errno == ENOENT ? Read::missing : errno == ELOOP ? Read::damaged : Read::unreadable;
        case platform::WholeFile::not_regular_or_too_large: return Read::damaged;
        case platform::WholeFile::not_read: break;
    }
    return Read::unreadable;
}

// Takes the names of a checked table's bytes (from `at` to `end`, as check
// found them) into `t` (emptied first).
Read parse_into(std::string_view bytes, size_t at, size_t end, NameTable* t) {
    t->dirs.clear();
    t->count = t->bytes = 0;
    ++tables_parsed;
    if (parse_names(bytes, at, end, t)) return Read::ok;
    t->dirs.clear();
    t->count = t->bytes = 0;
    return Read::damaged;
}

// Reads the table file `file` of `root` into `t` (emptied first).
Read read_file(const std::string& file, const std::string& root, NameTable* t, struct stat* st) {
    t->dirs.clear();
    t->count = t->bytes = 0;
    std::string bytes;
    const Read r = read_bytes(file, &bytes, st);
    if (r != Read::ok) return r;
    bool foreign = false;
    size_t end = 0;
    const size_t at = check(bytes, root, &foreign, &end);
    if (at == 0) return foreign ? Read::foreign : Read::damaged;
    return parse_into(bytes, at, end, t);
}

void load(NameTable* t) {
    t->loaded = true;
    if (t->file.empty()) return;
    Read read;
    if (t->peeked) {   // read and checked already
        read = parse_into(t->pending, t->pending_at, t->pending_end, t);
        t->peeked = false;
        std::string().swap(t->pending);
    } else {
        read = read_file(t->file, t->root, t, &t->disk);
    }
    switch (read) {
        case Read::ok:
        case Read::missing:
            return;
        case Read::foreign:   // another root's table under the same hash: this one is not kept
            t->file.clear();
            return;
        case Read::damaged: {
            const std::string aside = t->file + ".damaged";
            if (rename(t->file.c_str(), aside.c_str()) == 0) {
                notice(t->file + " was damaged; set aside as " + aside +
                       ", so DOS names may differ from earlier runs");
            } else {
                notice(t->file + " is damaged and cannot be set aside (" + platform::error_text(errno) +
                       "); DOS names are kept for this run only");
                t->failed = true;
            }
            t->disk = {};
            return;
        }
        case Read::unreadable:
            notice(t->file + " cannot be read (" + platform::error_text(errno) + "); DOS names are kept for this run only");
            t->failed = true;
            return;
    }
}

NameTable* table_of(int drive) {
    NameTable*& slot = drive_tables[drive];
    if (slot) return slot;
    const std::string& host = state().drives[drive].host;
    char buf[PATH_MAX];
    const std::string root = realpath(host.c_str(), buf) ? std::string(buf) : host;
    for (NameTable& t : tables) {
        if (t.root == root) return slot = &t;
    }
    NameTable& t = tables.emplace_back();
    t.root = root;
    t.scratch.table = &t;
    if (!names_dir.empty()) {
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx",
                      static_cast<unsigned long long>(fnv64(root.data(), root.size())));
        t.file = names_dir + "/" + hash;
    }
    return slot = &t;
}

// Makes room by forgetting the oldest entries gone, down to three quarters
// of the limit; false when there is none to forget.
bool make_room(NameTable* t) {
    std::vector<std::pair<int64_t, NameRecord*>> gone;
    for (auto& [rel, d] : t->dirs) {
        for (NameRecord& r : d.records) {
            if (r.gone_since != 0) gone.emplace_back(r.gone_since, &r);
        }
    }
    if (gone.empty()) return false;
    std::sort(gone.begin(), gone.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const size_t count_target = max_records - max_records / 4, bytes_target = max_bytes - max_bytes / 4;
    for (size_t i = 0; i < gone.size() && (t->count > count_target || t->bytes > bytes_target); ++i) {
        --t->count;
        t->bytes -= record_bytes(gone[i].second->host);
        gone[i].second->host.clear();
    }
    for (auto& [rel, d] : t->dirs) std::erase_if(d.records, [](const NameRecord& r) { return r.host.empty(); });
    t->changed = true;
    return true;
}

// Adds what this run changed in `ours` to the table `disk` read afresh:
// what the other run wrote first stays as it is.
void merge(NameTable* disk, const NameTable& ours) {
    for (const auto& [rel, d] : ours.dirs) {
        auto it = disk->dirs.find(rel);
        std::unordered_set<std::string_view> names;   // the 8.3 names taken in the directory on the disk
        if (it != disk->dirs.end()) {
            for (const NameRecord& r : it->second.records) names.insert(r.dos);
        }
        std::vector<NameRecord> added;
        for (const NameRecord& r : d.records) {
            if (!r.dirty) continue;
            if (it != disk->dirs.end()) {
                std::vector<NameRecord>& there = it->second.records;
                auto at = std::lower_bound(there.begin(), there.end(), r, by_host_order);
                if (at != there.end() && at->host == r.host) {
                    if (std::strcmp(at->dos, r.dos) == 0) at->gone_since = r.gone_since;
                    continue;
                }
            }
            const size_t more = record_bytes(r.host) + (it == disk->dirs.end() && added.empty() ? group_bytes(rel) : 0);
            if (names.count(r.dos) || no_room(*disk, more)) continue;
            names.insert(r.dos);   // points into `d`, which outlives the loop
            added.push_back(r);
            ++disk->count;
            disk->bytes += more;
        }
        if (added.empty()) continue;
        if (it == disk->dirs.end()) {
            it = disk->dirs.try_emplace(rel).first;
            it->second.table = disk;
            it->second.rel = it->first;
        }
        std::vector<NameRecord>& there = it->second.records;
        there.insert(there.end(), added.begin(), added.end());
        std::sort(there.begin(), there.end(), by_host_order);
    }
}

// The bytes of a table file.
std::string serialize(const NameTable& t) {
    std::string out(magic);
    out.append(t.root).push_back('\0');
    for (const auto& [rel, d] : t.dirs) {
        if (d.records.empty()) continue;
        out.push_back('D');
        out.append(rel).push_back('\0');
        for (const NameRecord& r : d.records) {
            out.push_back('N');
            out.append(r.host).push_back('\0');
            out.append(r.dos).push_back('\0');
            out.append(std::to_string(r.gone_since)).push_back('\0');
        }
    }
    char sum[20];
    std::snprintf(sum, sizeof sum, "Z%016llx\n", static_cast<unsigned long long>(fnv64(out.data(), out.size())));
    return out + sum;
}

// Makes room for one more table in the folder: while it would hold more
// than `max_tables`, the table written longest ago goes (with its lock).
void make_room_for_table(const std::string& keep) {
    DIR* d = opendir(names_dir.c_str());
    if (!d) return;
    std::vector<std::pair<int64_t, std::string>> files;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() != 16 || name.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
        const std::string path = names_dir + "/" + name;
        struct stat st;
        if (path != keep && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            files.emplace_back(int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, path);
        }
    }
    closedir(d);
    if (files.size() < max_tables) return;
    std::sort(files.begin(), files.end());
    for (size_t i = 0; i + max_tables <= files.size(); ++i) {
        unlink(files[i].second.c_str());
        unlink((files[i].second + ".lock").c_str());
    }
}

// Moves the table of `from` into `to`, keeping `to`'s place and identity.
void take_over(NameTable* to, NameTable&& from) {
    to->dirs = std::move(from.dirs);
    to->count = from.count;
    to->bytes = from.bytes;
    for (auto& [rel, d] : to->dirs) {
        d.table = to;
        d.rel = rel;
    }
}

void save(NameTable* t, bool durable) {
    if (!make_dirs(names_dir)) {
        notice(names_dir + " cannot be made (" + platform::error_text(errno) + "); DOS names are kept for this run only");
        t->failed = true;
        return;
    }
    const std::string lock_path = t->file + ".lock";
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) {
        notice(lock_path + " cannot be opened (" + platform::error_text(errno) + "); DOS names are kept for this run only");
        t->failed = true;
        return;
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    while (fcntl(lock, F_SETLKW, &whole) != 0) {
        if (errno != EINTR) break;   // without the lock it is still replaced whole
        notice_signals();
    }
    // Another run wrote since: its names first, then ours.
    struct stat now {};
    const bool exists = stat(t->file.c_str(), &now) == 0;
    if (exists != (t->disk.st_ino != 0) || (exists && !same_file(now, t->disk))) {
        NameTable disk;
        struct stat read_st;
        if (read_file(t->file, t->root, &disk, &read_st) == Read::ok) {
            merge(&disk, *t);
            take_over(t, std::move(disk));
            clear_listing_cache();
        }
    }
    // Written unnamed where the file system can, so that a run killed
    // meanwhile leaves nothing behind; named beside the table only once whole.
    if (!exists) make_room_for_table(t->file);
    const std::string bytes = serialize(*t);
    const std::string temp = t->file + "." + std::to_string(getpid()) + ".tmp";
    const std::string temp_name = temp.substr(names_dir.size() + 1);
    const int dir = ::open(names_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool named = false;
    int fd = dir >= 0 ? platform::open_unnamed_file(dir, 0600) : -1;
    if (fd < 0) {
        unlink(temp.c_str());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        named = fd >= 0;
    }
    bool ok = fd >= 0 && write_all(fd, bytes.data(), bytes.size()) && (!durable || fsync(fd) == 0);
    int saved = errno;
    if (ok && !named) {
        unlink(temp.c_str());
        named = ok = platform::link_open_file(fd, dir, temp_name.c_str());
        saved = errno;
    }
    if (fd >= 0 && ::close(fd) != 0 && ok) ok = false, saved = errno;
    if (ok && rename(temp.c_str(), t->file.c_str()) != 0) ok = false, saved = errno;
    if (ok) {
        if (durable && dir >= 0) fsync(dir);
        stat(t->file.c_str(), &t->disk);
        t->changed = false;
        for (auto& [rel, d] : t->dirs) {
            for (NameRecord& r : d.records) r.dirty = false;
        }
    } else {
        if (named) unlink(temp.c_str());
        notice(t->file + " cannot be written (" + platform::error_text(saved) + "); DOS names are kept for this run only");
        t->failed = true;
    }
    if (dir >= 0) ::close(dir);
    ::close(lock);   // lets go of the lock
}

}  // namespace

// ---- one directory's names --------------------------------------------------------------

const NameRecord* DirNames::by_host(std::string_view host) const {
    auto at = std::lower_bound(records.begin(), records.end(), host,
                               [](const NameRecord& r, std::string_view h) { return std::string_view(r.host) < h; });
    return at != records.end() && at->host == host ? &*at : nullptr;
}

const NameRecord* DirNames::by_dos(std::string_view dos) const {
    for (const NameRecord& r : records) {
        if (dos == r.dos) return &r;
    }
    return nullptr;
}

void DirNames::keep(const std::vector<std::pair<const char*, const char*>>& names) {
    NameTable* t = table;
    DirNames* d = this;
    if (this == &t->scratch) {   // the directory's first names
        auto [it, made] = t->dirs.try_emplace(t->scratch_rel);
        d = &it->second;
        if (made) {
            d->table = t;
            d->rel = it->first;
            t->bytes += group_bytes(d->rel);
        }
    }
    const size_t before = d->records.size();
    d->records.reserve(before + names.size());
    for (const auto& [host, dos] : names) {
        // Beyond the limit: named, not kept.
        const size_t more = record_bytes(host);
        if (no_room(*t, more) && (!make_room(t) || no_room(*t, more))) break;
        NameRecord r;
        r.host = host;
        std::memcpy(r.dos, dos, std::min<size_t>(std::strlen(dos), 12));
        r.dirty = true;
        d->records.push_back(std::move(r));
        ++t->count;
        t->bytes += more;
    }
    if (d->records.size() == before) return;
    std::sort(d->records.begin(), d->records.end(), by_host_order);
    t->changed = true;
}

void DirNames::mark(NameRecord& record, bool gone) {
    record.gone_since = gone ? now_seconds() : 0;
    record.dirty = true;
    table->changed = true;
}

void DirNames::give(std::string_view dos, const std::string& host) {
    if (this == &table->scratch) return;   // nothing written down here
    const size_t before = records.size();
    std::erase_if(records, [&](const NameRecord& r) {
        const bool goes = r.host == host || dos == r.dos;   // no entry there has the name now
        if (goes) table->bytes -= record_bytes(r.host);
        return goes;
    });
    if (records.size() == before) return;
    table->count -= before - records.size();
    const std::string name(dos);
    keep({{host.c_str(), name.c_str()}});
}

// ---- the tables ---------------------------------------------------------------------------

void setup_name_tables(const char* state_dir) {
    save_name_tables(false);   // what the run before left
    tables.clear();
    std::fill(std::begin(drive_tables), std::end(drive_tables), nullptr);
    notices.clear();
    names_dir = state_dir && *state_dir ? std::string(state_dir) + "/names" : std::string();
    max_records = default_max_records;
    max_bytes = default_max_bytes;
}

DirNames* remembered_names(int drive, const std::string& rel) {
    NameTable* t = table_of(drive);
    if (!t->loaded) load(t);
    auto it = t->dirs.find(rel);
    if (it != t->dirs.end()) return &it->second;
    t->scratch_rel = rel;
    return &t->scratch;
}

namespace {

// Reads the table's file and checks it whole (its root and checksum) for
// look-ups before it is taken apart; false when there is none to look in
// or the file is not a whole table (load then reads it as always).
bool peek(NameTable* t) {
    if (t->peeked) return true;
    if (t->loaded || t->file.empty()) return false;
    std::string bytes;
    struct stat st;
    const Read read = read_bytes(t->file, &bytes, &st);
    if (read == Read::missing) {
        t->loaded = true;   // as load finds it: nothing remembered
        return false;
    }
    bool foreign = false;
    size_t end = 0;
    const size_t at = read == Read::ok ? check(bytes, t->root, &foreign, &end) : 0;
    if (at == 0) return false;
    t->pending = std::move(bytes);
    t->pending_at = at;
    t->pending_end = end;
    t->disk = st;
    t->peeked = true;
    return true;
}

}  // namespace

Direct remembered_direct(int drive, const std::string& rel, std::string_view dos, std::string* host) {
    NameTable* t = table_of(drive);
    if (peek(t)) {
        // The directory's records in the file as it stands: the one of the
        // 8.3 name, and whether one has the name for its host name. What
        // parsing would refuse (a directory or a name twice, a record cut
        // short) sends the look-up to the parsed table.
        const std::string_view b = t->pending;
        size_t pos = t->pending_at;
        const size_t end = t->pending_end;
        bool ok = true, in = false, seen = false, any_dir = false, host_named = false;
        std::string_view taken_by;
        while (ok && pos < end) {
            const char kind = b[pos++];
            std::string_view name, short_name, gone;
            if (kind == 'D') {
                ok = next_field(b, &pos, end, &name);
                any_dir = true;
                in = ok && name == rel;
                if (in && seen) ok = false;
                seen = seen || in;
            } else if (kind == 'N') {
                ok = any_dir && next_field(b, &pos, end, &name) && next_field(b, &pos, end, &short_name) &&
                     next_field(b, &pos, end, &gone);
                if (ok && in && short_name == dos) {
                    ok = taken_by.empty() && valid_host(name);
                    taken_by = name;
                }
                if (ok && in && name == dos) {
                    ok = !host_named;
                    host_named = true;
                }
            } else {
                ok = false;
            }
        }
        if (ok) {
            if (!taken_by.empty()) {
                *host = std::string(taken_by);
                return Direct::reserved;   // when it is gone, its name stays taken
            }
            if (host_named) return Direct::unknown;   // it has another name
            *host = std::string(dos);
            return Direct::named;
        }
    }
    const DirNames* memory = remembered_names(drive, rel);
    if (const NameRecord* r = memory->by_dos(dos)) {
        *host = r->host;
        return Direct::reserved;
    }
    if (memory->by_host(dos)) return Direct::unknown;
    *host = std::string(dos);
    return Direct::named;
}

void save_name_tables(bool durable) {
    for (NameTable& t : tables) {
        if (t.changed && !t.failed && !t.file.empty()) save(&t, durable);
    }
}

std::string name_table_notice() { return notices; }

}  // namespace machine::msdos::kernel

void machine::msdos::testing::set_name_limits(size_t records, size_t bytes) {
    kernel::max_records = records;
    kernel::max_bytes = bytes;
}

const char* machine::msdos::testing::name_notice() { return kernel::notices.c_str(); }

long machine::msdos::testing::name_tables_parsed() { return kernel::tables_parsed; }
