// The process side of the emulated DOS: the critical-error hook (24h), the
// Ctrl-Break vector (23h) and the vector table, the double-byte lead table
// (6300h), the memory blocks (48h / 49h), standard output (converted to
// the locale's encoding in pieces of a bounded size: at once where it is
// not a terminal, else spooled to a temporary file while the front end
// owns the terminal and written after it is given back),
// running and replacing programs (4Bh) and the end of the program (4Ch)
// with ZOLT_CWD_FILE, written once the terminal is given back.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/msdos/kernel.hpp"
#include "machine/platform/platform.hpp"
#include "machine/terminal/frontend.hpp"

namespace machine::msdos {

using namespace kernel;

namespace {

CriticalHandler critical_handler = nullptr;
int critical_errors_raised = 0;   // since boot, for tests
void (*break_handler)() = nullptr;
uint32_t vectors[256] = {};
testing::RunHook run_hook = nullptr;

size_t memory_limit = SIZE_MAX;
size_t memory_used = 0;
uint32_t memory_generation = 1;   // blocks of an earlier boot no longer count

// Standard output. Bytes gather in `pending_stdout` up to a piece; a full
// piece goes to the host at once where standard output is not a terminal
// (a file, a pipe), else to the spool, an unnamed temporary file, until the
// front end has given the terminal back. So the memory it takes stays the
// same whatever a program writes.
constexpr size_t stdout_piece = 65536;
std::string pending_stdout;   // not yet written to the host or the spool
int stdout_spool = -1;        // what waits for the terminal, in order; -1: none yet
std::string recorded_stdout;  // test mode: everything since boot
std::string recorded_fault;   // the last fault message since boot, for tests

struct alignas(std::max_align_t) BlockHeader {
    size_t size;
    uint32_t generation;
};

// The encoding of the host locale; UTF-8 where the locale names none or ASCII.
std::string locale_codeset() {
    std::string codeset = "UTF-8";
    locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(0));
    if (loc != locale_t(0)) {
        const char* name = nl_langinfo_l(CODESET, loc);
        if (name && *name && std::strcmp(name, "ANSI_X3.4-1968") != 0 && std::strcmp(name, "ASCII") != 0) {
            codeset = name;
        }
        freelocale(loc);
    }
    return codeset;
}

// The program's bytes (code page 932, or 437 in English) in the locale's
// encoding; a byte that does not convert becomes '?'.
std::string to_host_text(const std::string& bytes, bool japanese) {
    bool ascii = true;
    for (char c : bytes) ascii = ascii && uint8_t(c) < 0x80;
    if (ascii) return bytes;
    const char* from = japanese ? "CP932" : "IBM437";
    iconv_t cd = iconv_open(locale_codeset().c_str(), from);
    if (cd == iconv_t(-1)) cd = iconv_open("UTF-8", from);
    if (cd == iconv_t(-1)) return bytes;
    std::string out;
    char* src = const_cast<char*>(bytes.data());
    size_t left = bytes.size();
    char buf[4096];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, size_t(dst - buf));
        if (r == size_t(-1) && errno != E2BIG) {
            size_t skip = (japanese && is_lead(uint8_t(*src)) && left > 1) ? 2 : 1;
            out.push_back('?');
            src += skip;
            left -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

// The DOS current directory of the current drive as an open chain.
bool open_current(Chain* chain) {
    DosPath here;
    here.drive = state().current_drive;
    return drive_valid(here.drive) && walk(here, 0, chain) == Status::ok;
}

// What the machine ignores for itself (a closed pipe, the file size limit:
// the write fails instead) is the default again for a program it starts.
void restore_child_signals() {
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
}

// The program's shell is left with EXIT, as COMMAND.COM is. Where the shell
// can be taught that without the user's start-up files being changed, it
// is: bash takes an exported function from the environment, fish a command
// to run after its configuration, and zsh reads its first start-up file
// from a folder of ours (ZDOTDIR), which puts the user's ZDOTDIR back, so
// that zsh goes on to the user's own files as always. Other shells (dash,
// ksh, ...) end with their own exit.
struct ShellStart {
    std::vector<std::string> args;   // after argument zero
    std::vector<std::string> env;    // added to the host's environment
    std::string folder;              // made for the shell, removed after it
};

// The .zshenv of the folder given to zsh as ZDOTDIR.
constexpr char zsh_start[] =
    "# zolt's H shell: EXIT as on DOS; then the user's own start-up files.\n"
    "if (( ${+ZOLT_USER_ZDOTDIR} )); then ZDOTDIR=$ZOLT_USER_ZDOTDIR; else unset ZDOTDIR; fi\n"
    "unset ZOLT_USER_ZDOTDIR\n"
    "EXIT() { exit \"$@\" }\n"
    "[[ -r ${ZDOTDIR:-$HOME}/.zshenv ]] && source ${ZDOTDIR:-$HOME}/.zshenv\n";

// A folder holding zsh's first start-up file, or "" when none can be made
// (zsh then starts as usual, without EXIT).
std::string zsh_folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/zolt-zsh.XXXXXX";
    if (!mkdtemp(folder.data())) return std::string();
    std::string file = folder + "/.zshenv";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && kernel::write_all(fd, zsh_start, sizeof zsh_start - 1);
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (ok) return folder;
    ::unlink(file.c_str());
    ::rmdir(folder.c_str());
    return std::string();
}

ShellStart shell_start(const char* interpreter) {
    const char* slash = std::strrchr(interpreter, '/');
    std::string name = slash ? slash + 1 : interpreter;
    ShellStart start;
    if (name == "bash") start.env.push_back("BASH_FUNC_EXIT%%=() { builtin exit \"$@\"\n}");
    if (name == "fish") start.args = {"-C", "function EXIT; exit $argv; end"};
    if (name == "zsh") {
        start.folder = zsh_folder();
        if (!start.folder.empty()) {
            const char* user = std::getenv("ZDOTDIR");
            if (user) start.env.push_back(std::string("ZOLT_USER_ZDOTDIR=") + user);
            start.env.push_back("ZDOTDIR=" + start.folder);
        }
    }
    return start;
}

void remove_shell_folder(const ShellStart& start) {
    if (start.folder.empty()) return;
    ::unlink((start.folder + "/.zshenv").c_str());
    ::rmdir(start.folder.c_str());
}

// Starts `interpreter` in the DOS current directory and waits for it; its
// exit status, or -1 when it could not be started.
int spawn_and_wait(const char* interpreter) {
    Chain here;
    bool have_dir = open_current(&here);
    // Built before the fork: the child only calls what is safe there.
    ShellStart start = shell_start(interpreter);
    std::vector<char*> argv{const_cast<char*>(interpreter)};
    for (std::string& a : start.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = ::environ; e && *e; ++e) {
        // What the shell is given below replaces the host's own.
        bool replaced = false;
        for (const std::string& mine : start.env) {
            size_t eq = mine.find('=');
            replaced = replaced || (std::strncmp(*e, mine.c_str(), eq + 1) == 0);
        }
        if (!replaced) envp.push_back(*e);
    }
    for (std::string& e : start.env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int report[2];
    if (!platform::make_pipe(report, false)) {
        remove_shell_folder(start);
        return -1;
    }
    struct sigaction ignore {}, old_int {}, old_quit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // The shell gets the terminal's Ctrl-C; the machine waits through it.
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        restore_child_signals();
        if (have_dir && fchdir(here.top().fd) != 0) {}
        execve(interpreter, argv.data(), envp.data());
        int e = errno;
        if (::write(report[1], &e, sizeof e) < 0) {}
        _exit(127);
    }
    ::close(report[1]);
    int result = -1;
    if (pid > 0) {
        int e = 0;
        ssize_t n;
        do n = ::read(report[0], &e, sizeof e);
        while (n < 0 && errno == EINTR);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        if (n <= 0) result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::close(report[0]);
    remove_shell_folder(start);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return result;
}

}  // namespace

// ---- critical errors and vectors ------------------------------------------------------

}  // namespace machine::msdos

// The services of services/msdos.hpp on this kernel.
namespace services::msdos {
using namespace ::machine::msdos;

void set_critical_handler(CriticalHandler handler) { critical_handler = handler; }
void set_break_handler(void (*handler)()) { break_handler = handler; }

uint32_t get_vector(uint8_t number) { return vectors[number]; }

const uint8_t* dbcs_lead_table() {
    static const uint8_t japanese[] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
    static const uint8_t none[] = {0, 0};
    return state().japanese ? japanese : none;
}

// ---- memory ------------------------------------------------------------------------------

void* allocate(size_t bytes) {
    if (bytes > memory_limit || memory_used > memory_limit - bytes) return nullptr;
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (!header) return nullptr;
    header->size = bytes;
    header->generation = memory_generation;
    memory_used += bytes;
    return header + 1;
}

void release(void* block) {
    if (!block) return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->generation == memory_generation) memory_used -= header->size;
    std::free(header);
}

}  // namespace services::msdos

namespace machine::msdos {

bool raise_critical_error(bool disk_error, uint8_t drive) {
    ++critical_errors_raised;
    if (!critical_handler) return false;
    uint16_t code = 0;
    return critical_handler(disk_error, drive, &code) == Answer::retry;
}

void set_vector(uint8_t number, uint32_t seg_off) { vectors[number] = seg_off; }

void testing::set_memory_limit(size_t bytes) { memory_limit = bytes; }
size_t testing::memory_in_use() { return memory_used; }

// ---- standard output --------------------------------------------------------------------

namespace {

// The spool for output that waits for the terminal; -1 when none can be made.
int open_spool() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    int dir_fd = platform::open_directory_handle(AT_FDCWD, dir.c_str(), true);
    int fd = dir_fd >= 0 ? platform::open_unnamed_file(dir_fd, 0600, true) : -1;
    if (dir_fd >= 0) ::close(dir_fd);
    if (fd >= 0) return fd;
    std::string name = dir + "/zolt-stdout.XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

// How much of `bytes` ends on a whole character: a lead byte at the end of
// a Japanese piece waits for its second byte in the next one.
size_t whole_characters(const std::string& bytes, bool japanese) {
    if (!japanese) return bytes.size();
    size_t i = 0;
    while (i < bytes.size()) {
        if (is_lead(uint8_t(bytes[i]))) {
            if (i + 1 == bytes.size()) return i;
            i += 2;
        } else {
            ++i;
        }
    }
    return bytes.size();
}

// Writes `bytes` to standard output in the locale's encoding; the text
// written (for the front end's line tracking).
std::string emit_stdout(std::string bytes) {
    // Messages may quote names from a tree file: a control byte there
    // must not reach the terminal as one (an escape sequence, a bell).
    // Neither code page has a control byte inside a double-byte character.
    for (char& c : bytes) {
        uint8_t b = uint8_t(c);
        if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7f) c = '?';
    }
    std::string text = to_host_text(bytes, state().japanese);
    kernel::write_all(1, text.data(), text.size());
    return text;
}

// Sends the whole characters of the pending piece on: to the host at once,
// or to the spool while standard output is the terminal the front end owns.
void pass_on_pending(bool to_host) {
    size_t n = whole_characters(pending_stdout, state().japanese);
    if (n == 0) return;
    if (to_host) {
        emit_stdout(pending_stdout.substr(0, n));
    } else {
        if (stdout_spool < 0) stdout_spool = open_spool();
        if (stdout_spool < 0) return;   // no room anywhere: it waits in memory
        kernel::write_all(stdout_spool, pending_stdout.data(), n);   // a full disk loses it
    }
    pending_stdout.erase(0, n);
}

}  // namespace
}  // namespace machine::msdos

// The services of services/msdos.hpp on this kernel.
namespace services::msdos {
using namespace ::machine::msdos;

void write_stdout(const char* bytes, size_t size) {
    if (state().test_mode) {
        recorded_stdout.append(bytes, size);
        return;
    }
    while (size > 0) {
        size_t n = std::min(size, stdout_piece - std::min(stdout_piece, pending_stdout.size()));
        if (n == 0) n = size;   // a piece kept back for want of a spool
        pending_stdout.append(bytes, n);
        bytes += n;
        size -= n;
        if (pending_stdout.size() >= stdout_piece) pass_on_pending(!isatty(1));
    }
}

}  // namespace services::msdos

namespace machine::msdos {

const char* testing::stdout_bytes(size_t* size) {
    *size = recorded_stdout.size();
    return recorded_stdout.data();
}

void testing::clear_stdout() { recorded_stdout.clear(); }

namespace kernel {

void flush_stdout() {
    if (state().test_mode) {
        pending_stdout.clear();
        return;
    }
    std::string text;
    if (stdout_spool >= 0) {
        // The spool in order, a piece at a time, a character split between
        // two pieces kept whole.
        std::string piece;
        char buf[stdout_piece];
        off_t at = 0;
        for (;;) {
            ssize_t n = pread(stdout_spool, buf, sizeof buf, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            at += n;
            piece.append(buf, size_t(n));
            size_t whole = whole_characters(piece, state().japanese);
            if (whole == 0) continue;
            text = emit_stdout(piece.substr(0, whole));
            piece.erase(0, whole);
        }
        ::close(stdout_spool);
        stdout_spool = -1;
        pending_stdout.insert(0, piece);
    }
    if (!pending_stdout.empty()) text = emit_stdout(pending_stdout);
    pending_stdout.clear();
    pending_stdout.shrink_to_fit();
    // The next prompt starts a line of its own, as after a DOS program.
    if (terminal::installed_frontend()) terminal::frontend().output_written(text.data(), text.size());
}

// Says on standard error why ZOLT_CWD_FILE was not written.
bool cwd_file_refused(const std::string& file, const char* why) {
    // On a line of its own, not over the command the cursor went back to.
    if (terminal::installed_frontend()) terminal::frontend().output_written(nullptr, 0);
    std::fprintf(stderr, "%s: ZOLT_CWD_FILE %s: %s; the directory is not passed on\n",
                 program_invocation_short_name, file.c_str(), why);
    return false;
}

void note_subdir_search(const Chain& dir) {
    State& s = state();
    if (dir.drive != s.start_drive || s.start_dir.empty() || s.start_left_out) return;
    if (dir.levels.size() <= 1) {
        s.scanned.clear();
        s.start_scanned = false;
    }
    if (s.scanned.size() >= program_tree_limit) return;
    std::string key = join_dos(dir.dos_parts());
    if (key == s.start_dir) s.start_scanned = true;
    s.scanned.insert(std::move(key));
    if (s.scanned.size() == program_tree_limit && !s.start_scanned) s.start_left_out = true;
}

namespace {

// The word as a shell reads it back: quoted when it holds more than
// letters, digits and / . _ - + , : @ %.
std::string shell_word(const std::string& word) {
    bool plain = !word.empty();
    for (unsigned char c : word)
        if (!std::isalnum(c) && !std::strchr("/._-+,:@%", c)) plain = false;
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// After the end: when a scan filled the tree before the directory the
// run started in, the user learns why the cursor was not on it, and the
// ways to a tree that holds it.
void tell_start_left_out() {
    State& s = state();
    if (!s.start_left_out || s.test_mode) return;
    s.start_left_out = false;   // once
    if (terminal::installed_frontend()) terminal::frontend().output_written(nullptr, 0);
    std::string dir = s.start_host;
    if (dir.empty() || dir.back() != '/') dir += '/';
    // The way to type it: `zolt PATH`, or for a DOS executable on the CPU
    // `zoltexe PROGRAM.EXE PATH`.
    std::string command = program_invocation_short_name;
    size_t slash = s.first_word.rfind('/');
    std::string first_name = s.first_word.substr(slash == std::string::npos ? 0 : slash + 1);
    if (!s.first_word.empty() && first_name != program_invocation_short_name)
        command += " " + shell_word(s.first_word);
    std::fprintf(stderr,
                 "%s: %s, where the run started, is not in the tree: the tree was full (1,024\n"
                 "  directories) before it. For its own tree give that directory as the only word\n"
                 "  (%s %s), or map a drive to it in ZOLT_DRIVES.\n",
                 program_invocation_short_name, s.start_host.c_str(), command.c_str(), shell_word(dir).c_str());
}

}  // namespace

bool write_cwd_file() {
    State& s = state();
    if (s.cwd_file.empty() || !drive_valid(s.current_drive)) return true;
    const std::string now = join_dos(s.drives[s.current_drive].current);
    if (s.current_drive == s.start_drive && now == s.start_dir) return true;
    Chain chain;
    if (!open_current(&chain)) return true;
    std::string path = chain.host_path();

    // The file is replaced whole by a new one beside it; what is there now
    // must be a plain file (never followed if it is a link, never opened:
    // a FIFO there would block).
    const std::string& file = s.cwd_file;
    size_t slash = file.rfind('/');
    std::string folder = slash == 0 ? "/" : file.substr(0, slash);
    std::string name = file.substr(slash + 1);
    if (name.empty()) return cwd_file_refused(file, "names a folder");
    int dir_fd = platform::open_directory_handle(AT_FDCWD, folder.c_str(), true);
    if (dir_fd < 0) return cwd_file_refused(file, platform::error_text(errno));
    struct stat st;
    bool ok = true;
    mode_t mode = 0600;   // a new file is the user's alone; one replaced keeps its mode
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) ok = cwd_file_refused(file, "is a symbolic link");
        else if (!S_ISREG(st.st_mode)) ok = cwd_file_refused(file, "is not a regular file");
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        ok = cwd_file_refused(file, platform::error_text(errno));
    }
    if (ok) {
        Replacement r = start_replacement(dir_fd, name, mode);
        if (r.fd >= 0) fchmod(r.fd, mode);   // as it was, whatever the umask
        if (r.fd < 0) {
            ok = cwd_file_refused(file, platform::error_text(errno));
        } else if (!kernel::write_all(r.fd, path.data(), path.size())) {
            int e = errno;
            drop_replacement(r, dir_fd);
            ok = cwd_file_refused(file, platform::error_text(e));
        } else if (!finish_replacement(r, dir_fd, name)) {
            ok = cwd_file_refused(file, platform::error_text(errno));
        }
    }
    ::close(dir_fd);
    return ok;
}

void reset_processes() {
    critical_handler = nullptr;
    critical_errors_raised = 0;
    break_handler = nullptr;
    std::memset(vectors, 0, sizeof vectors);
    memory_limit = SIZE_MAX;
    memory_used = 0;
    ++memory_generation;
    pending_stdout.clear();
    if (stdout_spool >= 0) ::close(stdout_spool);
    stdout_spool = -1;
    recorded_stdout.clear();
    recorded_fault.clear();
}

}  // namespace kernel

namespace {

// Ends the program at once with `code`, after a failure of its last step.
[[noreturn]] void end_now(int code) {
    if (state().test_mode) {
        flush_stdout();
        throw ProgramExit{code};
    }
    terminal::frontend().shutdown();
    flush_stdout();
    std::exit(code);
}

}  // namespace

// ---- programs and the end -----------------------------------------------------------------

int testing::critical_errors() { return critical_errors_raised; }

void testing::set_run_hook(RunHook hook) { run_hook = hook; }

}  // namespace machine::msdos

// The services of services/msdos.hpp on this kernel.
namespace services::msdos {
using namespace ::machine::msdos;
namespace terminal = ::machine::terminal;

int run_and_wait(const char* interpreter) {
    if (!interpreter || (state().test_mode && !run_hook)) return -1;
    forget_found_dir();   // the shell may change anything
    save_name_tables(false);
    terminal::frontend().hand_back();
    flush_stdout();
    int result = run_hook ? run_hook(interpreter, nullptr) : spawn_and_wait(interpreter);
    terminal::frontend().take_again();
    return result;
}

void replace_program(const char* interpreter, const char* batch) {
    if (!interpreter || !batch) return;
    // The batch file, by its DOS name in the current directory.
    DosPath p = parse_path(batch);
    if (!drive_valid(p.drive) || p.parts.empty()) return;
    Chain dir;
    if (walk(p, p.parts.size() - 1, &dir) != Status::ok) return;
    const Listing* listing = dir.top().list();
    const Entry* e = listing ? listing->find(p.parts.back()) : nullptr;
    if (!e) return;
    std::string batch_path = dir.host_path();
    if (batch_path.back() != '/') batch_path.push_back('/');
    batch_path += e->host;
    save_name_tables(false);

    if (run_hook) {
        terminal::frontend().shutdown();
        if (!write_cwd_file()) end_now(255);
        flush_stdout();
        int code = run_hook(interpreter, batch_path.c_str());
        if (code < 0) return;
        if (state().test_mode) throw ProgramExit{code & 0xFF};
        terminal::frontend().shutdown();
        std::exit(code & 0xFF);
    }
    if (state().test_mode) return;
    Chain here;
    if (!open_current(&here) || fchdir(here.top().fd) != 0) return;
    // The terminal goes back first: nothing after it can leave it raw.
    terminal::frontend().shutdown();
    if (!write_cwd_file()) end_now(255);
    flush_stdout();
    tell_start_left_out();
    char* argv[] = {const_cast<char*>(interpreter), batch_path.data(), nullptr};
    restore_child_signals();
    execv(interpreter, argv);
    // The start failed: the terminal stays given back, the program ends.
}

void exit_program(int code) {
    kernel::abandon_open_files();
    save_name_tables(false);
    if (state().test_mode) {
        if (!write_cwd_file()) code = 255;
        flush_stdout();
        throw ProgramExit{code & 0xFF};
    }
    // The terminal goes back first: a file that cannot be written then
    // leaves a message on a sane terminal, and a signal meanwhile ends the
    // process at once.
    terminal::frontend().shutdown();
    if (!write_cwd_file()) code = 255;
    flush_stdout();
    tell_start_left_out();
    const std::string notice = name_table_notice();
    kernel::write_all(2, notice.data(), notice.size());
    std::exit(code & 0xFF);
}

}  // namespace services::msdos

namespace machine::msdos {

void end_on_fault(const char* message) {
    kernel::abandon_open_files();
    recorded_fault = message;
    if (state().test_mode) throw ProgramExit{255};
    terminal::frontend().give_up();
    flush_stdout();
    std::string line = std::string(message) + "\n";
    kernel::write_all(2, line.data(), line.size());
    std::exit(255);
}

const char* testing::fault_message() { return recorded_fault.c_str(); }

bool testing::start_left_out() { return state().start_left_out; }

}  // namespace machine::msdos
