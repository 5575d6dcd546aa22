// The read-ahead of a scan: worker threads that open and read the
// directories a depth-first scan is about to search, with the stat of each
// entry, so that its searches find them done (see kernel.hpp).
//
// The scan's order is the order of keys: a directory's key is its parent's
// with its index in the parent's listing added, so that comparing keys
// compares positions in a depth-first walk. The threads take the lowest
// key waiting, and hold at most `window` directories read or being read
// that the scan has not taken yet. When the scan enters a directory,
// everything before it in the order is dropped: the scan has passed it.
//
// A thread's work is the same calls the scan would make (openat, getdents,
// fstatat of each name) and the naming and order of the first sight, done
// only to know which subdirectories come next and in what order; the scan
// names and orders each listing again itself, with the names the drive
// keeps (a kept name that differs only makes the guess of the order wrong:
// the scan then reads that directory itself). What a scan takes is what its own calls
// would have found a moment earlier: a directory whose name the search saw
// lead elsewhere than where the thread went is read by the scan itself, as
// is whatever a thread could not do (an error), so that the scan meets the
// error as it would have. The threads block every
// signal (the main flow acts on them) and sleep on a condition when there
// is nothing to do, so an idle program has no thread waking up.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "machine/msdos/kernel.hpp"
#include "machine/platform/platform.hpp"

namespace machine::msdos {

namespace kernel {

thread_local bool off_main_flow = false;

void EntryStat::take(const struct stat& st) {
    error = 0;
    mode = st.st_mode;
    dev = st.st_dev;
    ino = st.st_ino;
    size = st.st_size;
    mtim_sec = st.st_mtim.tv_sec;
    mtim_nsec = uint32_t(st.st_mtim.tv_nsec);
    ctim_sec = st.st_ctim.tv_sec;
    ctim_nsec = uint32_t(st.st_ctim.tv_nsec);
}

struct stat EntryStat::stat() const {
    struct stat st {};
    st.st_mode = mode_t(mode);
    st.st_dev = dev_t(dev);
    st.st_ino = ino_t(ino);
    st.st_nlink = 1;
    st.st_size = off_t(size);
    st.st_mtim.tv_sec = time_t(mtim_sec);
    st.st_mtim.tv_nsec = long(mtim_nsec);
    st.st_ctim.tv_sec = time_t(ctim_sec);
    st.st_ctim.tv_nsec = long(ctim_nsec);
    return st;
}

namespace {

using Key = ScanKey;

constexpr size_t window = testing::read_ahead_window;   // directories read ahead of the scan at most
constexpr size_t deepest = ScanKey::most;   // levels below a root a 66-character path can reach
constexpr int most_threads = 4;

enum class Stage : uint8_t { waiting, reading, read, failed };

// A directory of the scan's, with its record in the same block: what the
// scan is handed of it is its record, which keeps the block.
struct Node {
    AheadDir dir;
    Stage state = Stage::waiting;
    std::atomic<bool> dropped{false};
};

// The scan's order, for maps keyed by the key each node's directory holds
// (which lives as long as the node is in them), looked up by a key too.
struct KeyOrder {
    using is_transparent = void;
    static const Key& of(const Key* k) { return *k; }
    static const Key& of(const Key& k) { return k; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return of(a) < of(b);
    }
};
// The blocks of the maps' nodes, kept for reuse once let go: taken and
// given back only with the pool's lock held, so that adding a node or
// dropping one calls on the heap (whose lock the scan shares) only while
// the maps grow.
template <class T>
struct Recycled {
    using value_type = T;
    Recycled() = default;
    template <class U>
    Recycled(const Recycled<U>&) {}
    T* allocate(size_t n) {
        if (n == 1 && spare) {
            Spare* s = spare;
            spare = s->next;
            return reinterpret_cast<T*>(s);
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* block, size_t n) {
        if (n != 1) {
            ::operator delete(block);
            return;
        }
        Spare* s = reinterpret_cast<Spare*>(block);
        s->next = spare;
        spare = s;
    }
    template <class U>
    bool operator==(const Recycled<U>&) const {
        return true;
    }

private:
    struct Spare {
        Spare* next;
    };
    static_assert(sizeof(T) >= sizeof(Spare) && alignof(T) >= alignof(Spare));
    static inline Spare* spare = nullptr;
};
using NodeMap = std::map<const Key*, std::shared_ptr<Node>, KeyOrder,
                         Recycled<std::pair<const Key* const, std::shared_ptr<Node>>>>;

struct Pool {
    std::mutex lock;
    std::condition_variable work;   // a node waits, or the scan dropped some
    std::condition_variable done;   // a node was read
    NodeMap nodes;
    size_t busy = 0;                // nodes reading or read, not yet taken
    NodeMap queue;                  // those of `nodes` no thread has begun
    int sleepers = 0;               // threads waiting for work
    bool scan_waits = false;        // the scan waits for a node being read
    uint64_t session = 0;           // 0: no scan runs; changed by the scan's flow only
    std::shared_ptr<DirHandle> root;
    dev_t dev = 0;
    uint8_t attributes = 0;
    int threads = 0;
    Pool* parent = nullptr;   // in a child made by fork: the pool as the fork left it
};

// Never destroyed: its threads may still sleep on it while the process
// ends. A child process made by fork has none of the threads: it starts
// from a pool of its own (the parent's is left as the fork found it, held
// by the thread that forked, so that no thread was in the midst of it).
Pool* the_pool = new Pool;
Pool& pool() { return *the_pool; }

void before_fork() { the_pool->lock.lock(); }
void after_fork_in_parent() { the_pool->lock.unlock(); }
void after_fork_in_child() {
    Pool* left = the_pool;
    the_pool = new Pool;
    the_pool->parent = left;
}

int wanted_threads = -1;   // -1: from the processors this process may run on
std::atomic<int> read_count{0};
int taken_count = 0;

int thread_count() {
    if (wanted_threads < 0) {
        const int cpus = platform::usable_processors();
        wanted_threads = cpus <= 1 ? 0 : cpus - 1 < most_threads ? cpus - 1 : most_threads;
    }
    return wanted_threads;
}

// Whether a subdirectory with these traits is one the scan's search returns.
bool returned(bool hidden, uint8_t attributes) { return !hidden || (attributes & attr_hidden) != 0; }

// Whether the scan's search of a directory whose full DOS path is
// `path_length` long returns the entry `e` and enters it.
bool entered(const Entry& e, int path_length, uint8_t attributes) {
    return e.kind == Kind::directory && returned(e.hidden, attributes) && child_length(path_length, e.dos) <= max_path;
}

// The record of the subdirectory `e` of `parent` (whose full DOS path is
// `path_length` long), `key` in the scan's order, in a new node.
std::shared_ptr<Node> child_of(const Key& key, uint64_t session, std::shared_ptr<DirHandle> parent, const Entry& e,
                               int path_length) {
    auto node = std::make_shared<Node>();
    AheadDir& child = node->dir;
    child.key = key;
    child.session = session;
    child.parent = std::move(parent);
    child.host = e.host;
    child.path_length = child_length(path_length, e.dos);
    return node;
}

// The record of a node, for the scan.
std::shared_ptr<AheadDir> record_of(const std::shared_ptr<Node>& node) { return std::shared_ptr<AheadDir>(node, &node->dir); }

// Adds a waiting node (the lock held).
void add(Pool& p, std::shared_ptr<Node> node) {
    const Key* key = &node->dir.key;
    p.queue.emplace(key, node);
    p.nodes.emplace(key, std::move(node));
}

// The sleeping threads to wake: how many are chosen with the lock held, and
// they are woken once it is let go, so that none wakes only to wait for it.
// Each wake-up costs, so only as many as there is work for.
struct Wakes {
    size_t threads = 0;   // SIZE_MAX: all
    bool scan = false;    // the scan waits for a node read
    // Up to `count` more threads, as the window has room (the lock held).
    void add(const Pool& p, size_t count) {
        const size_t room = p.busy < window ? window - p.busy : 0;
        if (count > room) count = room;
        if (count > p.queue.size()) count = p.queue.size();
        if (count == 0 || p.sleepers == 0 || threads == SIZE_MAX) return;
        threads = threads + count >= size_t(p.sleepers) ? SIZE_MAX : threads + count;
    }
    // Wakes them (the lock let go).
    void send(Pool& p) {
        if (scan) p.done.notify_all();
        if (threads == SIZE_MAX) {
            p.work.notify_all();
        } else {
            for (size_t i = 0; i < threads; ++i) p.work.notify_one();
        }
        *this = Wakes{};
    }
    bool any() const { return scan || threads != 0; }
};

// Drops a node: its thread lets its work go when it ends (the lock held).
void drop(Pool& p, Node& node) {
    node.dropped = true;
    if (node.state == Stage::reading || node.state == Stage::read) --p.busy;
    if (node.state == Stage::waiting) {
        auto it = p.queue.find(node.dir.key);
        if (it != p.queue.end()) p.queue.erase(it);
    }
}

// The work of one node, without the lock: false when it could not be done.
bool read_node(AheadDir& d, dev_t dev, uint8_t attributes, const std::atomic<bool>& dropped,
               std::vector<std::shared_ptr<Node>>* children) {
    const int parent_fd = d.parent->fd;
    // A directory of the root's listing: the root's search makes the stat
    // of its name, which the scan compares when it takes it.
    if (d.entry_stat_known && (!S_ISDIR(d.entry.mode) || d.entry.dev != uint64_t(dev))) return false;
    int fd = openat(parent_fd, d.host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    auto handle = std::make_shared<DirHandle>(fd);
    clock_gettime(CLOCK_REALTIME, &d.names.read_at);
    std::shared_ptr<Listing> listing =
        read_names(*handle, d.entry_stat_known ? off_t(d.entry.size) : 0, &d.names.dot_ino, false);
    if (!listing) return false;
    // The scan's own naming and order, to know which subdirectories it
    // enters next and in what order; the entries' stats are made in that order.
    name_and_sort(listing.get(), nullptr, nullptr);
    d.stats.reserve(std::bit_ceil(listing->entries.size()));   // blocks of few sizes, as a listing's
    d.stats.resize(listing->entries.size());
    for (size_t i = 0; i < d.stats.size(); ++i) {
        if ((i & 63) == 63 && dropped) return false;
        struct stat st;
        if (fstatat(fd, listing->entries[i].host, &st, AT_SYMLINK_NOFOLLOW) != 0)
            d.stats[i].error = errno ? errno : EIO;
        else
            d.stats[i].take(st);
    }
    if (d.key.size() < deepest) {
        for (size_t i = 0; i < listing->entries.size(); ++i) {
            const Entry& e = listing->entries[i];
            const EntryStat& es = d.stats[i];
            if (!entered(e, d.path_length, attributes) || es.error != 0 || !S_ISDIR(es.mode) ||
                es.dev != uint64_t(dev))
                continue;
            auto child = child_of(d.key.below(uint32_t(i)), d.session, handle, e, d.path_length);
            child->dir.entry_stat_known = true;
            child->dir.entry = es;
            children->push_back(std::move(child));
        }
    }
    d.names.listing = std::move(listing);
    d.handle = std::move(handle);
    return true;
}

void worker() {
    off_main_flow = true;
    Pool& p = pool();
    std::vector<std::shared_ptr<Node>>& children = thread_scratch<std::vector<std::shared_ptr<Node>>>();
    Wakes wakes;
    std::unique_lock<std::mutex> hold(p.lock);
    for (;;) {
        // The first node waiting in the scan's order, while the window has room.
        std::shared_ptr<Node> node;
        if (p.session != 0 && p.busy < window && !p.queue.empty()) {
            node = std::move(p.queue.begin()->second);
            p.queue.erase(p.queue.begin());
        }
        if (!node) {
            if (wakes.any()) {
                hold.unlock();
                wakes.send(p);
                hold.lock();
                continue;
            }
            ++p.sleepers;
            p.work.wait(hold);
            --p.sleepers;
            continue;
        }
        node->state = Stage::reading;
        ++p.busy;
        const dev_t dev = p.dev;
        const uint8_t attributes = p.attributes;
        hold.unlock();
        wakes.send(p);
        const bool ok = read_node(node->dir, dev, attributes, node->dropped, &children);
        hold.lock();
        if (node->dropped) {
            // Let go of its directories outside the lock.
            hold.unlock();
            children.clear();
            node.reset();
            hold.lock();
            continue;
        }
        node->state = ok ? Stage::read : Stage::failed;
        if (ok) ++read_count;
        if (!ok) {
            --p.busy;
            node->dir.handle.reset();
            node->dir.names = NamesRead{};
            node->dir.stats = {};
        }
        const size_t added = children.size();
        for (auto& child : children) add(p, std::move(child));
        children.clear();
        wakes.scan = p.scan_waits;
        // This thread goes on with one of them; others may take the rest.
        if (added > 1) wakes.add(p, added - 1);
    }
}

// Starts the threads not started yet, with every signal blocked in them.
// Their blocks come from the one heap the main flow uses (an arena of
// their own each would hold its pages for good).
void start_threads(Pool& p, int count) {
    if (p.threads >= count) return;
    if (p.threads == 0) {
        platform::share_one_heap();
        static const bool forks_handled =
            pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child) == 0;
        (void)forks_handled;
    }
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    for (; p.threads < count; ++p.threads) std::thread(worker).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void end_locked(Pool& p) {
    for (auto& [key, node] : p.nodes) drop(p, *node);
    p.nodes.clear();
    p.queue.clear();
    p.busy = 0;
    p.session = 0;
    p.root.reset();
}

}  // namespace

namespace read_ahead {

bool enabled() { return thread_count() > 0; }

void begin(const Level& root, uint8_t attributes, const Listing& listing) {
    Pool& p = pool();
    std::vector<std::shared_ptr<Node>> dropped;
    {
        std::lock_guard<std::mutex> hold(p.lock);
        for (auto& [key, node] : p.nodes) dropped.push_back(node);
        end_locked(p);
        static uint64_t sessions = 0;
        p.session = ++sessions;
        p.root = root.handle;
        p.dev = root.st.st_dev;
        p.attributes = attributes;
        for (size_t i = 0; i < listing.entries.size(); ++i) {
            const Entry& e = listing.entries[i];
            if (entered(e, root.path_length, attributes))
                add(p, child_of(Key::first(uint32_t(i)), p.session, root.handle, e, root.path_length));
        }
    }
    start_threads(p, thread_count());
    p.work.notify_all();
}

std::shared_ptr<AheadDir> take(const Level& parent, const Entry& entry, size_t position, const struct stat& seen) {
    Pool& p = pool();
    // Its key, made before the lock is taken (a record's key never changes):
    // below its parent's record, or, for the scan's root, of the first level.
    if (parent.ahead && parent.ahead->key.size() >= Key::most) return nullptr;   // no deeper path can be entered
    Key key = parent.ahead ? parent.ahead->key.below(uint32_t(position)) : Key::first(uint32_t(position));
    std::unique_lock<std::mutex> hold(p.lock);
    if (p.session == 0) return nullptr;
    const bool below_record = parent.ahead && parent.ahead->session == p.session;
    if (!below_record) {
        if (!parent.handle || parent.handle != p.root) return nullptr;
        key = Key::first(uint32_t(position));
    }
    const uint64_t session = p.session;
    // Everything before it in the scan's order has been passed.
    std::vector<std::shared_ptr<Node>> passed;
    auto first = p.nodes.lower_bound(key);
    for (auto it = p.nodes.begin(); it != first; ++it) {
        drop(p, *it->second);
        passed.push_back(std::move(it->second));
    }
    p.nodes.erase(p.nodes.begin(), first);

    std::shared_ptr<AheadDir> found;
    auto it = p.nodes.find(key);
    if (it != p.nodes.end()) {
        std::shared_ptr<Node> node = it->second;
        const bool same = node->dir.parent == parent.handle && node->dir.host == entry.host;
        // Being read: the wait is short, but signals still act meanwhile.
        while (same && node->state == Stage::reading && !node->dropped) {
            p.scan_waits = true;
            p.done.wait_for(hold, std::chrono::milliseconds(1));
            p.scan_waits = false;
            if (node->state == Stage::reading && !node->dropped) {
                hold.unlock();
                notice_signals();
                hold.lock();
            }
        }
        if (!node->dropped) {
            // The same directory as the search saw, not one that took its name since.
            const AheadDir& d = node->dir;
            const bool seen_here = d.entry_stat_known
                                       ? d.entry.ino == uint64_t(seen.st_ino) && d.entry.dev == uint64_t(seen.st_dev)
                                       : d.names.dot_ino != 0 && d.names.dot_ino == seen.st_ino;
            if (same && node->state == Stage::read && seen_here) {
                --p.busy;
                found = record_of(node);
            } else {
                drop(p, *node);
            }
            if (auto at = p.nodes.find(key); at != p.nodes.end()) p.nodes.erase(at);
        }
    }
    if (found) ++taken_count;
    // Once half the window has been taken, the sleeping threads fill it again.
    Wakes wakes;
    if (p.busy <= window / 2) wakes.add(p, window);
    hold.unlock();
    wakes.send(p);
    if (!found) found = record_of(child_of(key, session, parent.handle, entry, parent.path_length));
    return found;
}

bool start_search(Level& dir, std::vector<EntryStat>* stats) {
    AheadDir* d = dir.ahead.get();
    if (!d || d->searched || !dir.listing) return false;
    d->searched = true;
    Pool& p = pool();
    const Listing& listing = *dir.listing;
    if (d->handle) {
        // Read ahead: its subdirectories were given to the threads when it was read.
        if (d->order.size() == listing.entries.size() && d->stats.size() == listing.entries.size()) {
            // Mostly the thread's order was the scan's: then they serve as they are.
            size_t i = 0;
            while (i < d->order.size() && d->order[i] == i) ++i;
            if (i == d->order.size()) {
                stats->swap(d->stats);
            } else {
                stats->resize(d->order.size());
                for (i = 0; i < d->order.size(); ++i) (*stats)[i] = d->stats[d->order[i]];
            }
        }
        d->stats = {};
        d->order = {};
        // Only the scan's own flow changes the session: it reads it without the lock.
        return p.session == d->session;
    }
    Wakes wakes;
    {
        std::lock_guard<std::mutex> hold(p.lock);
        if (p.session != d->session) return false;
        size_t added = 0;
        if (d->key.size() < deepest) {
            for (size_t i = 0; i < listing.entries.size(); ++i) {
                const Entry& e = listing.entries[i];
                if (!entered(e, dir.path_length, p.attributes)) continue;
                add(p, child_of(d->key.below(uint32_t(i)), p.session, dir.handle, e, dir.path_length));
                ++added;
            }
        }
        wakes.add(p, added);
    }
    wakes.send(p);
    return true;
}

void end() {
    Pool& p = pool();
    std::vector<std::shared_ptr<Node>> dropped;
    {
        std::lock_guard<std::mutex> hold(p.lock);
        if (p.session == 0 && p.nodes.empty()) return;
        for (auto& [key, node] : p.nodes) dropped.push_back(node);
        end_locked(p);
    }
    p.work.notify_all();
}

}  // namespace read_ahead

}  // namespace kernel

void testing::set_read_ahead_threads(int threads) {
    kernel::read_ahead::end();
    kernel::wanted_threads = threads < 0 ? -1 : threads;
}

testing::ReadAheadCounts testing::read_ahead_counts() {
    std::lock_guard<std::mutex> hold(kernel::pool().lock);
    return ReadAheadCounts{kernel::read_count.load(), kernel::taken_count};
}

}  // namespace machine::msdos
