// The benchmark harness: runs a program on a pseudo-terminal of a fixed
// size, sends keys, and measures what reaches the terminal. One "settle"
// is: write the key, read until the output has been silent for 40 ms,
// count the bytes and the time to the last byte.
//
//   pty_measure [--cols N] [--rows N] [--first] [--silence MS]
//               [--key NAME --repeat N] [--between KEYS] [--idle SECONDS]
//               [--quit KEYS] [--mute]
//               [--env NAME=VALUE] [--unset NAME] -- PROGRAM ARGS...
//
// Prints one line per measurement: "name median_ms median_bytes [extra]".
// --first        time from spawn to the first screen (or to EOF)
// --silence MS   the silence that ends the first screen (default 40; a
//                longer one keeps a slow frame of a scan from ending it early)
// --key NAME     send NAME (down, up, pgdn, pgup, right, left, shift-up,
//                shift-down, or a literal "x:TEXT") --repeat times
// --between K  after each timed key has settled, send K and let it settle,
//                untimed (a key that opens a window, closed again each time)
// --idle S       after one quiet second (the timed events of the last key
//                are over by then), stay idle S seconds and count the
//                program's context switches (its wake-ups) meanwhile
// --quit KEYS    keys that end the program (default: ESC)
// --mute         answer no query: a terminal that never replies
// --env, --unset the program's environment, set here so that no env(1)
//                process is timed with it
// At the end: peak RSS (VmHWM) of the program in kB.
// Like a terminal, the harness answers the primary device-attributes query
// (ESC [ c) as an xterm does, so a program that waits for the reply is not
// timed at its time-out, and sends the cursor keys in their application
// form (ESC O A) while the program has asked for it (ESC [ ? 1 h).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
int silence_ms = 40;

struct Settle {
    double ms = 0;      // time to the last byte
    size_t bytes = 0;
    bool eof = false;
};

int master_fd = -1;
pid_t child = -1;

std::string tail;   // the end of the previous read, for a sequence split between reads
bool application_cursor = false;
bool mute = false;

// Answers each device-attributes query in the output and follows the cursor key mode.
void watch_output(const char* data, size_t n) {
    static const std::string query = "\x1b[c", reply = "\x1b[?62;22c";
    static const std::string app_on = "\x1b[?1h", app_off = "\x1b[?1l";
    std::string text = tail + std::string(data, n);
    for (size_t at = text.find(query); at != std::string::npos; at = text.find(query, at + 1)) {
        if (at + query.size() <= tail.size() || mute) continue;   // answered last time
        if (write(master_fd, reply.data(), reply.size()) < 0) {}
    }
    size_t on = text.rfind(app_on), off = text.rfind(app_off);
    if (on != std::string::npos && (off == std::string::npos || on > off)) application_cursor = true;
    if (off != std::string::npos && (on == std::string::npos || off > on)) application_cursor = false;
    size_t keep = app_on.size() - 1;
    tail = text.size() < keep ? text : text.substr(text.size() - keep);
}

// Reads until the output has been silent for `silence` ms (or EOF).
Settle settle(Clock::time_point start, int silence = silence_ms) {
    Settle s;
    Clock::time_point last = start;
    char buf[65536];
    for (;;) {
        pollfd p{master_fd, POLLIN, 0};
        int r = poll(&p, 1, silence);
        if (r == 0) break;
        if (r < 0) continue;
        ssize_t n = read(master_fd, buf, sizeof buf);
        if (n <= 0) {
            s.eof = true;   // a program that ends: its time runs to the end
            last = Clock::now();
            break;
        }
        s.bytes += static_cast<size_t>(n);
        last = Clock::now();
        watch_output(buf, static_cast<size_t>(n));
    }
    s.ms = std::chrono::duration<double, std::milli>(last - start).count();
    return s;
}

std::string key_bytes(const std::string& name) {
    const char* cursor = application_cursor ? "\x1bO" : "\x1b[";
    if (name == "down") return cursor + std::string("B");
    if (name == "up") return cursor + std::string("A");
    if (name == "right") return cursor + std::string("C");
    if (name == "left") return cursor + std::string("D");
    if (name == "pgdn") return "\x1b[6~";
    if (name == "pgup") return "\x1b[5~";
    if (name == "shift-up") return "\x1b[1;2A";
    if (name == "shift-down") return "\x1b[1;2B";
    if (name == "esc") return "\x1b";
    if (name == "enter") return "\r";
    if (name.rfind("x:", 0) == 0) return name.substr(2);
    return name;
}

long status_field(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int cols = 80, rows = 25, repeat = 30, first_silence = silence_ms;
    bool first = false;
    double idle_s = 0;
    std::vector<std::string> keys, env_set, env_unset;
    std::string quit = "\x1b", between;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") { ++i; break; }
        if (a == "--cols") cols = std::atoi(argv[++i]);
        else if (a == "--rows") rows = std::atoi(argv[++i]);
        else if (a == "--first") first = true;
        else if (a == "--silence") first_silence = std::atoi(argv[++i]);
        else if (a == "--key") keys.push_back(argv[++i]);
        else if (a == "--repeat") repeat = std::atoi(argv[++i]);
        else if (a == "--idle") idle_s = std::atof(argv[++i]);
        else if (a == "--quit") quit = key_bytes(argv[++i]);
        else if (a == "--between") between = key_bytes(argv[++i]);
        else if (a == "--env") env_set.push_back(argv[++i]);
        else if (a == "--unset") env_unset.push_back(argv[++i]);
        else if (a == "--mute") mute = true;
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: pty_measure [options] -- program args...\n");
        return 2;
    }
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    Clock::time_point start = Clock::now();
    child = forkpty(&master_fd, nullptr, nullptr, &ws);
    if (child < 0) { std::perror("forkpty"); return 2; }
    if (child == 0) {
        setenv("TERM", "xterm-256color", 1);
        for (const std::string& name : env_unset) unsetenv(name.c_str());
        for (const std::string& entry : env_set) {
            size_t eq = entry.find('=');
            if (eq != std::string::npos) setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
        execvp(argv[i], argv + i);
        _exit(127);
    }
    Settle s0 = settle(start, first_silence);
    if (first) std::printf("first_screen %.2f %zu\n", s0.ms, s0.bytes);
    for (const std::string& k : keys) {
        std::vector<double> ms, bytes;
        for (int r = 0; r < repeat && !s0.eof; ++r) {
            std::string b = key_bytes(k);
            Clock::time_point t = Clock::now();
            if (write(master_fd, b.data(), b.size()) < 0) break;
            Settle s = settle(t);
            ms.push_back(s.ms);
            bytes.push_back(static_cast<double>(s.bytes));
            if (s.eof) break;
            if (!between.empty()) {
                if (write(master_fd, between.data(), between.size()) < 0) break;
                if (settle(Clock::now()).eof) break;
            }
        }
        std::printf("key_%s %.3f %.0f\n", k.c_str(), median(ms), median(bytes));
    }
    if (idle_s > 0 && !s0.eof) {
        settle(Clock::now(), 1000);
        long v0 = status_field(child, "voluntary_ctxt_switches:");
        long n0 = status_field(child, "nonvoluntary_ctxt_switches:");
        usleep(static_cast<useconds_t>(idle_s * 1e6));
        long v1 = status_field(child, "voluntary_ctxt_switches:");
        long n1 = status_field(child, "nonvoluntary_ctxt_switches:");
        std::printf("idle_wakeups %ld %ld\n", (v1 - v0), (n1 - n0));
    }
    long hwm = status_field(child, "VmHWM:");
    if (!s0.eof) {
        if (write(master_fd, quit.data(), quit.size()) < 0) {}
        settle(Clock::now());
    }
    if (!s0.eof) kill(child, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    std::printf("peak_rss_kb %ld\n", std::max(hwm, static_cast<long>(usage.ru_maxrss)));
    return 0;
}
