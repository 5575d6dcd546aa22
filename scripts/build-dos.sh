#!/usr/bin/env bash
# Builds the DOS executables build-dos/ZOLT.EXE (IBM PS/55, DOS/V, plain
# colour) and build-dos/ZOLT98.EXE (PC-9801) from the program's sources,
# printing the size of each segment. Extra arguments go to the build tool.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmake -S "$top/realdos" -B "$top/build-dos" \
  -DCMAKE_TOOLCHAIN_FILE="$top/realdos/toolchain.cmake" >/dev/null
cmake --build "$top/build-dos" -j"$(nproc)" "$@"
