// Counts the host calls a scan spends per entry: the stat family (stat,
// lstat, fstat, fstatat) and lseek. The test executables stand in for the
// C library's functions (host_calls.cpp) and make the system calls
// themselves, so whatever in the process calls them is counted while a
// Counting lives, and nothing changes otherwise.
#pragma once

namespace host_calls {

struct Counts {
    long stats = 0;   // stat, lstat, fstat and fstatat
    long seeks = 0;   // lseek
};

// Counts from its construction until it is destroyed; one at a time.
class Counting {
public:
    Counting();
    ~Counting();
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;
    Counts counts() const;
};

}  // namespace host_calls
