// Helpers of the DOS kernel's tests: a temporary host directory tree, a
// test-mode boot over chosen drives, and directory listings and walks read
// back through the DOS search.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "machine/msdos/msdos.hpp"
#include "machine/terminal/headless_frontend.hpp"

namespace msdos_test {

namespace k = machine::msdos;

// A directory under /tmp, removed with its contents at the end.
class Tree {
public:
    Tree() {
        char name[] = "/tmp/zolt-msdos-XXXXXX";
        root_ = mkdtemp(name);
    }
    ~Tree() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }
    std::string dir(const std::string& rel) const {
        std::filesystem::create_directories(path(rel));
        return path(rel);
    }
    std::string file(const std::string& rel, const std::string& bytes = "") const {
        std::filesystem::path p(path(rel));
        std::filesystem::create_directories(p.parent_path());
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0) << rel;
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
            ::close(fd);
        }
        return p;
    }
    void link(const std::string& rel, const std::string& target) const {
        EXPECT_EQ(symlink(target.c_str(), path(rel).c_str()), 0) << rel;
    }
    std::string read(const std::string& rel) const {
        std::string out;
        int fd = ::open(path(rel).c_str(), O_RDONLY);
        if (fd < 0) return "<missing>";
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        ::close(fd);
        return out;
    }
    // The names in a host directory, sorted.
    std::vector<std::string> host_names(const std::string& rel) const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path(rel))) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string root_;
};

struct BootSetup {
    std::vector<std::pair<char, std::string>> drives;
    std::string host_cwd = "/";
    std::vector<std::string> env;
    std::vector<std::string> args;
    std::string cwd_file;
    std::string state_dir;   // where DOS names are kept across boots; empty: none
    bool japanese = true;
    bool test_mode = true;
};

// Boots the kernel (test mode by default) on the headless front end.
inline void boot(const BootSetup& s) {
    machine::terminal::headless_frontend() = machine::terminal::HeadlessFrontend{};
    k::Config config;
    for (size_t i = 0; i < s.drives.size(); ++i) {
        config.drives[i].letter = s.drives[i].first;
        config.drives[i].host = s.drives[i].second.c_str();
    }
    config.drive_count = int(s.drives.size());
    config.host_cwd = s.host_cwd.c_str();
    config.cwd_file = s.cwd_file.empty() ? nullptr : s.cwd_file.c_str();
    config.state_dir = s.state_dir.empty() ? nullptr : s.state_dir.c_str();
    config.japanese = s.japanese;
    std::vector<const char*> argv{"ZOLT.EXE"};
    for (const std::string& a : s.args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    config.argc = int(argv.size() - 1);
    config.argv = argv.data();
    std::vector<const char*> env;
    for (const std::string& e : s.env) env.push_back(e.c_str());
    env.push_back(nullptr);
    config.environ = env.data();
    config.test_mode = s.test_mode;
    k::boot(config);
}

// One drive C over `host`, started at its root.
inline void boot_drive(const std::string& host) {
    BootSetup s;
    s.drives = {{'C', host}};
    s.host_cwd = host;
    boot(s);
}

struct Found {
    std::string name;
    uint8_t attribute;
    bool operator==(const Found&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Found& f) {
    return os << f.name << "/" << std::hex << int(f.attribute);
}

// Everything a search returns, in its order.
inline std::vector<Found> search(const std::string& pattern, uint16_t mask) {
    std::vector<Found> out;
    k::SearchRecord record;
    for (int r = k::find_first(pattern.c_str(), mask, &record); r == 0; r = k::find_next(&record)) {
        out.push_back({record.name, record.attribute});
        if (out.size() > 10000) break;
    }
    return out;
}

inline std::vector<std::string> names(const std::string& pattern, uint16_t mask) {
    std::vector<std::string> out;
    for (const Found& f : search(pattern, mask)) out.push_back(f.name);
    return out;
}

// One entry a walk met: its path and its search record's fields.
struct Seen {
    std::string path;
    uint8_t attribute;
    uint32_t size;
    uint16_t time, date;
    bool operator==(const Seen&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << s.path << " " << std::hex << int(s.attribute) << std::dec << " " << s.size;
}

// Every entry below `dir`, depth first with nested searches, as the
// scanner walks; a search that fails at once is noted as "<none>".
// `after_first` (when given) runs once, after the first search call.
inline void walk(const std::string& dir, uint16_t mask, std::vector<Seen>* out,
                 const std::function<void()>& after_first = nullptr) {
    k::SearchRecord r;
    int f = k::find_first((dir + "\\*.*").c_str(), mask, &r);
    if (after_first) after_first();
    if (f != 0) out->push_back({dir + "\\<none>", 0, 0, 0, 0});
    for (; f == 0; f = k::find_next(&r)) {
        std::string child = dir + "\\" + r.name;
        out->push_back({child, r.attribute, r.size, r.time, r.date});
        if ((r.attribute & 0x10) && r.name[0] != '.') walk(child, mask, out);
    }
}

inline std::string current_dir(uint8_t drive = 0) {
    char buf[64];
    return k::get_current_dir(drive, buf) == 0 ? std::string(buf) : std::string("<fail>");
}

// Runs `body` in a forked child and gives its exit code. Checks inside use
// CHILD_CHECK, which reports on standard error and makes the child fail.
inline int in_child(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
constexpr int child_skipped = 77;

#define CHILD_CHECK(cond)                                                      \
    do {                                                                       \
        if (!(cond)) {                                                         \
            std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            return 1;                                                          \
        }                                                                      \
    } while (0)

// In a child: a mount namespace of its own, so mounts vanish with it.
inline bool private_mounts() {
    return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace msdos_test
