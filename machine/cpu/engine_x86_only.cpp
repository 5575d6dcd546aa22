// The engine's library holds every CPU it can emulate, and its entry
// refers to each one's set-up and register access, so that a static link
// would take them all in: some 13 MB of code and 1.9 MB of data, of which
// 0.6 MB was resident after the first screen all the same. This machine
// has only the x86 CPU (uc_open with UC_ARCH_X86), so these take the
// others' place, and the others stay out of the executables. None of them
// is ever called.
#include <cstdio>
#include <cstdlib>

namespace {
[[noreturn]] void absent(const char* what) {
    std::fprintf(stderr, "the CPU engine was asked for %s, which this machine does not have\n", what);
    std::abort();
}
}  // namespace

#define ZOLT_ABSENT_CPU(arch)                                              \
    extern "C" void arch##_uc_init() { absent(#arch); }                   \
    extern "C" void arch##_context_reg_read() { absent(#arch); }          \
    extern "C" void arch##_context_reg_write() { absent(#arch); }

ZOLT_ABSENT_CPU(arm)
ZOLT_ABSENT_CPU(arm64)
ZOLT_ABSENT_CPU(m68k)
ZOLT_ABSENT_CPU(mips)
ZOLT_ABSENT_CPU(mipsel)
ZOLT_ABSENT_CPU(mips64)
ZOLT_ABSENT_CPU(mips64el)
ZOLT_ABSENT_CPU(ppc)
ZOLT_ABSENT_CPU(ppc64)
ZOLT_ABSENT_CPU(riscv32)
ZOLT_ABSENT_CPU(riscv64)
ZOLT_ABSENT_CPU(s390)
ZOLT_ABSENT_CPU(sparc)
ZOLT_ABSENT_CPU(sparc64)
ZOLT_ABSENT_CPU(tricore)
