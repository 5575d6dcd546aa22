#!/usr/bin/env bash
# The scanner's benchmark: generates a drive of 1,023 directories (three
# small files in each, fixed seed), builds bench/scan_bench.cpp against the
# program's libraries in a build folder of its own, and runs it, which times
# the scan beside `find ROOT -xdev -type d` on the same tree and prints both
# with their ratio. Not part of the test command.
#   bench/scan_bench.sh [RUNS]     (default 21)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-21}
out=${ZOLT_SCAN_BENCH_BUILD:-$top/build-scan-bench}
drive=${ZOLT_SCAN_BENCH_DRIVE:-/tmp/zolt-scan-bench-drive}

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$top" -B "$out" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DZOLT_TESTS=OFF \
  -DZOLT_CRASH_TEST=OFF >/dev/null
cmake --build "$out" --target zolt_program_ibm zolt_terminal_headless -j"$(nproc)" >/dev/null
libs=(zolt_program_ibm zolt_console_ibm zolt_machine_ibm zolt_terminal_headless
      zolt_machine_terminal zolt_dos zolt_machine_msdos zolt_machine_memory zolt_machine_platform)
${CXX:-g++} -O2 -std=c++20 -I"$top" -I"$top/console/ibm" -o "$out/scan_bench" "$top/bench/scan_bench.cpp" \
  -L"$out" -Wl,--start-group "${libs[@]/#/-l}" -Wl,--end-group

if [ ! -f "$drive/.complete" ]; then
  # Only a drive this script began is made again; any other folder stays.
  if [ -e "$drive" ] && [ ! -f "$drive/.started" ]; then
    echo "scan_bench: $drive exists and was not made here; choose another ZOLT_SCAN_BENCH_DRIVE" >&2
    exit 2
  fi
  rm -rf "$drive"
  mkdir -p "$drive" && touch "$drive/.started"
  python3 - "$drive" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(1023)
dirs = [root]
made = 0
while made < 1023:
    # Parents picked at random, deeper ones a little less often, depth <= 6.
    parent = rng.choice(dirs)
    if parent.count(os.sep) - root.count(os.sep) >= 6:
        continue
    path = os.path.join(parent, "d%04d" % made)
    os.makedirs(path)
    for f in range(3):
        with open(os.path.join(path, "f%d.txt" % f), "w") as out:
            out.write("x" * (made % 97))
    dirs.append(path)
    made += 1
open(os.path.join(root, ".complete"), "w").close()
PY
fi
"$out/scan_bench" "$drive" "$runs"
