// The host calls of platform.hpp on Linux: getdents64 for directory
// batches, O_PATH handles, O_TMPFILE files linked through /proc/self/fd
// (or AT_EMPTY_PATH where /proc is not mounted), pipe2, /proc/self/exe,
// the affinity mask and glibc's arena limit; the locale for error texts.
#include "machine/platform/platform.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <malloc.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace machine::platform {
namespace {

// The record getdents64 fills a batch with (linux_dirent64).
struct LinuxDirent {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    // Declared with one byte, but the name runs on to its zero within d_reclen, so a record is
    // read in place through a pointer; a copy of the struct would cut the name.
    char d_name[1];
};

// DT_DIR and DT_UNKNOWN of <dirent.h>.
constexpr unsigned char type_directory = 4, type_unknown = 0;

}  // namespace

long read_entries(int fd, char* buf, size_t size) { return syscall(SYS_getdents64, fd, buf, size); }

DirEntry entry_at(const char* buf, long* offset) {
    const auto* d = reinterpret_cast<const LinuxDirent*>(buf + *offset);
    *offset += d->d_reclen;
    DirEntry e;
    // Points into the batch, so the name lasts only until the buffer is refilled or freed.
    e.name = d->d_name;
    e.inode = d->d_ino;
    // Some file systems leave the type unknown, and the caller then needs a stat; a symbolic link
    // comes out as other, even one to a directory.
    e.type = d->d_type == type_unknown     ? DirEntry::Type::unknown
             : d->d_type == type_directory ? DirEntry::Type::directory
                                           : DirEntry::Type::other;
    return e;
}

int open_directory_handle(int dir_fd, const char* name, bool follow) {
    return openat(dir_fd, name, O_PATH | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

WholeFile read_whole_file(const char* path, int flags, size_t most, std::string* out, struct stat* st) {
    *st = {};
    const int fd = open(path, O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) return WholeFile::not_opened;
    if (fstat(fd, st) != 0) {
        // close may overwrite errno, so the cause of the failure is kept across it.
        const int error = errno;
        close(fd);
        errno = error;
        return WholeFile::not_read;
    }
    // Checked before the resize below, so `most` also bounds the memory taken.
    if (!S_ISREG(st->st_mode) || uint64_t(st->st_size) > most) {
        close(fd);
        return WholeFile::not_regular_or_too_large;
    }
    out->resize(size_t(st->st_size));
    size_t done = 0;
    // read may deliver less than asked: for 10 bytes it may give 6, then 4 at offset 6. An end of
    // file before the size fstat gave leaves done short, which yields not_read; bytes appended
    // since are not read.
    while (done < out->size()) {
        const ssize_t n = read(fd, out->data() + done, out->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    const int error = errno;
    close(fd);
    errno = error;
    return done == out->size() ? WholeFile::read : WholeFile::not_read;
}

int open_unnamed_file(int dir_fd, mode_t mode, bool readable) {
    // O_TMPFILE takes a directory as its path, hence "."; O_EXCL is left out because it would
    // forbid linking the file later.
    return openat(dir_fd, ".", O_TMPFILE | (readable ? O_RDWR : O_WRONLY) | O_CLOEXEC, mode);
}

bool link_open_file(int fd, int dir_fd, const char* name) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    // The /proc entry is itself a symbolic link, so AT_SYMLINK_FOLLOW is needed to link the open
    // file behind it.
    if (linkat(AT_FDCWD, proc, dir_fd, name, AT_SYMLINK_FOLLOW) == 0) return true;
    return linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0;   // without /proc
}

bool make_pipe(int fds[2], bool nonblocking) { return pipe2(fds, O_CLOEXEC | (nonblocking ? O_NONBLOCK : 0)) == 0; }

bool executable_path(char* buf, size_t size) {
    if (size == 0) return false;
    // readlink writes no terminating zero; the byte held back leaves room for it.
    ssize_t n = readlink("/proc/self/exe", buf, size - 1);
    if (n <= 0) return false;
    buf[n] = 0;
    return true;
}

int usable_processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

void share_one_heap() { mallopt(M_ARENA_MAX, 1); }

// Setting the threshold also stops glibc from raising it by itself as mapped blocks are freed.
void map_large_blocks(size_t bytes) { mallopt(M_MMAP_THRESHOLD, int(bytes)); }

const char* error_text(int error) {
    static bool chosen = false;
    if (!chosen) {
        chosen = true;
        // Only the categories the texts need; the program depends on no other.
        setlocale(LC_CTYPE, "");
        setlocale(LC_MESSAGES, "");
        const char* codeset = nl_langinfo(CODESET);
        // If the user's locale cannot be loaded, the codeset is still that of the startup locale,
        // so this test covers that case too.
        if (!codeset || (std::strcmp(codeset, "UTF-8") != 0 && std::strcmp(codeset, "utf8") != 0)) {
            setlocale(LC_CTYPE, "C.UTF-8");
            setlocale(LC_MESSAGES, "C.UTF-8");
        }
    }
    return std::strerror(error);
}

}  // namespace machine::platform
