// The emulated MS-DOS kernel over the host file system.
//
// Drives are host directories (ZOLT_DRIVES); entries get stable 8.3 names
// in code page 932; the directory search follows DOS's attribute matching
// and order; paths never leave their drive's directory and never follow a
// symbolic link. Also here: the current drive and directories, the
// environment (with COMSPEC), running and replacing programs, the
// critical-error hook (vectors 23h and 24h), the memory blocks the program
// allocates, buffered binary files (written to a temporary file and renamed
// over the old one only when every write succeeded), standard output in
// the locale's encoding, and the end of the program with ZOLT_CWD_FILE.
//
// This header is the host's side of it: the set-up from the host settings,
// the name rule, the hooks of tests. The DOS services the program calls are
// declared in services/msdos.hpp, which this kernel implements. The machine
// families and the front end use the lifecycle and the vector table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/msdos.hpp"

namespace machine::msdos {

// The DOS services this kernel implements, reachable under its own name.
using namespace services::msdos;

// A byte as DOS upper-cases names: the letters a-z become A-Z, every other
// byte (a double-byte character's halves included) stays as it is.
constexpr char dos_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// ---- set-up ---------------------------------------------------------------

struct DriveMapping {
    char letter = 0;          // 'A'..'Z'
    const char* host = nullptr;  // host directory (already expanded)
};

struct Config {
    DriveMapping drives[26] = {};
    int drive_count = 0;          // entries used in `drives`
    const char* host_cwd = nullptr;   // host working directory (nullptr: getcwd)
    const char* start_at = nullptr;   // where the start drive is chosen from (nullptr: host_cwd)
    const char* cwd_file = nullptr;   // ZOLT_CWD_FILE (nullptr: none)
    // The user's state folder for this program ($XDG_STATE_HOME/zolt), where
    // the DOS names given are kept across runs; nullptr: for this run only.
    const char* state_dir = nullptr;
    bool japanese = false;        // the locale names Japanese
    int argc = 0;
    const char* const* argv = nullptr;  // argv[0] is the program
    const char* const* environ = nullptr;  // nullptr: the host's
    bool test_mode = false;       // exits throw ProgramExit instead of ending the process
};

// Parses a ZOLT_DRIVES value ("C=/;D=~/work"). Returns false with a message
// in `error` (at most `error_size` bytes) when it is malformed or names a
// letter twice. `home` expands a leading '~'. Paths point into `storage`.
bool parse_drive_map(const char* value, const char* home, Config* config,
                     char* storage, size_t storage_size, char* error, size_t error_size);

// Reads the host settings (ZOLT_DRIVES, HOME, the locale, ZOLT_CWD_FILE,
// the working directory) and the command line (argv[0] the program): a
// single word that is_host_directory_word() accepts is taken by the host,
// and the run starts at the root of a drive that is that directory (one
// already mapped there, else a new one at the lowest free letter from C),
// with no DOS arguments. A bad ZOLT_DRIVES, or such a word that is not a
// directory, is one line on standard error and exit code 2. Called once by
// the entry, before the terminal is touched.
void boot(int argc, char** argv);

// The host's rule for `zolt PATH`: a word is a host directory when it is
// "." or "..", or holds a '/' after its first character, and is no word
// the DOS program reads (a drive "d:", or switches "/C", "/U", "/C/U").
// So "/usr/" and "./src" are directories, "/usr" is the switch /U.
bool is_host_directory_word(const char* word);
void boot(const Config& config);

// Makes this a Japanese DOS, or an English one, whatever the locale says
// (the PC-9801's always is Japanese; the host setting ZOLT_LANG chooses on
// the IBM): a Japanese DOS has a lead-byte table that is not empty and
// writes standard output in code page 932, an English one in 437.
void set_japanese(bool japanese = true);

// The exception a test-mode machine throws where the program would end.
struct ProgramExit {
    int code;
};

// Gives each host name (UTF-8 bytes, the entries of one directory, in any
// order) its 8.3 name in code page 932, zero-terminated, in out[i]. The
// names are unique and depend only on the set of names given.
void make_dos_names(const char* const* host_names, int count, char (*out)[13]);

// ---- the host machine's own ------------------------------------------------

// Writes through to the host file at once (after what write buffered):
// the bytes that reached it, fewer than `size` when the disk is full or the
// file size limit is reached. After a short count, as after any failed
// write, close keeps the old file and reports the failure.
size_t write_now(File* file, const void* data, size_t size);

// The host path of a DOS path, or nullptr (invalid drive, not resolvable).
// `out` receives at most `size` bytes.
const char* host_path(const char* dos_path, char* out, size_t size);

// Raises a critical error through the installed hook (test machines, and
// the kernel itself for not-ready drives); true when the answer is retry.
bool raise_critical_error(bool disk_error, uint8_t drive);

// 25h for the vectors other than 23h and 24h (seg:off).
void set_vector(uint8_t number, uint32_t seg_off);     // 25h for other vectors

// Ends the program on a fault of the machine itself (a program it cannot
// run on): files left open are abandoned, ZOLT_CWD_FILE is not written,
// the terminal is given back and then `message` (one line) goes to
// standard error; exit code 255.
[[noreturn]] void end_on_fault(const char* message);

// ---- tests ------------------------------------------------------------------

namespace testing {
// Allocations fail once `bytes` are in use (SIZE_MAX: no limit).
void set_memory_limit(size_t bytes);
size_t memory_in_use();
// What the program wrote to standard output since boot (unconverted bytes).
const char* stdout_bytes(size_t* size);
void clear_stdout();
// The message of the last end_on_fault since boot (empty: none).
const char* fault_message();
// Whether a scan since boot filled the program's tree table (1,024
// directories searched) before it searched the start directory: the end
// then says so on standard error.
bool start_left_out();
// Replaces the host's file search (the 66-character cases); nullptr restores it.
// find_first calls it with `first` true; find_next with the pattern nullptr,
// attributes 0 and `first` false. The hook keeps its own position (the
// record's reserved bytes are its own). Hooks stay set across boot.
using SearchHook = int (*)(const char* pattern, uint16_t attributes, SearchRecord* record, bool first);
void set_search_hook(SearchHook hook);
// Called instead of starting a program: run and wait passes `argument`
// nullptr and returns the hook's result; replace passes the host path of
// the batch file and then ends the program with the hook's result as its
// exit code (a negative result stands for a start that failed, and
// replace_program returns). In test mode without a hook no program starts
// and both fail.
using RunHook = int (*)(const char* interpreter, const char* argument);
void set_run_hook(RunHook hook);
// How many critical errors DOS has raised since boot, answered or not.
int critical_errors();
// How old a directory's times must be before they are trusted to show a
// later change (cached listings, directories kept open between searches);
// 0 trusts every directory. Boot sets it back to 0.1 s.
void set_change_window(int64_t ns);
// How many directory listings were read since boot (a file opened by a
// name that tells its entry reads none).
long listings_read();
// How many names a drive's table keeps at most, and how many bytes its
// file holds at most (boot sets them back to 65,536 and 16 MiB).
void set_name_limits(size_t records, size_t bytes);
// What the end of the program would tell about the tables of names (empty: nothing).
const char* name_notice();
// How many tables of names were taken apart since the start (a file opened
// by its name only looks it up in the table's file).
long name_tables_parsed();
// How many threads read a scan's directories ahead: 0 none, -1 as many as
// the processors allow (the default, which boot sets again). Threads once
// started stay.
void set_read_ahead_threads(int threads);
// The directories the read-ahead threads read since the start, and those
// of them the scans took; the threads hold at most read_ahead_window read
// or being read that no scan has taken or passed.
struct ReadAheadCounts {
    int read = 0;
    int taken = 0;
};
ReadAheadCounts read_ahead_counts();
constexpr int read_ahead_window = 32;
}  // namespace testing

}  // namespace machine::msdos
