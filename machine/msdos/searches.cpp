// The directory search of the emulated DOS (4Eh / 4Fh): 64 search slots,
// each holding its directory open and its listing, named in the reserved
// bytes of the caller's search record; the least recently used slot is
// taken over when all are busy. Paths are walked by paths.cpp.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "machine/msdos/kernel.hpp"

namespace machine::msdos {

using namespace kernel;

namespace {

testing::SearchHook search_hook = nullptr;

struct Search {
    uint32_t id = 0;       // 0: free
    uint64_t used = 0;     // for reuse of the least recently used slot
    std::shared_ptr<DirHandle> dir;
    struct stat dir_st {};  // the directory's stat as the search began, for "." and ".."
    std::shared_ptr<const Listing> listing;
    std::vector<EntryStat> stats;   // the entries' stats read ahead, in listing order (empty: none)
    char pattern[11] = {};
    bool any_name = false;   // the pattern is all '?' ("*.*"): every name matches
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

// With no search left (a scan or a file list is over), the directories
// kept for the next one are let go and the names given are written down.
void drop_reused_dirs_when_idle() {
    for (const Search& other : searches) {
        if (other.id != 0) return;
    }
    drop_reused_dirs();
    save_name_tables(false);
}

// Ends a search: its slot is free and its directory let go.
void free_search(Search& s) {
    s = Search{};
    drop_reused_dirs_when_idle();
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

// The search record of one entry; the reserved bytes name the search.
// `mtime`: the entry's modification time; `size`: its size (0 for a directory).
void fill_record(SearchRecord* record, const Search& s, int slot, const char* name, uint8_t attribute,
                 int64_t mtime, int64_t size) {
    std::memset(record, 0, sizeof *record);
    record->reserved[0] = uint8_t(s.drive + 1);
    record->reserved[1] = uint8_t(slot);
    std::memcpy(record->reserved + 2, &s.id, sizeof s.id);
    record->attribute = attribute;
    dos_time(time_t(mtime), &record->time, &record->date);
    record->size = uint32_t(std::min<int64_t>(size, 0xFFFFFFFF));
    std::memcpy(record->name, name, strnlen(name, 12));   // its end is the zero set above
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
        if ((pos & 1023) == 1023) notice_signals();   // a search skipping many entries
        if (pos < 2) {
            static const char dot_fcb[2][11] = {{'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '},
                                                {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}};
            if (!fcb_match(s.pattern, dot_fcb[pos])) continue;
            fill_record(record, s, slot, pos == 0 ? "." : "..", attr_directory, s.dir_st.st_mtim.tv_sec, 0);
            return true;
        }
        const Entry& e = entries[pos - 2];
        uint8_t guess = (e.kind == Kind::directory ? attr_directory : 0) | (e.hidden ? attr_hidden : 0);
        if (!admitted(guess, s.attributes)) continue;
        if (!s.any_name) {
            char fcb[11];
            to_fcb(e.dos, fcb);
            if (!fcb_match(s.pattern, fcb)) continue;
        }
        if (e.kind == Kind::directory && child_length(s.path_length, e.dos) > max_path) continue;
        EntryStat read;
        const EntryStat* st = &read;
        if (!s.stats.empty()) {
            st = &s.stats[pos - 2];
            if (st->error != 0) continue;   // gone meanwhile
        } else {
            struct stat now;
            if (fstatat(s.dir->fd, e.host, &now, AT_SYMLINK_NOFOLLOW) != 0) continue;   // gone meanwhile
            read.take(now);
        }
        if (dev_t(st->dev) != s.dev) continue;   // a mount point of another file system
        const bool is_dir = S_ISDIR(st->mode);
        uint8_t attribute = (is_dir ? attr_directory : 0) | (e.hidden ? attr_hidden : 0) |
                            ((st->mode & S_IWUSR) ? 0 : attr_read_only);
        if (!admitted(attribute, s.attributes)) continue;
        if ((attribute & attr_directory) && e.kind != Kind::directory) continue;   // changed meanwhile
        fill_record(record, s, slot, e.dos, attribute, st->mtim_sec, is_dir ? 0 : st->size);
        if (attribute & attr_directory) note_found_dir(s.dir, e.host, st->stat());
        return true;
    }
    return false;
}

}  // namespace

namespace kernel {
void reset_searches() {
    for (Search& s : searches) free_search(s);
    drop_reused_dirs();
    reset_listings();
    testing::set_change_window(default_change_window_ns);
    testing::set_read_ahead_threads(-1);
    forget_zone_offset();   // the zone may have changed
}
}  // namespace kernel

}  // namespace machine::msdos

// The services of services/msdos.hpp on this kernel.
namespace services::msdos {
using namespace ::machine::msdos;

int find_first(const char* pattern, uint16_t attributes, SearchRecord* record) {
    if (search_hook) return search_hook(pattern, attributes, record, true);
    DosPath path = parse_path(pattern);
    if (!drive_valid(path.drive) || path.parts.empty() || path.trailing_separator) return -1;
    if (attributes == attr_volume) return -1;   // no volume labels
    Chain chain;
    chain.reuse = true;
    Status s = with_retry(path.drive, [&] { return walk(path, path.parts.size() - 1, &chain); });
    forget_found_dir();
    if (s != Status::ok) {
        chain.clear();
        drop_reused_dirs_when_idle();
        return -1;
    }

    Search& search = new_search();
    int slot = int(&search - searches);
    Level& top = chain.top();
    search.listing = top.list() ? top.listing : nullptr;   // nullptr: unreadable, so empty
    keep_listing(chain);
    search.dir = top.handle;
    search.dir_st = top.st;
    to_fcb(path.parts.back(), search.pattern);
    search.any_name = std::all_of(std::begin(search.pattern), std::end(search.pattern), [](char c) { return c == '?'; });
    search.attributes = uint8_t(attributes);
    bool dots = search.listing && chain.levels.size() > 1 && (attributes & attr_directory);
    search.position = dots ? 0 : 2;
    search.path_length = top.path_length;
    search.dev = chain.dev;
    search.drive = uint8_t(path.drive);
    if ((attributes & attr_directory) && search.any_name) note_subdir_search(chain);
    // A scan of the drive begins at its root; each of its later searches is
    // of the directory the last search call returned.
    if (read_ahead::enabled() && search.listing) {
        if (chain.levels.size() == 1 && search.any_name && (attributes & attr_directory))
            read_ahead::begin(top, search.attributes, *search.listing);
        else if (!read_ahead::start_search(top, &search.stats))
            read_ahead::end();
    }
    if (advance(search, slot, record)) return 0;
    free_search(search);
    return -1;
}

int find_next(SearchRecord* record) {
    if (search_hook) return search_hook(nullptr, 0, record, false);
    forget_found_dir();
    int slot = record->reserved[1];
    uint32_t id;
    std::memcpy(&id, record->reserved + 2, sizeof id);
    if (slot >= search_slots || id == 0 || searches[slot].id != id) return -1;
    Search& search = searches[slot];
    if (advance(search, slot, record)) return 0;
    free_search(search);
    return -1;
}

}  // namespace services::msdos

namespace machine::msdos {

void testing::set_search_hook(SearchHook hook) { search_hook = hook; }

}  // namespace machine::msdos
