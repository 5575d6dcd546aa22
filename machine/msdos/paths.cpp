// Paths of the emulated DOS: the drive table, the resolution of DOS paths
// component by component without following symbolic links or leaving a
// drive's file system, the directories kept open between searches for the
// next walk (and the directory a search has just returned, for a scan's
// descent into it), and the current drive and directories (0Eh, 19h, 3Bh, 47h)
// with host_path. Listings come from listings.cpp.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/msdos/kernel.hpp"
#include "machine/platform/platform.hpp"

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

// ---- resolution ------------------------------------------------------------------------

const Listing* Level::list() {
    if (!listing && handle) {
        // The names a scan's read-ahead has of it serve once, for the listing its search begins with.
        const bool early = ahead && ahead->handle == handle && ahead->names.listing && !ahead->searched;
        listing = early ? list_directory(*handle, &st, st_by_name, drive, rel(), &ahead->names, &ahead->order)
                        : list_directory(*handle, &st, st_by_name, drive, rel());
        st_by_name = false;
    }
    return listing.get();
}

DirHandle::~DirHandle() {
    if (fd >= 0) ::close(fd);
}

Chain::~Chain() {
    clear();
    // The block of its levels serves the next chain: a search walks a new one each time.
    std::vector<Level>& spare = thread_scratch<std::vector<Level>>();
    if (levels.capacity() > spare.capacity()) spare.swap(levels);
}

void Chain::clear() { levels.clear(); }

void Chain::pop() {
    if (levels.size() <= 1) return;
    levels.pop_back();
}

std::vector<std::string> Chain::dos_parts() const {
    std::vector<std::string> out;
    for (size_t i = 1; i < levels.size(); ++i) out.push_back(levels[i].dos());
    return out;
}

std::string Chain::host_path() const {
    std::vector<std::string> parts;
    for (size_t i = 1; i < levels.size(); ++i) parts.push_back(levels[i].host());
    return join_host(state().drives[drive].host, parts);
}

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
    out.parts.reserve(8);
    const char* part = p;   // where the current component began
    for (; *p; ++p) {
        uint8_t c = uint8_t(*p);
        if (c == '\\' || c == '/') {
            if (p != part) out.parts.push_back(fold_name(std::string_view(part, size_t(p - part))));
            part = p + 1;
            out.trailing_separator = true;
            continue;
        }
        out.trailing_separator = false;
        if (is_lead(c) && p[1] != 0) ++p;   // its trail byte may look like a separator
    }
    if (p != part) out.parts.push_back(fold_name(std::string_view(part, size_t(p - part))));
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
    const int64_t window = change_window_ns();
    return ns_between(st.st_mtim, now) >= window && ns_between(st.st_ctim, now) >= window;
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

// The directory entry the last search call returned (see note_found_dir).
struct Found {
    std::shared_ptr<DirHandle> dir;   // the directory of the search that returned it
    std::string host;
    struct stat st {};
};
Found found;

// How many of the directories kept open the found entry's search stands
// on, its own the last; 0 when it stands on none of them.
size_t trusted_levels(int drive) {
    if (!found.dir || reused_drive != drive) return 0;
    for (size_t k = 0; k < reused.size(); ++k) {
        if (reused[k].handle == found.dir) return k + 1;
    }
    return 0;
}

Level new_level(int drive, std::shared_ptr<DirHandle> handle, const struct stat& st) {
    Level level;
    level.drive = drive;
    level.fd = handle->fd;
    level.handle = std::move(handle);
    level.st = st;
    level.settled = times_settled(st);
    return level;
}

Level new_level(int drive, int fd, const struct stat& st) { return new_level(drive, std::make_shared<DirHandle>(fd), st); }

}  // namespace

void keep_listing(const Chain& chain) {
    const size_t depth = chain.levels.size();
    if (on_reused_path(chain) && !reused[depth - 1].listing) {
        reused[depth - 1].listing = chain.levels[depth - 1].listing;
        reused[depth - 1].st = chain.levels[depth - 1].st;   // confirmed with the listing
        reused[depth - 1].st_by_name = chain.levels[depth - 1].st_by_name;
    }
}

void drop_reused_dirs() {
    read_ahead::end();
    reused.clear();
    reused_drive = -1;
    forget_found_dir();
}

void note_found_dir(const std::shared_ptr<DirHandle>& dir, const std::string& host, const struct stat& st) {
    found.dir = dir;
    found.host = host;
    found.st = st;
}

void forget_found_dir() {
    if (found.dir) found.dir.reset();
}

Status open_root(int drive, Chain* chain, size_t depth) {
    chain->clear();
    std::vector<Level>& spare = thread_scratch<std::vector<Level>>();
    if (chain->levels.capacity() < depth && spare.capacity() >= depth) chain->levels.swap(spare);
    chain->levels.reserve(depth);
    chain->drive = drive;
    const char* host = state().drives[drive].host.c_str();
    chain->trusted = chain->reuse ? trusted_levels(drive) : 0;
    if (chain->trusted > 0) {
        chain->dev = reused[0].st.st_dev;
        chain->levels.push_back(reused[0]);
        return Status::ok;
    }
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
    chain->levels.push_back(new_level(drive, fd, st));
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
    keep_listing(*chain);
    // A real directory on the drive's file system whose path DOS can hold.
    const Entry* e = listing->find(dos);
    if (!e || e->kind != Kind::directory || child_length(top.path_length, e->dos) > max_path) return false;
    const bool kept = on_path && reused.size() > depth && reused[depth].host() == e->host;
    if (kept && depth < chain->trusted) {
        chain->levels.push_back(reused[depth]);
        return true;
    }
    // The entry the found search has just looked at.
    const bool just_found = on_path && found.dir && top.handle == found.dir && e->host == found.host;
    if (kept && reused[depth].settled) {
        struct stat now;
        if (just_found) {
            now = found.st;
        } else if (fstat(reused[depth].fd, &now) != 0 || now.st_nlink == 0) {
            now.st_ino = 0;
        }
        if (same_times(reused[depth].st, now)) {
            chain->levels.push_back(reused[depth]);
            return true;
        }
    }
    // A scan's next directory: what its read-ahead opened serves in place of an openat.
    std::shared_ptr<AheadDir> ahead =
        just_found ? read_ahead::take(top, *e, size_t(e - listing->entries.data()), found.st) : nullptr;
    Level level;
    if (ahead && ahead->handle) {
        level = new_level(chain->drive, ahead->handle, found.st);
    } else {
        int fd = openat(top.fd, e->host, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        bool listable = true;
        if (fd < 0 && errno == EACCES) {
            // An unreadable directory can still be current; its search is empty.
            fd = platform::open_directory_handle(top.fd, e->host, false);
            listable = false;
        }
        if (fd < 0) return false;
        struct stat st;
        if (just_found) {
            st = found.st;
        } else if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != chain->dev) {
            ::close(fd);
            return false;
        }
        level = new_level(chain->drive, fd, st);
        level.handle->listable = listable;
    }
    level.ahead = std::move(ahead);
    level.st_by_name = just_found;
    auto names = std::make_shared<Level::Names>();
    names->dos = e->dos;
    names->host = e->host;
    if (top.rel().empty()) {
        names->rel = names->host;
    } else {
        names->rel.reserve(top.rel().size() + 1 + names->host.size());
        names->rel.append(top.rel()).append(1, '/').append(names->host);
    }
    level.names = std::move(names);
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
    const size_t below = (path.absolute ? 0 : state().drives[path.drive].current.size()) +
                         std::min(part_count, path.parts.size());
    Status s = open_root(path.drive, chain, 1 + below);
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

// ---- drives and current directories --------------------------------------------------------

}  // namespace machine::msdos

// The services of services/msdos.hpp on this kernel.
namespace services::msdos {
using namespace ::machine::msdos;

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

}  // namespace services::msdos

namespace machine::msdos {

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
