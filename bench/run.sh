#!/usr/bin/env bash
# Runs the benchmarks: zolt beside its peers on the same generated fixtures,
# under the same pseudo-terminal harness (bench/pty_measure.cpp), and prints
# one table of medians and ratios. Not part of the test command.
#   bench/run.sh [RUNS]        (RUNS first-screen runs per figure, default 15)
# The program is built in a build folder of its own (ZOLT_BENCH_BUILD,
# default build-bench), never in the user's build/.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-15}
fx=${ZOLT_BENCH_FIXTURES:-/tmp/zolt-bench-fixtures}
out=${ZOLT_BENCH_BUILD:-$top/build-bench}

peers=(tree ncdu wcd nnn mc)
missing=()
for p in "${peers[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if ((${#missing[@]})); then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
"$top/scripts/setup.sh" >/dev/null
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$top" -B "$out" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOLT_TESTS=OFF \
  -DZOLT_CRASH_TEST=OFF >/dev/null
cmake --build "$out" --target zolt -j"$(nproc)" >/dev/null
zolt=$out/zolt
measure="$out/pty_measure"
g++ -O2 -std=c++20 -o "$measure" "$top/bench/pty_measure.cpp" -lutil
# A half-made or changed fixture is made again from the start.
if [ ! -f "$fx/.complete" ]; then
  rm -rf "$fx"
  python3 "$top/bench/make_fixtures.py" "$fx"
fi

zolt_env=(--unset ZOLT_EXE --env ZOLT_CWD_FILE= --env LANG=C.UTF-8)

# median_first [OPTIONS] -- COMMAND...: the median over $runs first screens.
median_first() {
  local i values=()
  for ((i = 0; i < runs; i++)); do
    values+=("$("$measure" --first --silence 150 "$@" | awk '$1=="first_screen"{print $2}')")
  done
  printf '%s\n' "${values[@]}" | sort -n | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'
}

rss_of() { "$measure" "$@" | awk '$1=="peak_rss_kb"{print $2}'; }

declare -A t
cd "$fx/drive"
rm -f "$fx/drive/VOVORU.DAT"
t[find]=$(median_first -- find "$fx/drive" -xdev -type d)
t[tree]=$(median_first -- tree -d -a -x "$fx/drive")
t[ncdu]=$(median_first -- ncdu -0 -x -o /dev/null "$fx/drive")
mkdir -p "$fx/wcd-home"
t[wcd]=$(median_first --env HOME="$fx/wcd-home" -- wcd.exec -S "$fx/drive")   # wcd.exec: wcd without its shell function
t[nnn]=$(median_first -- nnn "$fx/drive")
t[mc]=$(median_first -- mc --nosubshell "$fx/drive" "$fx/drive")
t[zolt_scan]=$(median_first "${zolt_env[@]}" --env ZOLT_DRIVES="C=$fx/drive" -- "$zolt")
"$measure" --key x:w --repeat 1 "${zolt_env[@]}" --env ZOLT_DRIVES="C=$fx/drive" -- "$zolt" >/dev/null
t[zolt_file]=$(median_first "${zolt_env[@]}" --env ZOLT_DRIVES="C=$fx/drive" -- "$zolt")
rm -f "$fx/drive/VOVORU.DAT"
cd "$fx/home"
t[zolt_home]=$(median_first "${zolt_env[@]}" --env ZOLT_DRIVES="C=$fx/home" -- "$zolt")
cd "$fx/drive"

keys=$("$measure" --key down --key pgdn --key right --key shift-up --repeat 30 --idle 5 \
  "${zolt_env[@]}" --env ZOLT_DRIVES="C=$fx/drive" -- "$zolt")
# Peers: idle and memory on the drive's root; Down in the folder of 20,500
# entries, where 30 Downs never reach the end of the list.
nnn_keys=$("$measure" --idle 5 --quit x:q -- nnn "$fx/drive")
mc_keys=$("$measure" --idle 5 --quit x:$'\e0' -- mc --nosubshell "$fx/drive" "$fx/drive")
nnn_down=$("$measure" --key down --repeat 30 --quit x:q -- nnn "$fx/files")
mc_down=$("$measure" --key down --repeat 30 --quit x:$'\e0' -- mc --nosubshell "$fx/files" "$fx/files")
field() { awk -v k="$2" -v f="$3" '$1==k{print $f}' <<<"$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo
echo "| figure | zolt | peer | ratio | aim |"
echo "|---|---|---|---|---|"
echo "| first screen, 1,023 dirs (scan), ms | ${t[zolt_scan]} | find ${t[find]} | $(ratio "${t[zolt_scan]}" "${t[find]}") | <= 1.00 |"
echo "| first screen from VOVORU.DAT, ms | ${t[zolt_file]} | nnn ${t[nnn]} | $(ratio "${t[zolt_file]}" "${t[nnn]}") | <= 1.00 |"
echo "| first screen, 100,000-dir home, ms | ${t[zolt_home]} | zolt 1,023 ${t[zolt_scan]} | $(ratio "${t[zolt_home]}" "${t[zolt_scan]}") | <= 1.00 |"
echo "| one Down, bytes | $(field "$keys" key_down 3) | nnn $(field "$nnn_down" key_down 3), mc $(field "$mc_down" key_down 3) | | <= 165 |"
echo "| one Down, settle ms | $(field "$keys" key_down 2) | nnn $(field "$nnn_down" key_down 2), mc $(field "$mc_down" key_down 2) | | <= 0.6 |"
echo "| PgDn bytes / ms | $(field "$keys" key_pgdn 3) / $(field "$keys" key_pgdn 2) | | | |"
echo "| Right bytes / ms | $(field "$keys" key_right 3) / $(field "$keys" key_right 2) | | | |"
echo "| SHIFT+Up bytes / ms | $(field "$keys" key_shift-up 3) / $(field "$keys" key_shift-up 2) | | | |"
echo "| idle 5 s, wake-ups | $(field "$keys" idle_wakeups 2) | nnn $(field "$nnn_keys" idle_wakeups 2), mc $(field "$mc_keys" idle_wakeups 2) | | 0 |"
echo "| peak RSS, kB | $(field "$keys" peak_rss_kb 2) | nnn $(field "$nnn_keys" peak_rss_kb 2), mc $(field "$mc_keys" peak_rss_kb 2) | $(ratio "$(field "$keys" peak_rss_kb 2)" "$(field "$nnn_keys" peak_rss_kb 2)") | <= 1.00 |"
echo
echo "other peers, first screen ms: tree ${t[tree]}, ncdu ${t[ncdu]}, wcd ${t[wcd]}, mc ${t[mc]}"
