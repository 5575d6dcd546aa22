// The scanner's benchmark: the scan of one drive (the program's scan_drive
// on the emulated machine, headless) beside `find ROOT -xdev -type d` on
// the same tree, in the same run. Prints the medians and their ratios:
//   scan_in_process  the scan alone, the machine booted once
//   scan_process     a whole process of this program that boots and scans once
//   find_process     a whole find process
// Usage: scan_bench ROOT [RUNS]    (scan_bench --once ROOT: one scan, for timing)
// Built and run by bench/scan_bench.sh; not part of the test command.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/lifecycle.hpp"
#include "machine/ibm/ibm.hpp"
#include "machine/msdos/msdos.hpp"
#include "machine/terminal/headless_frontend.hpp"
#include "tree/scanner.hpp"
#include "tree/tree_table.hpp"

extern char** environ;

namespace {

double now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void boot(const char* root) {
    machine::terminal::headless_frontend();
    static const char* const argv[] = {"ZOLT.EXE", nullptr};
    static const char* const env[] = {nullptr};
    machine::msdos::Config config;
    config.drives[0] = {'C', root};
    config.drive_count = 1;
    config.host_cwd = root;
    config.argc = 1;
    config.argv = argv;
    config.environ = env;
    config.test_mode = true;
    machine::msdos::boot(config);
    machine::ibm::boot(machine::ibm::Config{});
    tree::drive_state.current_drive = 2;
}

// What load_drive does around the scan of a whole drive.
int scan_once() {
    tree::TreeTable& t = tree::tree_table;
    t.last_index = 0;
    t.current_index = 0;
    strcpy(t.current_path, "C:\\");
    tree::scan_drive(nullptr);
    return t.last_index;
}

// Wall time of one child process running `args`, its output discarded.
double time_process(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const double start = now_ms();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        perror(argv[0]);
        exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double elapsed = now_ms() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s failed\n", argv[0]);
        exit(1);
    }
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && strcmp(argv[1], "--once") == 0) {
        boot(argv[2]);
        printf("%d\n", scan_once());
        return 0;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: %s ROOT [RUNS]\n", argv[0]);
        return 2;
    }
    const char* root = argv[1];
    const int runs = argc >= 3 ? atoi(argv[2]) : 21;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';

    boot(root);
    const int nodes = scan_once();   // warms the host's directory cache too
    std::vector<double> scan, scan_process, find_process;
    for (int i = 0; i < runs; ++i) {
        const double start = now_ms();
        scan_once();
        scan.push_back(now_ms() - start);
        scan_process.push_back(time_process({self, "--once", root}));
        find_process.push_back(time_process({"find", root, "-xdev", "-type", "d"}));
    }
    const double s = median(scan), sp = median(scan_process), f = median(find_process);
    printf("directories stored   %d (with the root %d)\n", nodes, nodes + 1);
    printf("runs                 %d (medians)\n", runs);
    printf("scan_in_process_ms   %.3f\n", s);
    printf("scan_process_ms      %.3f\n", sp);
    printf("find_process_ms      %.3f\n", f);
    printf("ratio in-process/find  %.2f\n", s / f);
    printf("ratio process/find     %.2f\n", sp / f);
    return 0;
}
