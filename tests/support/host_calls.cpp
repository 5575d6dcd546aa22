// The stand-ins for the C library's stat family and lseek (see
// host_calls.hpp): each counts while counting is on and makes its system
// call directly, setting errno as the C library would.
#include "tests/support/host_calls.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace host_calls {
namespace {

std::atomic<bool> on{false};
std::atomic<long> stats{0}, seeks{0};

void count(std::atomic<long>& counter) {
    if (on.load(std::memory_order_relaxed)) counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

Counting::Counting() {
    stats = 0;
    seeks = 0;
    on = true;
}

Counting::~Counting() { on = false; }

Counts Counting::counts() const { return Counts{stats.load(), seeks.load()}; }

}  // namespace host_calls

using host_calls::count;

extern "C" {

int fstatat(int fd, const char* path, struct stat* st, int flags) noexcept {
    count(host_calls::stats);
    return int(syscall(SYS_newfstatat, fd, path, st, flags));
}

int fstat(int fd, struct stat* st) noexcept {
    count(host_calls::stats);
    return int(syscall(SYS_fstat, fd, st));
}

int stat(const char* path, struct stat* st) noexcept {
    count(host_calls::stats);
    return int(syscall(SYS_newfstatat, AT_FDCWD, path, st, 0));
}

int lstat(const char* path, struct stat* st) noexcept {
    count(host_calls::stats);
    return int(syscall(SYS_newfstatat, AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW));
}

off_t lseek(int fd, off_t offset, int whence) noexcept {
    count(host_calls::seeks);
    return off_t(syscall(SYS_lseek, fd, offset, whence));
}

}  // extern "C"
