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
  "-fno-tree-loop-distribute-patterns")
string(JOIN " " ZOLT_DOS_FLAGS ${ZOLT_DOS_FLAGS})
set(CMAKE_CXX_FLAGS_INIT "${ZOLT_DOS_FLAGS} -nostdinc")
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
