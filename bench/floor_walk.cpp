// The floor of a scan: the least work a walk can do and still learn what a
// directory search returns for every entry (its kind, mode, size and time).
// One open and one getdents pass per directory, one fstatat per entry,
// depth first, staying on the root's file system and never following a
// symbolic link. Prints the number of directories and entries at the end,
// so the benchmark harness sees it finish like a program's first screen.
//   floor_walk ROOT
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

struct LinuxDirent {
    unsigned long d_ino;
    long d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

long directories = 0, entries = 0;
dev_t root_dev = 0;

void walk(int fd) {
    ++directories;
    char buf[32768];   // one per level: a subdirectory is walked as it is met
    for (;;) {
        long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
        if (n <= 0) break;
        for (long off = 0; off < n;) {
            auto* d = reinterpret_cast<LinuxDirent*>(buf + off);
            off += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            struct stat st;
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            ++entries;
            if (!S_ISDIR(st.st_mode) || st.st_dev != root_dev) continue;
            int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) continue;
            walk(child);
            close(child);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: floor_walk ROOT\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    root_dev = st.st_dev;
    walk(fd);
    std::printf("%ld directories, %ld entries\n", directories, entries);
    return 0;
}
