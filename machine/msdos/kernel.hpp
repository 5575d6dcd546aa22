// The DOS kernel's own state and the helpers its parts share: the drive
// table, the directory listings with their 8.3 names (listings.cpp, names.cpp),
// the names remembered across runs (name_table.cpp), path resolution
// (paths.cpp), directory dates (dates.cpp) and the critical-error loop. Private to machine/msdos; everything else goes
// through msdos.hpp.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "machine/msdos/msdos.hpp"
#include "machine/terminal/frontend.hpp"

namespace machine::msdos::kernel {

// Writes all of `data` to `fd`, again after interruptions; false on an error.
bool write_all(int fd, const char* data, size_t size);

// Lets the front end act on signals that arrived during a long operation
// (a read, a directory's listing): a terminating one ends the program
// within the operation, through the same path as at a key wait.
// On the read-ahead threads it does nothing: signals are the main flow's.
extern thread_local bool off_main_flow;
inline void notice_signals() {
    if (!off_main_flow && terminal::installed_frontend()) terminal::frontend().poll_signals();
}

// A `T` of the calling thread's own that keeps its blocks from one use to
// the next (a listing's naming and sorting). Made at a thread's first call
// and held from a list the process reaches, never freed: a read-ahead
// thread still runs as the process ends, and what only its own storage
// held would look lost. Made without a lock, so a child made by fork at
// any moment can make its own.
template <class T>
T& thread_scratch() {
    struct Held {
        T value;
        Held* next = nullptr;
    };
    static std::atomic<Held*> all{nullptr};
    thread_local Held* mine = nullptr;
    if (!mine) {
        mine = new Held;
        mine->next = all.load();
        while (!all.compare_exchange_weak(mine->next, mine)) {
        }
    }
    return mine->value;
}

// ---- code page 932 --------------------------------------------------------------

// A Shift-JIS lead byte (81h-9Fh, E0h-FCh); names are always in code page 932.
inline bool is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Characters DOS refuses in a name besides controls: space and " * + , / : ; < = > ? [ \ ] |
bool is_forbidden(uint8_t c);

// Upper-cases the ASCII letters of a code page 932 string, leaving the bytes
// of double-byte characters alone.
std::string fold_name(std::string_view name);

// The 11-byte directory-entry form of a name or pattern ("*" fills with '?').
void to_fcb(std::string_view name, char out[11]);
bool fcb_match(const char pattern[11], const char name[11]);

// Whether `name` (already folded) is a name DOS can hold: 1-8 bytes, then
// optionally a dot and 1-3 bytes, no forbidden or control characters.
bool valid_dos_name(std::string_view name);

// Host bytes (UTF-8) to code page 932 and back, for a name the program creates.
std::string cp932_to_host(std::string_view name);

// ---- drives -----------------------------------------------------------------------

constexpr int max_path = 66;  // "C:\" and the directories: the longest path DOS can hold

struct Drive {
    bool mapped = false;
    std::string host;                  // host directory, no trailing slash ("/" for the root)
    std::vector<std::string> current;  // the current directory, DOS names from the root
};

struct State {
    Drive drives[26];
    int drive_count = 0;      // highest mapped letter + 1
    int current_drive = 0;    // 0 = A
    int start_drive = 0;
    std::string start_dir;    // the start drive's current directory at boot, "A\B"
    std::string start_host;   // the host directory the start was chosen from
    std::string first_word;   // the command line's first word: the program (zoltexe: the executable)
    // The scans of the start drive, for the notice at the end: the
    // directories searched for subdirectories since its root was, whether
    // the start directory was among them, and whether a scan went through
    // a full tree table's worth of directories without reaching it.
    std::unordered_set<std::string> scanned;
    bool start_scanned = false;
    bool start_left_out = false;
    std::string cwd_file;     // ZOLT_CWD_FILE, empty: none
    std::string program;      // what the host program calls itself in messages
    bool japanese = false;
    bool test_mode = false;
    std::vector<std::string> args;
    std::vector<std::string> env;
};

State& state();

// The program's tree table holds 1,024 directories, its root included; a
// scan of a drive searches each of them once for its subdirectories.
constexpr size_t program_tree_limit = 1024;

// A search for the subdirectories of the last directory of `dir` (a
// chain from its drive's root): kept for the notice that the start
// directory was left out of a full tree (told at the end, once, on
// standard error).
struct Chain;
void note_subdir_search(const Chain& dir);

// "A\B" from a drive's current directory components.
std::string join_dos(const std::vector<std::string>& parts);
// Host path of a directory below a drive's host root.
std::string join_host(const std::string& root, const std::vector<std::string>& host_parts);

// ---- listings -----------------------------------------------------------------------

enum class Kind : uint8_t { file, directory };

// 24 bytes: a folder of 20,000 names is listed in well under a megabyte.
struct Entry {
    const char* host = nullptr;   // the host name's bytes, zero-terminated, in its listing's `names`
    char dos[13] = {};            // its 8.3 name
    Kind kind = Kind::file;       // symbolic links are files
    bool hidden = false;          // the host name begins with a dot
};

// A name given to a host entry and written down (name_table.cpp).
struct NameRecord {
    std::string host;          // the entry's host name
    int64_t gone_since = 0;    // when it was first found missing (0: present); its name stays taken
    char dos[13] = {};         // its 8.3 name
    bool dirty = false;        // new or changed since the table was read or written
};

struct NameTable;
// The names remembered for one host directory, sorted by host name bytes.
struct DirNames {
    NameTable* table = nullptr;
    std::string_view rel;   // the directory, below its drive's root
    std::vector<NameRecord> records;
    const NameRecord* by_host(std::string_view host) const;
    const NameRecord* by_dos(std::string_view dos) const;
    // Writes down new names (host, 8.3 name) as long as the table has room.
    void keep(const std::vector<std::pair<const char*, const char*>>& names);
    // Notes that `record` is missing now (`gone` true) or present again.
    void mark(NameRecord& record, bool gone);
    // Gives the 8.3 name `dos`, which no entry present has, to the new
    // entry `host` (a file the program creates by that name), taking it
    // from the record of an entry gone.
    void give(std::string_view dos, const std::string& host);
};

// Gives each of `count` entries of one directory its 8.3 name in `dos`, by
// the rules of the first sight for the entries `memory` does not name, and
// writes down in `memory` the names it must keep (nullptr: nothing is
// remembered, the names depend only on the set of host names).
void name_entries(Entry* entries, size_t count, DirNames* memory);

// The entries of one host directory, in search order: the ordinary ones by
// DOS name, then the hidden ones by DOS name.
struct Listing {
    Listing() = default;
    Listing(const Listing&) = delete;   // its entries point into its own names
    Listing& operator=(const Listing&) = delete;
    std::vector<Entry> entries;   // already in search order
    std::vector<char> names;      // the host names the entries point into
    size_t hidden_start = 0;
    // The entry with this (folded) DOS name, or nullptr.
    const Entry* find(std::string_view dos) const;
    const Entry* find_host(std::string_view host) const;
};

struct DirHandle;

// The names of a directory read before it was needed (read_ahead.cpp).
struct NamesRead {
    std::shared_ptr<Listing> listing;   // as read_names left it, or named and sorted again
    ino_t dot_ino = 0;                  // what its "." entry told
    timespec read_at{};                 // the real time just before the read
};

// The listing of an open directory whose stat is `st`, `rel` on drive
// `drive` (its host path below the drive's root, "" for the root), from
// the cache while the directory is unchanged; nullptr when it cannot be
// read. With
// `by_name`, `st` is what the directory's name showed a moment before it
// was opened: the listing is then read afresh, and when the directory's own
// "." entry does not confirm the inode, `st` is replaced by its fstat.
// `early`, when given, holds the names read ahead, taken in place of a read
// (it is left empty). `order`, when given, receives for each entry of the
// listing its index among the names as read.
std::shared_ptr<const Listing> list_directory(DirHandle& dir, struct stat* st, bool by_name, int drive,
                                              const std::string& rel, NamesRead* early = nullptr,
                                              std::vector<uint32_t>* order = nullptr);

// The host name of the entry of the directory `dir` (`rel` on `drive`)
// whose DOS name is `dos` (folded), told without listing the directory
// where the name alone can, with the result the listing would give: the
// entry is `host` if that exists; when it does not, no entry has the name
// (`reserved`) or only the listing can tell (`named`). `unknown`: only the
// listing can tell (`host` untouched).
enum class Direct : uint8_t { unknown, named, reserved };
Direct find_directly(const DirHandle& dir, int drive, const std::string& rel, std::string_view dos,
                     std::string* host);
void clear_listing_cache();
void reset_listings();   // at boot: no listing cached or counted

// The names of an open directory (whose size is `size`, a hint) in one
// pass of batches, as they come, with their kinds but no DOS names yet;
// `dot_ino` receives the inode its "." entry tells (0: none); nullptr when
// it cannot be read. `signals`: notice signals between reads; the main
// flow's call, the others are on any thread but the main one.
std::shared_ptr<Listing> read_names(DirHandle& dir, off_t size, ino_t* dot_ino, bool signals);
// Gives the entries their DOS names (name_entries with `memory`) and puts
// them in search order; `order` (when given) receives each entry's index
// before. With `memory` nullptr safe on any thread.
void name_and_sort(Listing* listing, DirNames* memory, std::vector<uint32_t>* order);

// How recent a directory's change may be and still not show in its times
// (beyond a file system timestamp's tick): a directory changed within it is
// read again and not kept open. Tests shorten it (testing::set_change_window).
constexpr int64_t default_change_window_ns = 100000000;   // 0.1 s
int64_t change_window_ns();
// Nanoseconds from `then` to `now`.
inline int64_t ns_between(const timespec& then, const timespec& now) {
    return (int64_t(now.tv_sec) - then.tv_sec) * 1000000000 + (now.tv_nsec - then.tv_nsec);
}

// ---- resolution ---------------------------------------------------------------------

// disk_error: the drive is not ready or write-protected (a critical error).
enum class Status : uint8_t { ok, failed, disk_error };

// An open host directory, closed when the last level or search holding it lets go.
struct DirHandle {
    int fd = -1;
    bool read = false;   // its position has moved from the start
    bool listable = true;   // false: opened as a handle only (unreadable), its listing fails
    explicit DirHandle(int f) : fd(f) {}
    DirHandle(const DirHandle&) = delete;
    DirHandle& operator=(const DirHandle&) = delete;
    ~DirHandle();
};

// One directory of a resolved path.
struct Level {
    int fd = -1;                        // handle->fd
    std::shared_ptr<DirHandle> handle;
    bool settled = false;   // its times were old enough when opened for a change to show in them
    // Its names, made once when it is entered and shared by the copies of
    // the level a chain and the directories kept open hold.
    struct Names {
        std::string dos;    // its DOS name
        std::string host;   // its host name
        std::string rel;    // its host path below the drive's root
    };
    std::shared_ptr<const Names> names;   // null for the root: all empty
    const std::string& dos() const { return names ? names->dos : no_name(); }
    const std::string& host() const { return names ? names->host : no_name(); }
    const std::string& rel() const { return names ? names->rel : no_name(); }
    static const std::string& no_name() {
        static const std::string empty;
        return empty;
    }
    int path_length = 3;  // length of its full DOS path, "C:\" = 3
    struct stat st {};    // the directory's fstat
    bool st_by_name = false;  // st is still its name's stat (see list_directory)
    std::shared_ptr<const Listing> listing;  // read on demand
    int drive = 0;
    std::shared_ptr<struct AheadDir> ahead;   // what a scan's read-ahead knows of it (read_ahead.cpp)
    const Listing* list();
};

// An open chain of directories from a drive's root; closes its descriptors.
struct Chain {
    int drive = 0;
    dev_t dev = 0;   // the drive's file system
    // Reuse directories still open from the previous searches where they
    // are unchanged, instead of opening each one again from the root.
    bool reuse = false;
    // The first levels kept open that are taken as they are: the path of
    // the search whose last call returned the directory being entered.
    size_t trusted = 0;
    std::vector<Level> levels;
    Chain() = default;
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    ~Chain();
    Level& top() { return levels.back(); }
    std::vector<std::string> dos_parts() const;
    std::string host_path() const;
    void pop();
    void clear();
};

// A DOS path split into its drive and components.
struct DosPath {
    int drive = -1;   // 0 = A
    bool absolute = false;
    std::vector<std::string> parts;   // folded; "." and ".." kept
    bool trailing_separator = false;
};
DosPath parse_path(const char* path);

// Enters the listed subdirectory `dos` (a folded DOS name) of the chain's
// last directory; false when there is none.
bool enter_dir(Chain* chain, const std::string& dos);
// Opens the drive's root (not ready when that fails), with room in the
// chain for `depth` levels, the root's included.
Status open_root(int drive, Chain* chain, size_t depth = 1);
// Walks `parts` (from the root when absolute, else from the drive's current
// directory) as directories.
Status walk(const DosPath& path, size_t part_count, Chain* chain);

// The length of a subdirectory's full DOS path ("C:\" has no backslash to add).
int child_length(int parent_length, const char* dos);

// When the chain runs along the directories kept open from the last search,
// keeps its last directory's listing there too, so each is read once.
void keep_listing(const Chain& chain);

// A depth-first scan searches each directory right after the search of its
// parent returned it. The search call that returns a directory notes it
// here (its search's directory, its host name, the stat that call made),
// every other call forgets it, and the next search that walks to that very
// directory takes the path its parent's search stands on and the entry's
// stat as they are, without looking at them again.
void note_found_dir(const std::shared_ptr<DirHandle>& dir, const std::string& host, const struct stat& st);
void forget_found_dir();

// ---- read-ahead ----------------------------------------------------------------------
//
// A depth-first scan searches each subdirectory right after the search of
// its parent returned it. While a scan runs, worker threads open and read
// the directories it is going to search next, in its order, and stat their
// entries; its searches then take what they need from there instead of
// making those calls themselves, so that what each search returns is what
// it would have returned by its own calls (read_ahead.cpp).

// The stat of one entry of a directory read ahead, in what the search uses.
struct EntryStat {
    int32_t error = 0;   // errno of its fstatat; 0: read
    uint32_t mode = 0;
    uint64_t dev = 0, ino = 0;
    int64_t size = 0;
    // Its modification and change times, packed: a window of directories
    // holds one of these for each of their entries.
    int64_t mtim_sec = 0, ctim_sec = 0;
    uint32_t mtim_nsec = 0, ctim_nsec = 0;
    void take(const struct stat& st);
    struct stat stat() const;
};

// Where a directory stands in a scan's order: its index in each listing
// from the root's, for the 32 levels below a root a 66-character path can
// reach. Keys compare as their positions in a depth-first walk.
struct ScanKey {
    static constexpr size_t most = 32;
    uint32_t length = 0;
    uint32_t at[most] = {};
    size_t size() const { return length; }
    // The key of the entry at `index` in the listing of this one's
    // directory (a key `most` long has none).
    ScanKey below(uint32_t index) const {
        ScanKey child;
        std::memcpy(child.at, at, length * sizeof at[0]);
        child.at[length] = index;
        child.length = length + 1;
        return child;
    }
    static ScanKey first(uint32_t index) { return ScanKey{}.below(index); }
    bool operator<(const ScanKey& o) const {
        const uint32_t n = length < o.length ? length : o.length;
        for (uint32_t i = 0; i < n; ++i) {
            if (at[i] != o.at[i]) return at[i] < o.at[i];
        }
        return length < o.length;
    }
};

// One directory of a running scan, read ahead or entered by the scan itself.
struct AheadDir {
    ScanKey key;   // where it stands in the scan's order
    uint64_t session = 0;
    std::shared_ptr<DirHandle> parent;   // the directory it is in
    std::string host;                    // its host name there
    int path_length = 3;                 // its full DOS path's length
    bool entry_stat_known = false;       // `entry` holds its stat by name
    EntryStat entry;
    // What was read ahead (nothing while `handle` is null): the directory
    // open, its names, and each name's stat in the order of `names` as read.
    std::shared_ptr<DirHandle> handle;
    NamesRead names;
    std::vector<EntryStat> stats;
    std::vector<uint32_t> order;   // filled when listed: each entry's index in `names`
    bool searched = false;         // its search has begun
};

namespace read_ahead {
// Whether scans read ahead (threads to do it, on a host with more than one processor).
bool enabled();
// A search of a drive's root for every name with directories among the
// attributes begins a scan: what an earlier one read ahead is dropped, and
// the reading of `root`'s subdirectories in `listing` begins.
void begin(const Level& root, uint8_t attributes, const Listing& listing);
// The scan enters the subdirectory `entry`, at `position` in the listing of
// `parent`: what the read-ahead has of it (waiting while a thread reads it),
// else a record to which the scan's own reading is noted. nullptr when no
// scan runs there. `seen` is the entry's stat as the search returned it:
// what was read of a directory that has taken its name since does not
// serve. The directories before it in the scan's order are dropped.
std::shared_ptr<AheadDir> take(const Level& parent, const Entry& entry, size_t position, const struct stat& seen);
// The search of `dir` (the scan's top directory, listed) begins. False when
// it is not the scan's next search; otherwise `stats` receives the entries'
// stats in listing order where they were read ahead (else it stays empty),
// and the reading of its subdirectories begins where no thread began it.
bool start_search(Level& dir, std::vector<EntryStat>* stats);
// The scan is over: what was read ahead is let go.
void end();
}  // namespace read_ahead

// Whether a drive letter is mapped (0 = A).
bool drive_valid(int drive);

// Runs `op` again while it finds the drive not ready and the critical-error
// hook answers retry. The result is op's.
template <class Op>
Status with_retry(int drive, Op&& op) {
    for (;;) {
        Status s = op();
        if (s != Status::disk_error) return s;
        if (!raise_critical_error(true, uint8_t(drive))) return Status::failed;
    }
}

// ---- names remembered across runs ------------------------------------------------------

// Where the tables of names live (one file per drive root, in
// `state_dir`/names); nullptr or empty: they are kept for this run only.
void setup_name_tables(const char* state_dir);
// The remembered names of the directory `rel` of `drive`: never nullptr
// (a table that cannot be kept on disk is kept for this run).
DirNames* remembered_names(int drive, const std::string& rel);
// For find_directly: what the names remembered in the directory `rel` of
// `drive` tell of the 8.3 name `dos` (a plain one, already folded): the
// host entry that keeps it (`reserved`, `host` set), that the host name
// `dos` has another name (`unknown`), or neither (`named`, `host` = `dos`).
// Looked up in the table's file before it is taken apart, where it can be.
Direct remembered_direct(int drive, const std::string& rel, std::string_view dos, std::string* host);
// Writes every table that changed since it was read, merged with what
// other runs wrote meanwhile; `durable`: on the disk before it returns.
// Whatever fails leaves the table in memory and a notice for the end.
void save_name_tables(bool durable);
// What to tell the user at the end about tables that could not be read or
// written (one line each, empty: nothing).
std::string name_table_notice();

// ---- the rest ------------------------------------------------------------------------

// DOS time and date words of a host time in the local zone (0:00:00 1 Jan
// 1980 at the least, 31 Dec 2107 23:59:58 at the most).
void dos_time(time_t t, uint16_t* time_word, uint16_t* date_word);
// Makes the next date look the zone's offset up again.
void forget_zone_offset();

void reset_searches();
// Lets go of the directories kept for reuse between searches.
void drop_reused_dirs();
void reset_processes();
// Closes the files a run left open; a file being written is abandoned, so
// its temporary file goes and the old file stays as it was.
void abandon_open_files();
void flush_stdout();
// Writes ZOLT_CWD_FILE when the DOS current directory moved since boot,
// whole or not at all. False when it could not: the old content stays and
// the reason is on standard error.
bool write_cwd_file();

// ---- files that replace others whole ---------------------------------------------------

// A new file in the directory `dir_fd` that is to replace `target` (a host
// name there) once complete. Where the file system has them it is unnamed
// (O_TMPFILE), so a process killed meanwhile leaves nothing behind; else it
// has a fixed hidden name beside the target, which the next replacement of
// the same target takes over.
struct Replacement {
    int fd = -1;          // open for writing; -1: none could be made (errno says why)
    std::string temp;     // the fixed name in use, empty while unnamed
};
Replacement start_replacement(int dir_fd, const std::string& target, mode_t mode);
// Gives the complete file its name: the target is replaced in one step.
// False (errno set) when it cannot be; the target then stays as it was.
bool finish_replacement(Replacement& r, int dir_fd, const std::string& target);
// Drops an unfinished replacement; the target stays as it was.
void drop_replacement(Replacement& r, int dir_fd);
// Removes the fixed name of a replacement of `target` that no process is
// writing any more (one killed before its rename left it behind).
void remove_stale_replacement(int dir_fd, const std::string& target);

}  // namespace machine::msdos::kernel
