#!/usr/bin/env bash
# The DOS executables on the emulated machine's real-mode CPU beside the
# Linux builds: start to first screen of the 1,023-directory bench drive
# (bench/make_fixtures.py, scanned each time) and one Down, ZOLT.EXE on
# zoltexe beside zolt and ZOLT98.EXE on zolt98exe beside zolt98, under the
# same pseudo-terminal harness (bench/pty_measure.cpp). The scan's DOS
# calls are the machine's own code either way; what the CPU adds is the
# program's own instructions and one interrupt per DOS or BIOS call.
#
# Where the CPU's time goes (perf on the first screen, the distribution's
# Unicorn 2.0.1): the scan makes about 30,000 DOS calls (one search call
# per entry of every folder) and over a million stores. That engine sends
# every store down its slow path, which looks for translated code to drop:
# machine/cpu/cpu.cpp stands in for the page-lock collection it builds
# there, and takes a page off that path once a store finds no code on it
# (until code is translated from it). A code page written at every DOS
# call (the executables' layout keeps them apart now), a disk transfer
# area set before every search call and a formatter that called a function
# per character were the other large parts. What remains is mostly the DOS
# work itself (the host's stat and directory reads, nearly half the run, as
# in the Linux build), then the guest's instructions, the translation of
# its code and the engine's start.
# The start itself: the engine's shared library made every start relocate
# and touch about 6 MiB of it (every architecture it builds), its buffer of
# translated code took a 2 MiB huge page and its table of translations half
# a MiB; the runners link the engine's static archive, not
# position-independent, without those. A store to the page after the last
# code page (where the data and stack begin) took the slow path too.
# The engine's own register calls, a switch over every register of every
# mode, cost about 1,000 instructions at each INT: the registers are read
# and written in the engine's state instead (machine/cpu/cpu.cpp). Every
# call and return of the program ends a block of translated code and a
# return looks the next one up; a load of SS or an STI ends one and sends
# the engine round its loop: the search's INT is written into find_next,
# and only EXEC reloads SS:ESP after its INT (realdos/start.S). What the
# main thread does beyond the Linux build's is now about 7 ms: translating
# the ~480 blocks of code a first screen runs (about 2.5 ms, at some 5 us
# a block, most of them run once or twice at the start: code run fewer
# than a thousand times costs more to translate than to run, so inlining
# it rarely pays), the engine's path of each INT (about 45 ns a call: its
# exception, the hook, the way back), the program's own instructions, and
# the engine's start (under 0.5 ms).
# Not part of the test command.
#   bench/cpu_bench.sh [RUNS]      (RUNS first-screen runs per figure, default 15)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-15}
fx=${ZOLT_CPU_BENCH_FIXTURES:-/tmp/zolt-cpu-bench-fixtures}
out=${ZOLT_BENCH_BUILD:-$top/build-bench}

"$top/scripts/setup.sh" >/dev/null
"$top/scripts/build-dos.sh" >/dev/null
cmake -S "$top" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOLT_TESTS=OFF \
  -DZOLT_CRASH_TEST=OFF >/dev/null
cmake --build "$out" --target zolt zolt98 zoltexe zolt98exe -j8 >/dev/null
measure="$out/pty_measure"
g++ -O2 -std=c++20 -o "$measure" "$top/bench/pty_measure.cpp" -lutil
# The drive of bench/run.sh, made by the same generator with the same seed.
if [ ! -f "$fx/.complete" ]; then
  rm -rf "$fx"
  python3 - "$top/bench" "$fx" <<'EOF'
import os, random, sys
sys.path.insert(0, sys.argv[1])
import make_fixtures
make_fixtures.make_tree(random.Random(1995), os.path.join(sys.argv[2], "drive"), 1023, 7, 40)
open(os.path.join(sys.argv[2], ".complete"), "w").close()
EOF
fi
drive=$fx/drive
cd "$drive"
rm -f "$drive/VOVORU.DAT"
# The DOS names the runs keep go to the fixtures' own state folder, never the user's.
env=(--unset ZOLT_EXE --env ZOLT_CWD_FILE= --env LANG=C.UTF-8 --env XDG_STATE_HOME="$fx/state" --env ZOLT_DRIVES="C=$drive")

# first_screen COMMAND...: the time to one first screen. The silence that
# ends it is long: the PC-9801 machine finds what the program wrote to text
# memory at its idle calls, and a scan makes none, so the frame and the
# tree reach the terminal apart.
first_screen() {
  "$measure" --first --silence 600 "${env[@]}" -- "$@" | awk '$1=="first_screen"{print $2}'
  rm -f "$drive/VOVORU.DAT"
}
median() { sort -n | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }
# pair_medians NATIVE EXE_RUNNER EXE: "native cpu", the medians of $runs
# first screens each, taken by turns so that the machine's load falls on
# both alike.
pair_medians() {
  local i native=() cpu=()
  for ((i = 0; i < runs; i++)); do
    native+=("$(first_screen "$out/$1")")
    cpu+=("$(first_screen "$out/$2" "$top/build/dos/$3")")
  done
  echo "$(printf '%s\n' "${native[@]}" | median) $(printf '%s\n' "${cpu[@]}" | median)"
}
# one_down COMMAND...: "ms bytes" of one Down, the median of 40 from the top.
one_down() {
  "$measure" --key down --repeat 40 "${env[@]}" -- "$@" | awk '$1=="key_down"{print $2, $3}'
  rm -f "$drive/VOVORU.DAT"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "-" }'; }
met() { awk -v r="$1" -v aim="$2" 'BEGIN{ print (r == "-") ? "-" : (r + 0 <= aim + 0) ? "met" : "not met" }'; }
row() { echo "| $1 | $2 | $3 | $4 | $5 | $6 |"; }

echo
row figure "on the CPU" "Linux build" ratio aim met
row --- --- --- --- --- ---
for pair in "zolt:zoltexe:ZOLT.EXE:1.30" "zolt98:zolt98exe:ZOLT98.EXE:2.00"; do
  IFS=: read -r native runner exe aim <<<"$pair"
  read -r first_native first_cpu <<<"$(pair_medians "$native" "$runner" "$exe")"
  r=$(ratio "$first_cpu" "$first_native")
  row "$exe first screen, 1,023 dirs (scan), ms" "$first_cpu" "$native $first_native" "$r" "<= $aim" "$(met "$r" "$aim")"
  read -r down_native_ms down_native_bytes <<<"$(one_down "$out/$native")"
  read -r down_cpu_ms down_cpu_bytes <<<"$(one_down "$out/$runner" "$top/build/dos/$exe")"
  row "$exe one Down (40 from the top), settle ms" "$down_cpu_ms" "$native $down_native_ms" \
    "$(ratio "$down_cpu_ms" "$down_native_ms")" "" ""
  row "$exe one Down, bytes" "$down_cpu_bytes" "$native $down_native_bytes" "" "" ""
done
