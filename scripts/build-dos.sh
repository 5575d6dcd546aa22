#!/usr/bin/env bash
# Builds the DOS executables ZOLT.EXE (IBM PS/55, DOS/V, plain colour) and
# ZOLT98.EXE (PC-9801) from the program's sources into FOLDER (build/dos
# when none is given: the dos/ folder of the host build), printing the size
# of each segment and stack. Further arguments go to the build tool.
#   scripts/build-dos.sh [FOLDER [build tool arguments]]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$top/build/dos}
shift $(($# > 0 ? 1 : 0))
cmake -S "$top/realdos" -B "$out" \
  -DCMAKE_TOOLCHAIN_FILE="$top/realdos/toolchain.cmake" >/dev/null
cmake --build "$out" -j"$(nproc)" "$@"
