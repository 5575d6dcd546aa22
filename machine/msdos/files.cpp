// Buffered binary files of the emulated DOS (the tree file). Reading opens
// the resolved entry without following a symbolic link, found by its name
// alone where that tells it (so a tree file in a vast root is opened
// without a listing of the root). Writing goes to a
// new file beside the target, unnamed where the file system allows, which
// replaces the target at close only when every write succeeded; otherwise
// it goes and the old file stays as it was. Also here: the replacement of
// a file whole, which ZOLT_CWD_FILE uses as well.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "machine/msdos/kernel.hpp"
#include "machine/platform/platform.hpp"

// An open file of the services' open(): a descriptor and one buffer.
struct services::msdos::File {
    int fd = -1;
    int dir_fd = -1;      // writing: the directory of the target, for the rename
    bool writing = false;
    bool failed = false;  // a write failed: close keeps the old file
    machine::msdos::kernel::Replacement replacement;   // writing: the new file (fd is its descriptor)
    std::string target;   // writing: the host name in dir_fd
    size_t start = 0;     // reading: unread bytes are buf[start..end)
    size_t end = 0;
    char buf[32768];
};

namespace machine::msdos {

using namespace kernel;

bool kernel::write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// ---- replacing a file whole ---------------------------------------------------------

namespace {

// The fixed name of a replacement where no unnamed file can be made, and
// the name it passes through on its way to the target.
std::string temp_name(const std::string& target) { return ".zolt-" + target + ".tmp"; }

// Links the open file `fd` as `name` in `dir_fd`.
bool link_as(int fd, int dir_fd, const std::string& name) { return platform::link_open_file(fd, dir_fd, name.c_str()); }

}  // namespace

// A replacement holds a lock on its file from its start until it has its
// final name, so that a fixed name still in use is told from one that a
// process killed meanwhile left behind.
kernel::Replacement kernel::start_replacement(int dir_fd, const std::string& target, mode_t mode) {
    Replacement r;
    r.fd = platform::open_unnamed_file(dir_fd, mode);
    if (r.fd < 0 && !(errno == EROFS || errno == EACCES || errno == ENOSPC || errno == EDQUOT)) {
        // No unnamed files here: the fixed name, taking over one left behind.
        r.temp = temp_name(target);
        unlinkat(dir_fd, r.temp.c_str(), 0);
        r.fd = openat(dir_fd, r.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (r.fd < 0) r.temp.clear();
    }
    if (r.fd >= 0) flock(r.fd, LOCK_EX);
    return r;
}

void kernel::remove_stale_replacement(int dir_fd, const std::string& target) {
    const std::string name = temp_name(target);
    int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat held, named;
    // Ours, and no process holds it: its writer is gone.
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev)
        unlinkat(dir_fd, name.c_str(), 0);
    ::close(fd);
}

bool kernel::finish_replacement(Replacement& r, int dir_fd, const std::string& target) {
    bool ok = fsync(r.fd) == 0;
    if (ok && r.temp.empty()) {
        // Named only now, complete, and at once renamed over the target.
        std::string name = temp_name(target);
        unlinkat(dir_fd, name.c_str(), 0);
        ok = link_as(r.fd, dir_fd, name);
        if (ok) r.temp = name;
    }
    int saved = errno;
    int lock = dup(r.fd);   // the lock stays until the file has its final name
    if (::close(r.fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    r.fd = -1;
    if (ok && renameat(dir_fd, r.temp.c_str(), dir_fd, target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (lock >= 0) ::close(lock);
    if (!ok) {
        drop_replacement(r, dir_fd);
        errno = saved;
        return false;
    }
    r.temp.clear();
    fsync(dir_fd);
    return true;
}

void kernel::drop_replacement(Replacement& r, int dir_fd) {
    if (r.fd >= 0) ::close(r.fd);
    r.fd = -1;
    if (!r.temp.empty()) unlinkat(dir_fd, r.temp.c_str(), 0);
    r.temp.clear();
}

// ---- DOS files -------------------------------------------------------------------------

namespace {

std::vector<File*> open_files;   // what the run has not closed yet

// Writes what the buffer holds; a failure marks the file.
void flush(File* f) {
    if (f->end > 0 && !f->failed && !kernel::write_all(f->fd, f->buf, f->end)) f->failed = true;
    f->end = 0;
}

// Opens the entry `name` of the chain's last directory for reading; the
// directory is listed only when the name alone does not tell the entry.
Status open_for_reading(Chain& chain, const std::string& name, File** out) {
    Level& dir = chain.top();
    std::string host;   // the entry's host name, empty: none has the name
    const Direct direct = find_directly(*dir.handle, chain.drive, dir.rel(), name, &host);
    int fd = -1;
    if (direct != Direct::unknown) {
        fd = openat(dir.fd, host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) host.clear();
    }
    bool directory = false;
    const bool listed = direct == Direct::unknown || (direct == Direct::named && host.empty());
    if (listed) {
        const Listing* listing = dir.list();
        const Entry* e = listing ? listing->find(name) : nullptr;
        host = e ? e->host : "";
        directory = e && e->kind == Kind::directory;
    }
    // A replacement of this file left behind by a process killed before it
    // was renamed (a start reads its tree file first): it goes now.
    remove_stale_replacement(dir.fd, host.empty() ? cp932_to_host(name) : host);
    if (listed && !host.empty() && !directory) {
        fd = openat(dir.fd, host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) return Status::failed;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != chain.dev) {
        ::close(fd);
        return Status::failed;
    }
    File* f = new File;
    f->fd = fd;
    *out = f;
    return Status::ok;
}

// Starts the replacement of the entry `name` (or a new file of that name)
// in the chain's last directory, listed only when the name alone does not
// tell the entry.
Status open_for_writing(Chain& chain, const std::string& name, File** out) {
    read_ahead::end();   // what a scan read ahead is not to outlive a change of the drive
    Level& dir = chain.top();
    std::string target;   // the host name of the entry that has this DOS name, empty: none
    struct stat st;
    bool stat_known = false;   // `st` is the target's, by its name
    const Direct direct = find_directly(*dir.handle, chain.drive, dir.rel(), name, &target);
    if (direct != Direct::unknown) {
        if (fstatat(dir.fd, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            stat_known = true;
        else if (errno == ENOENT)
            target.clear();
    }
    if (direct == Direct::unknown || (direct == Direct::named && target.empty())) {
        const Listing* listing = dir.list();
        if (!listing) return Status::failed;
        const Entry* e = listing->find(name);
        target = e ? e->host : "";
    }
    mode_t keep_mode = 0;
    if (!target.empty()) {
        // The entry that has this DOS name is the one replaced; never through a link.
        if ((!stat_known && fstatat(dir.fd, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) || !S_ISREG(st.st_mode)) {
            return Status::failed;
        }
        if ((st.st_mode & S_IWUSR) == 0) return Status::failed;   // read-only: access denied
        keep_mode = st.st_mode & 07777;
    } else {
        if (!valid_dos_name(name)) return Status::failed;
        target = cp932_to_host(name);
        if (target.empty()) return Status::failed;
        // The name the program asks for is the new file's, even where an
        // entry gone from here had it.
        remembered_names(chain.drive, dir.rel())->give(name, target);
    }
    Replacement r = start_replacement(dir.fd, target, 0666);
    if (r.fd < 0) return errno == EROFS ? Status::disk_error : Status::failed;   // EROFS: a write-protected disk
    if (keep_mode) fchmod(r.fd, keep_mode);
    File* f = new File;
    f->fd = r.fd;
    f->dir_fd = dup(dir.fd);
    f->writing = true;
    f->replacement = r;
    f->target = target;
    if (f->dir_fd < 0) {
        drop_replacement(f->replacement, dir.fd);
        delete f;
        return Status::failed;
    }
    *out = f;
    return Status::ok;
}

}  // namespace

}  // namespace machine::msdos

// The services of services/msdos.hpp on this kernel.
namespace services::msdos {
using namespace ::machine::msdos;

File* open(const char* path, const char* mode) {
    forget_found_dir();   // a file written changes its directory
    if (!mode || (mode[0] != 'r' && mode[0] != 'w')) return nullptr;
    DosPath p = parse_path(path);
    if (!drive_valid(p.drive) || p.parts.empty() || p.trailing_separator) return nullptr;
    const std::string& name = p.parts.back();
    if (name == "." || name == "..") return nullptr;
    File* file = nullptr;
    with_retry(p.drive, [&] {
        Chain chain;
        Status s = walk(p, p.parts.size() - 1, &chain);
        if (s != Status::ok) return s;
        return mode[0] == 'w' ? open_for_writing(chain, name, &file) : open_for_reading(chain, name, &file);
    });
    if (file) open_files.push_back(file);
    return file;
}

size_t write(File* file, const void* data, size_t size) {
    if (!file || !file->writing || file->failed) return 0;
    const char* src = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        size_t n = std::min(size - done, sizeof file->buf - file->end);
        std::memcpy(file->buf + file->end, src + done, n);
        file->end += n;
        done += n;
        if (file->end == sizeof file->buf) {
            flush(file);
            if (file->failed) return done - n;
        }
    }
    return done;
}

size_t read(File* file, void* data, size_t size) {
    if (!file || file->writing) return 0;
    char* dst = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        if (file->start == file->end) {
            notice_signals();
            ssize_t n = ::read(file->fd, file->buf, sizeof file->buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            file->start = 0;
            file->end = size_t(n);
        }
        size_t n = std::min(size - done, file->end - file->start);
        std::memcpy(dst + done, file->buf + file->start, n);
        file->start += n;
        done += n;
    }
    return done;
}

int get_byte(File* file) {
    // The tree file's reader takes its text section a byte at a time.
    if (file && !file->writing && file->start < file->end)
        return static_cast<unsigned char>(file->buf[file->start++]);
    unsigned char c;
    return read(file, &c, 1) == 1 ? c : -1;
}

int close(File* file) {
    forget_found_dir();
    if (!file) return -1;
    std::erase(open_files, file);
    int result = 0;
    if (file->writing) {
        flush(file);
        // Whatever names the file holds are on the disk before the file is.
        if (!file->failed) save_name_tables(true);
        if (file->failed || !finish_replacement(file->replacement, file->dir_fd, file->target)) {
            drop_replacement(file->replacement, file->dir_fd);
            result = -1;
        }
        ::close(file->dir_fd);
    } else {
        ::close(file->fd);
    }
    delete file;
    return result;
}

}  // namespace services::msdos

namespace machine::msdos {

size_t write_now(File* file, const void* data, size_t size) {
    if (!file || !file->writing || file->failed) return 0;
    flush(file);
    const char* src = static_cast<const char*>(data);
    size_t done = 0;
    while (!file->failed && done < size) {
        ssize_t n = ::write(file->fd, src + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) file->failed = true;   // ENOSPC, EDQUOT, EFBIG: what fitted is counted
        else done += size_t(n);
    }
    return done;
}

void kernel::abandon_open_files() {
    std::vector<File*> left;
    left.swap(open_files);
    for (File* f : left) {
        f->failed = true;   // never renamed over the old file
        close(f);
    }
}

}  // namespace machine::msdos
