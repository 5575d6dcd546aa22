// The few host calls that differ between POSIX systems, behind one small
// interface: reading a directory in large batches, opening a directory
// only as a handle, making a file with no name and naming it later,
// reading a small file whole, a
// close-on-exec pipe, the path of the running executable, the texts of
// errors, and the processors and heaps of threads. Everything
// else of the machine uses plain POSIX.
//
// One folder per host system implements it with the same file names
// (machine/platform/linux/platform.cpp); the build takes the folder of the
// system it builds for (ZOLT_PLATFORM), so a port to another POSIX system
// is one new folder.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace machine::platform {

// ---- directories -------------------------------------------------------------

// Size of a batch buffer that read_entries fills well.
constexpr size_t entry_batch_bytes = 65536;

// One entry of a batch: its name (zero-terminated, inside the batch), its
// inode and what the directory tells of its type without a stat.
struct DirEntry {
    const char* name = nullptr;
    uint64_t inode = 0;
    enum class Type : uint8_t { unknown, directory, other } type = Type::unknown;
};

// Fills `buf` (aligned to 8, at least 4 KiB) with the next entries of the
// open directory `fd`, "." and ".." included; returns the bytes filled, 0
// at the end, -1 on an error (errno tells).
long read_entries(int fd, char* buf, size_t size);
// The entry at `*offset` of a batch read_entries filled, moving `*offset`
// past it; call while `*offset` is below what read_entries returned.
DirEntry entry_at(const char* buf, long* offset);

// Opens `name` in `dir_fd` as a directory to hold and look up from only,
// which needs no read permission on it; `follow` follows a symbolic link.
// A descriptor, or -1 with errno.
int open_directory_handle(int dir_fd, const char* name, bool follow);

// ---- files ---------------------------------------------------------------------

// An open file with no name yet in the directory `dir_fd`, for writing
// (and reading back when `readable`); -1 with errno where the file system
// (or the host) has none.
int open_unnamed_file(int dir_fd, mode_t mode, bool readable = false);
// Gives the open file `fd` (from open_unnamed_file) the name `name` in
// `dir_fd`; false with errno when it cannot.
bool link_open_file(int fd, int dir_fd, const char* name);

// Reads the regular file `path` whole into `out` when it holds at most
// `most` bytes; it is opened read-only, close-on-exec, with `flags` beside
// (O_NOFOLLOW, say), and `st` receives its stat. Where it cannot be opened
// or read, errno tells why.
enum class WholeFile : uint8_t { read, not_opened, not_regular_or_too_large, not_read };
WholeFile read_whole_file(const char* path, int flags, size_t most, std::string* out, struct stat* st);

// ---- processes -------------------------------------------------------------------

// A pipe whose ends close on exec, and do not block when `nonblocking`.
bool make_pipe(int fds[2], bool nonblocking);
// The absolute path of the running executable into `buf` (`size` bytes,
// zero-terminated); false when the host cannot tell.
bool executable_path(char* buf, size_t size);

// ---- texts ---------------------------------------------------------------------

// The C library's text for the error number `error`, in the user's language
// and characters when the user's locale is a UTF-8 one (else C.UTF-8's).
// The locale is loaded at the first call, so that a run with nothing to
// report never loads it. Main thread only.
const char* error_text(int error);

// ---- threads ---------------------------------------------------------------------

// How many processors this process may run on (1 when the host cannot tell).
int usable_processors();
// Makes the threads started from now on take their blocks from the heap
// the main thread uses, where the C library would give each a heap of its
// own (which keeps its pages once used).
void share_one_heap();
// Makes every block of at least `bytes` a mapping of its own, given back to
// the system when it is freed, where the C library would carve it from the
// heap (whose pages, once used, it keeps).
void map_large_blocks(size_t bytes);

}  // namespace machine::platform
