// The set-up of the emulated DOS: the drive map of ZOLT_DRIVES, the
// language of the host locale, the start drive and directory taken from the
// host working directory (or from a directory given as the only word, on a
// drive whose root it is), the user's state folder (for the DOS names kept
// across runs), the command line and the environment (with COMSPEC). Called
// once by the executables' entry and by every test boot.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "machine/msdos/kernel.hpp"
#include "machine/platform/platform.hpp"

// Turns the host process's command line and environment into the one State that the rest of the
// emulated DOS reads. Control enters through boot(argc, argv), which gathers a Config from
// environment variables and hands it to boot(Config); that one clears what an earlier boot left,
// fills the drives, arguments and environment, and then picks the start directory. The Config only
// points at its strings, while State holds copies. The accessors at the end return pointers into
// State, so these last only until it changes or the next boot.
extern char** environ;

namespace machine::msdos {

using namespace kernel;

namespace {

// The path without its trailing slashes ("/" stays).
size_t trimmed_length(const char* path, size_t length) {
    while (length > 1 && path[length - 1] == '/') --length;
    return length;
}

// Writes the reason a map is refused, with the part of it concerned.
bool fail(char* error, size_t error_size, const char* format, std::string_view what) {
    // A string_view has no terminating zero, so its length goes in as the precision. Each format
    // must therefore hold exactly one %.*s, even where there is nothing to show and an empty
    // string is passed.
    if (error_size > 0) std::snprintf(error, error_size, format, int(what.size()), what.data());
    return false;
}

}  // namespace

bool parse_drive_map(const char* value, const char* home, Config* config, char* storage, size_t storage_size,
                     char* error, size_t error_size) {
    config->drive_count = 0;
    bool seen[26] = {};
    size_t used = 0;
    std::string_view rest(value ? value : "");
    while (!rest.empty()) {
        size_t end = rest.find(';');
        std::string_view pair = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (pair.empty()) continue;   // "C=/;" and ";;" are fine
        const char letter = dos_upper(pair[0]);
        if (pair.size() < 2 || letter < 'A' || letter > 'Z' || pair[1] != '=') {
            return fail(error, error_size, "\"%.*s\" is not LETTER=PATH", pair);
        }
        if (seen[letter - 'A']) return fail(error, error_size, "drive %.*s: is mapped twice", pair.substr(0, 1));
        seen[letter - 'A'] = true;
        std::string_view path = pair.substr(2);
        std::string expanded;
        if (path.empty()) return fail(error, error_size, "drive %.*s: has no path", pair.substr(0, 1));
        if (path[0] == '~') {
            if (path.size() > 1 && path[1] != '/') {
                return fail(error, error_size, "\"%.*s\": only ~ and ~/ name the home directory", path);
            }
            if (home == nullptr || *home == 0) {
                return fail(error, error_size, "\"%.*s\": HOME is not set", path);
            }
            expanded = std::string(home) + std::string(path.substr(1));
        } else {
            expanded = std::string(path);
        }
        if (expanded[0] != '/') return fail(error, error_size, "\"%.*s\" is not an absolute path", path);
        size_t length = trimmed_length(expanded.c_str(), expanded.size());
        if (used + length + 1 > storage_size) return fail(error, error_size, "the map is too long%.*s", "");
        std::memcpy(storage + used, expanded.c_str(), length);
        storage[used + length] = 0;
        config->drives[config->drive_count].letter = letter;
        config->drives[config->drive_count].host = storage + used;
        ++config->drive_count;
        used += length + 1;
    }
    if (config->drive_count == 0) return fail(error, error_size, "no drive is mapped%.*s", "");
    return true;
}

namespace {

const char* non_empty(const char* s) { return s && *s ? s : nullptr; }

// A host setting or start word the machine cannot be built from: one line
// on standard error, exit code 2, before the terminal is touched.
[[noreturn]] void refuse_start(const char* what, const char* why) {
    std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, what, why);
    std::exit(2);
}

// Whether a word of the command line is one the DOS program reads: a drive
// (any word whose second character is ':') or a row of switches ('/' and
// one character, once or more: /C, /U, /C/U).
bool is_dos_word(const char* word) {
    if (word[0] != 0 && word[1] == ':') return true;
    if (word[0] != '/') return false;
    for (const char* p = word; *p; p += 2)
        if (p[0] != '/' || p[1] == 0 || p[1] == '/') return false;
    return true;
}

}  // namespace

bool is_host_directory_word(const char* word) {
    if (!word || !*word || is_dos_word(word)) return false;
    if (std::strcmp(word, ".") == 0 || std::strcmp(word, "..") == 0) return true;
    return std::strchr(word + 1, '/') != nullptr;
}

namespace {

// Whether `root` is `path` or one of its ancestors.
bool is_ancestor(const std::string& root, const std::string& path) {
    // The root is the one trimmed path that ends in a slash, so the boundary test below would fail
    // for it. That test keeps /home/u from counting as an ancestor of /home/user.
    if (root == "/") return !path.empty() && path[0] == '/';
    return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

// The path with its links resolved, or empty.
std::string real_path(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// The start: the drive whose directory holds the host working directory
// most closely, at the deepest directory of that path DOS can hold.
void choose_start(const std::string& host_cwd) {
    // Both sides are resolved before they are compared, so a drive mapped through a symbolic link
    // still matches. With C=/ and D=/home/u, a working directory of /home/u/src starts on D: in
    // the directory for src.
    State& s = state();
    std::string cwd = real_path(host_cwd);
    if (cwd.empty()) cwd = host_cwd;
    int best = -1;
    std::string best_root;
    for (int d = 0; d < 26; ++d) {
        if (!s.drives[d].mapped) continue;
        std::string root = real_path(s.drives[d].host);
        if (root.empty() || !is_ancestor(root, cwd)) continue;
        // All candidates are ancestors of the same path, so the longer root is the deeper one; of
        // two equal roots the lower letter stays.
        if (best < 0 || root.size() > best_root.size()) best = d, best_root = root;
    }
    // No drive holds the working directory: the first mapped letter becomes current and its
    // directory is left as it was.
    if (best < 0) {
        for (int d = 0; d < 26; ++d) {
            if (s.drives[d].mapped) {
                s.current_drive = d;
                break;
            }
        }
        return;
    }
    s.current_drive = best;
    Chain chain;
    if (open_root(best, &chain) != Status::ok) return;
    std::string rest = cwd.substr(best_root == "/" ? 1 : best_root.size());
    size_t pos = 0;
    while (pos < rest.size()) {
        size_t slash = rest.find('/', pos);
        std::string part = rest.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        pos = slash == std::string::npos ? rest.size() : slash + 1;
        if (part.empty()) continue;
        const Listing* listing = chain.top().list();
        // The part is a host name, while enter_dir takes the DOS name, so the listing translates
        // between them. The first part that is not listed or cannot be entered ends the descent.
        const Entry* e = listing ? listing->find_host(part) : nullptr;
        if (!e || !enter_dir(&chain, e->dos)) break;
    }
    s.drives[best].current = chain.dos_parts();
}

}  // namespace

void boot(const Config& config) {
    abandon_open_files();
    reset_searches();
    reset_processes();
    State& s = state();
    s = State{};
    for (int i = 0; i < config.drive_count && i < 26; ++i) {
        const DriveMapping& m = config.drives[i];
        const char letter = dos_upper(m.letter);
        if (letter < 'A' || letter > 'Z' || m.host == nullptr) continue;
        Drive& d = s.drives[letter - 'A'];
        d.mapped = true;
        d.host.assign(m.host, trimmed_length(m.host, std::strlen(m.host)));
        if (d.host.empty()) d.host = "/";
        if (letter - 'A' + 1 > s.drive_count) s.drive_count = letter - 'A' + 1;
    }
    s.japanese = config.japanese;
    s.test_mode = config.test_mode;
    if (config.argc > 0 && config.argv && config.argv[0]) s.first_word = config.argv[0];
    char self[PATH_MAX];   // the host program, whatever it runs
    if (platform::executable_path(self, sizeof self)) {
        const char* slash = std::strrchr(self, '/');
        s.program = slash ? slash + 1 : self;
    }
    setup_name_tables(config.state_dir);
    for (int i = 1; i < config.argc && config.argv; ++i) s.args.emplace_back(config.argv[i] ? config.argv[i] : "");

    const char* const* env = config.environ ? config.environ : environ;
    bool has_comspec = false;
    const char* shell = nullptr;
    for (int i = 0; env && env[i]; ++i) {
        s.env.emplace_back(env[i]);
        if (std::strncmp(env[i], "COMSPEC=", 8) == 0) has_comspec = true;
        if (std::strncmp(env[i], "SHELL=", 6) == 0) shell = env[i] + 6;
    }
    if (!has_comspec) s.env.push_back(std::string("COMSPEC=") + (non_empty(shell) ? shell : "/bin/sh"));

    std::string cwd;
    if (config.host_cwd) {
        cwd = config.host_cwd;
    } else {
        char buf[PATH_MAX];
        if (getcwd(buf, sizeof buf)) cwd = buf;
    }
    // A relative ZOLT_CWD_FILE is where the program started, wherever the
    // directory is at the end.
    s.cwd_file = config.cwd_file ? config.cwd_file : "";
    if (!s.cwd_file.empty() && s.cwd_file[0] != '/') s.cwd_file = (cwd == "/" ? "" : cwd) + "/" + s.cwd_file;
    s.start_host = config.start_at ? std::string(config.start_at) : cwd;
    choose_start(s.start_host);
    save_name_tables(false);   // the names of the way there
    s.start_drive = s.current_drive;
    s.start_dir = join_dos(s.drives[s.current_drive].current);

    // A file size limit, or a pipe whose reader is gone, makes a write fail
    // instead of ending the program.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
}

// Output still held is converted by the value in force when it is flushed, not when it was
// written.
void set_japanese(bool japanese) { state().japanese = japanese; }

void boot(int argc, char** argv) {
    static char storage[8192];
    static std::string home_copy;
    Config config;
    const char* home = non_empty(getenv("HOME"));
    const char* drives = non_empty(getenv("ZOLT_DRIVES"));
    if (drives) {
        char error[256];
        if (!parse_drive_map(drives, home, &config, storage, sizeof storage, error, sizeof error)) {
            refuse_start("ZOLT_DRIVES", error);
        }
    } else {
        config.drives[0] = {'C', "/"};
        config.drive_count = 1;
        if (home) {
            home_copy.assign(home, trimmed_length(home, std::strlen(home)));
            if (home_copy != "/") {
                config.drives[1] = {'D', home_copy.c_str()};
                config.drive_count = 2;
            }
        }
    }
    const char* locale = non_empty(getenv("LC_ALL"));
    if (!locale) locale = non_empty(getenv("LC_CTYPE"));
    if (!locale) locale = getenv("LANG");
    config.japanese = locale && std::strncmp(locale, "ja", 2) == 0;
    config.cwd_file = non_empty(getenv("ZOLT_CWD_FILE"));
    // The user's state folder: $XDG_STATE_HOME (when absolute), else ~/.local/state.
    static std::string state_dir;
    const char* xdg = non_empty(getenv("XDG_STATE_HOME"));
    if (xdg && xdg[0] == '/') {
        state_dir = std::string(xdg) + "/zolt";
    } else if (home) {
        state_dir = std::string(home) + "/.local/state/zolt";
    }
    config.state_dir = state_dir.empty() ? nullptr : state_dir.c_str();
    config.argc = argc;
    config.argv = argv;
    config.environ = environ;
    // `zolt PATH`: the tree of that directory, on the drive whose root it
    // is, or on a drive of its own at the lowest free letter from C; the
    // word is the host's, not the DOS program's.
    static std::string start_root;
    if (argc == 2 && argv[1] && is_host_directory_word(argv[1])) {
        char buf[PATH_MAX];
        if (!realpath(argv[1], buf)) refuse_start(argv[1], platform::error_text(errno));
        struct stat st;
        if (stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) refuse_start(argv[1], "not a directory");
        start_root = buf;
        bool mapped = false;
        bool used[26] = {};
        for (int i = 0; i < config.drive_count; ++i) {
            used[config.drives[i].letter - 'A'] = true;
            char root[PATH_MAX];
            if (realpath(config.drives[i].host, root) && start_root == root) mapped = true;
        }
        if (!mapped) {
            int letter = -1;   // C to Z, then A and B
            for (int k = 0; k < 26 && letter < 0; ++k)
                if (!used[(k + 2) % 26]) letter = (k + 2) % 26;
            if (letter < 0) refuse_start(argv[1], "every drive letter is mapped (ZOLT_DRIVES)");
            config.drives[config.drive_count++] = {char('A' + letter), start_root.c_str()};
        }
        config.start_at = start_root.c_str();
        config.argc = 1;   // the DOS program gets no arguments
    }
    boot(config);
}

// ---- environment and command line ---------------------------------------------------

}  // namespace machine::msdos

// The services of services/msdos.hpp on this kernel.
namespace services::msdos {
using namespace ::machine::msdos;

const char* env_get(const char* name) {
    size_t n = std::strlen(name);
    for (const std::string& e : state().env) {
        // The '=' must follow the name directly, so PATH does not match PATHEXT=. Case matters,
        // the first match wins, and an empty value gives "" rather than null.
        if (e.size() > n && e[n] == '=' && e.compare(0, n, name) == 0) return e.c_str() + n + 1;
    }
    return nullptr;
}

const char* env_entry(int index) {
    const auto& env = state().env;
    // Null past the end lets a caller step through the entries until it meets one.
    return index >= 0 && size_t(index) < env.size() ? env[size_t(index)].c_str() : nullptr;
}

int arg_count() { return int(state().args.size()); }

const char* arg(int index) {
    const auto& args = state().args;
    return index >= 0 && size_t(index) < args.size() ? args[size_t(index)].c_str() : nullptr;
}

}  // namespace services::msdos

namespace machine::msdos {

}  // namespace machine::msdos
