# The DOS executables: the host's g++ emitting 16-bit real-mode code for a
# 386 (-m16 -march=i386; a newer -march lets CMOV in), freestanding, with
# our own start-up code, C library and headers, linked by ld with link.ld.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(ZOLT_DOS_FLAGS
  "-m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pie"
  "-fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables"
  "-fomit-frame-pointer -fno-threadsafe-statics -fno-use-cxa-atexit"
  "-mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections"
  # Our memcpy and memset are loops; the compiler must not make them calls to themselves.
  "-fno-tree-loop-distribute-patterns"
  # Defaults a distribution may turn on, none of which a 386 under DOS has
  # or wants: CET's endbr32 and its notes, stack-clash probes, variables
  # filled at entry, fortified C library calls, x87 or SSE registers.
  "-fcf-protection=none -fno-stack-clash-protection -ftrivial-auto-var-init=uninitialized"
  "-U_FORTIFY_SOURCE -mgeneral-regs-only"
  # The frame of each function and the calls it makes (.ci beside each
  # object), for stack_check.py.
  "-fcallgraph-info=su")
string(JOIN " " ZOLT_DOS_FLAGS ${ZOLT_DOS_FLAGS})
set(CMAKE_CXX_FLAGS_INIT "${ZOLT_DOS_FLAGS} -nostdinc")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386 -fcf-protection=none")
