#!/usr/bin/env bash
# ZOLT.EXE under DOSBox beside zolt on Linux: the first screen of the
# 1,023-directory bench drive (bench/make_fixtures.py), scanned, and read
# from VOVORU.DAT. DOSBox's CPU is emulated, so its figures say how much
# work the program does in real mode, not how a real machine would fare.
# Not part of the test command.
#   bench/dos_bench.sh [RUNS]      (RUNS runs per figure, default 5)
#
# DOSBox figures, each a median: from DOSBox's launch to the first screen,
# and from ZOLT.EXE's start (the batch line before it) to the first screen,
# with the CPU at a fixed 100,000 cycles per millisecond (DOSBox's "max"
# only gets there after a ramp of its own, which would be timed too).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-5}
fx=${ZOLT_BENCH_FIXTURES:-/tmp/zolt-bench-fixtures}
out=${ZOLT_BENCH_BUILD:-$top/build-bench}

"$top/scripts/setup.sh" >/dev/null
"$top/scripts/build-dos.sh" >/dev/null
cmake -S "$top" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOLT_TESTS=OFF \
  -DZOLT_CRASH_TEST=OFF >/dev/null
cmake --build "$out" --target zolt -j"$(nproc)" >/dev/null
g++ -O2 -std=c++20 -o "$out/pty_measure" "$top/bench/pty_measure.cpp" -lutil
if [ ! -f "$fx/.complete" ]; then
  rm -rf "$fx"
  python3 "$top/bench/make_fixtures.py" "$fx"
fi
work=$(mktemp -d /tmp/zolt-dos-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
nasm -f bin -o "$work/FEED.COM" "$top/tests/realdos/feed.asm"
cp "$top/build/dos/ZOLT.EXE" "$work/"

# median_linux: zolt's first screen on the drive, in ms.
median_linux() {
  local i values=()
  cd "$fx/drive"
  for ((i = 0; i < runs; i++)); do
    values+=("$("$out/pty_measure" --first --silence 150 --unset ZOLT_EXE --env ZOLT_CWD_FILE= \
      --env LANG=C.UTF-8 --env ZOLT_DRIVES="C=$fx/drive" -- "$out/zolt" | awk '$1=="first_screen"{print $2}')")
  done
  printf '%s\n' "${values[@]}" | sort -n | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'
}

# dosbox_runs CYCLES: prints "launch_ms start_ms", medians over $runs.
dosbox_runs() {
  python3 - "$work" "$fx/drive" "$1" "$runs" <<'PY'
import os, statistics, struct, subprocess, sys, time
work, drive, cycles, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
with open(os.path.join(work, 'RUN.KEY'), 'wb') as f:
    f.write(struct.pack('<HH', 0xFFFF, 0x011B))    # dump the first screen, then ESC
conf = os.path.join(work, 'dosbox.conf')
with open(conf, 'w') as f:
    f.write('[sdl]\noutput=surface\n[cpu]\ncore=normal\ncycles=%s\n[mixer]\nnosound=true\n'
            '[sblaster]\nsbtype=none\n[speaker]\npcspeaker=false\n[autoexec]\n@echo off\n'
            'mount c "%s"\nmount d "%s"\nc:\necho.> d:\\START.TXT\nd:\\FEED.COM d:\\RUN.KEY d:\\ZOLT.EXE\n'
            'exit\n' % (cycles, drive, work))
env = dict(os.environ, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy')
launch, start = [], []
for _ in range(runs):
    for name in ('RUN.S0', 'START.TXT'):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))
    t0 = time.time()
    subprocess.run(['dosbox', '-conf', conf, '-noconsole', '-exit'], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    first = os.stat(os.path.join(work, 'RUN.S0')).st_mtime
    launch.append((first - t0) * 1000)
    start.append((first - os.stat(os.path.join(work, 'START.TXT')).st_mtime) * 1000)
print('%.0f %.0f' % (statistics.median(launch), statistics.median(start)))
PY
}

rm -f "$fx/drive/VOVORU.DAT"
linux_scan=$(median_linux)
read -r scan_launch scan_start <<<"$(dosbox_runs 'fixed 100000')"
"$out/pty_measure" --key x:w --repeat 1 --unset ZOLT_EXE --env ZOLT_CWD_FILE= --env LANG=C.UTF-8 \
  --env ZOLT_DRIVES="C=$fx/drive" -- "$out/zolt" >/dev/null
linux_file=$(median_linux)
read -r file_launch file_start <<<"$(dosbox_runs 'fixed 100000')"
rm -f "$fx/drive/VOVORU.DAT"

echo
echo "| first screen, 1,023 dirs | zolt (Linux), ms | DOSBox launch to first screen, ms | ZOLT.EXE start to first screen, ms |"
echo "| --- | --- | --- | --- |"
echo "| scanned | $linux_scan | $scan_launch | $scan_start |"
echo "| from VOVORU.DAT | $linux_file | $file_launch | $file_start |"
