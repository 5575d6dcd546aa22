// The floor of a scan: the least work a walk in the program's order can do
// and still learn what a directory search returns for every entry (its
// kind, mode, size and time). One open and one getdents pass per
// directory, one fstatat per entry, the entries of each directory in the
// order the program takes them (the ordinary ones, then the hidden ones,
// each by upper-cased name: near enough to the DOS names' order), depth
// first, staying on the root's file system, never following a symbolic
// link, and stopping where the program's table is full (1,023 directories
// below the root). With --threads N the directories are read ahead on N
// threads in that order, as the program's machine does, and the walk takes
// them as it reaches them; at most 64 beyond the walk, twice the machine's
// window, so that the floor is not held back by a window.
// Prints the number of directories and entries at the end, so the
// benchmark harness sees it finish like a program's first screen.
//   floor_walk ROOT [--threads N] [--all]     (--all: no table limit)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct LinuxDirent {
    unsigned long d_ino;
    long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

dev_t root_dev = 0;
long limit = 1023;
long stored = 0, entries = 0;

struct Entry {
    std::string name, key;   // key: hidden flag, then the upper-cased name
    bool dir = false;
};

// One directory read: its open descriptor and its entries in the program's order.
struct Listing {
    int fd = -1;
    std::vector<Entry> entries;
    ~Listing() {
        if (fd >= 0) close(fd);
    }
};

std::unique_ptr<Listing> read_dir(int parent, const char* name) {
    auto l = std::make_unique<Listing>();
    l->fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (l->fd < 0) return l;
    char buf[32768];
    for (;;) {
        long n = syscall(SYS_getdents64, l->fd, buf, sizeof buf);
        if (n <= 0) break;
        for (long off = 0; off < n;) {
            auto* d = reinterpret_cast<LinuxDirent*>(buf + off);
            off += d->d_reclen;
            const char* e = d->d_name;
            if (e[0] == '.' && (e[1] == 0 || (e[1] == '.' && e[2] == 0))) continue;
            struct stat st;
            if (fstatat(l->fd, e, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            Entry entry;
            entry.name = e;
            entry.key = (e[0] == '.' ? "1" : "0") + std::string(e);
            for (char& c : entry.key) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
            entry.dir = S_ISDIR(st.st_mode) && st.st_dev == root_dev;
            l->entries.push_back(std::move(entry));
        }
    }
    std::sort(l->entries.begin(), l->entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    return l;
}

// ---- read-ahead -----------------------------------------------------------------

using Key = std::vector<unsigned>;
constexpr size_t window = 64;

struct Node {
    int parent_fd;
    std::string name;
    std::unique_ptr<Listing> listing;
    enum { waiting, reading, read } state = waiting;
};

std::mutex lock;
std::condition_variable work, done;
std::map<Key, std::shared_ptr<Node>> nodes;
size_t busy = 0;
bool threaded = false;

void schedule(const Key& key, const Listing& l) {
    for (size_t i = 0; i < l.entries.size(); ++i) {
        if (!l.entries[i].dir) continue;
        Key k = key;
        k.push_back(unsigned(i));
        auto n = std::make_shared<Node>();
        n->parent_fd = l.fd;
        n->name = l.entries[i].name;
        nodes.emplace(std::move(k), std::move(n));
    }
}

void worker() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        auto it = nodes.end();
        if (busy < window) {
            it = std::find_if(nodes.begin(), nodes.end(), [](auto& kv) { return kv.second->state == Node::waiting; });
        }
        if (it == nodes.end()) {
            work.wait(hold);
            continue;
        }
        Key key = it->first;
        std::shared_ptr<Node> n = it->second;
        n->state = Node::reading;
        ++busy;
        hold.unlock();
        std::unique_ptr<Listing> l = read_dir(n->parent_fd, n->name.c_str());
        hold.lock();
        n->listing = std::move(l);
        n->state = Node::read;
        schedule(key, *n->listing);
        done.notify_all();
        work.notify_all();
    }
}

// The listing of the directory at `key`, read ahead or read now.
std::unique_ptr<Listing> take(const Key& key, int parent_fd, const char* name) {
    if (!threaded) return read_dir(parent_fd, name);
    std::unique_lock<std::mutex> hold(lock);
    nodes.erase(nodes.begin(), nodes.lower_bound(key));   // passed
    auto it = nodes.find(key);
    if (it == nodes.end() || it->second->state == Node::waiting) {
        if (it != nodes.end()) nodes.erase(it);
        hold.unlock();
        std::unique_ptr<Listing> l = read_dir(parent_fd, name);
        hold.lock();
        schedule(key, *l);
        work.notify_all();
        return l;
    }
    std::shared_ptr<Node> n = it->second;
    done.wait(hold, [&] { return n->state == Node::read; });
    nodes.erase(key);
    --busy;
    work.notify_all();
    return std::move(n->listing);
}

// ---- the walk ------------------------------------------------------------------------

// False once the table is full.
bool walk(const Key& key, const Listing& l) {
    entries += long(l.entries.size());
    for (size_t i = 0; i < l.entries.size(); ++i) {
        if (!l.entries[i].dir) continue;
        if (stored >= limit) return false;
        ++stored;
        Key k = key;
        k.push_back(unsigned(i));
        std::unique_ptr<Listing> child = take(k, l.fd, l.entries[i].name.c_str());
        if (!walk(k, *child)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* root = nullptr;
    int threads = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--all") == 0)
            limit = 1L << 60;
        else
            root = argv[i];
    }
    if (!root) {
        std::fprintf(stderr, "usage: floor_walk ROOT [--threads N] [--all]\n");
        return 2;
    }
    struct stat st;
    if (stat(root, &st) != 0) {
        std::perror(root);
        return 1;
    }
    root_dev = st.st_dev;
    std::unique_ptr<Listing> top = read_dir(AT_FDCWD, root);
    if (top->fd < 0) {
        std::perror(root);
        return 1;
    }
    if (threads > 0) {
        threaded = true;
        {
            std::lock_guard<std::mutex> hold(lock);
            schedule(Key{}, *top);
        }
        for (int i = 0; i < threads; ++i) std::thread(worker).detach();
    }
    walk(Key{}, *top);
    std::printf("%ld directories, %ld entries\n", stored + 1, entries);
    std::fflush(stdout);
    _exit(0);   // the threads may still be reading ahead
}
