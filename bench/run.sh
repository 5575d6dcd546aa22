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

source "$top/bench/lib.sh"
# strace counts a scan's host calls.
bench_install tree ncdu wcd nnn mc strace
bench_build "$out" zolt
zolt=$out/zolt
measure="$out/pty_measure"
g++ -O2 -std=c++20 -o "$out/floor_walk" "$top/bench/floor_walk.cpp"
# A half-made or changed fixture is made again from the start.
if [ ! -f "$fx/.complete" ]; then
  rm -rf "$fx"
  python3 "$top/bench/make_fixtures.py" "$fx"
fi

# The DOS names the runs keep go to the fixtures' own state folder, never the user's.
zolt_env=(--unset ZOLT_EXE --env ZOLT_CWD_FILE= --env LANG=C.UTF-8 --env XDG_STATE_HOME="$fx/state")

first_of() { "$measure" --first --silence 150 "$@" | awk '$1=="first_screen"{print $2}'; }
median_of() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }
# median_first [OPTIONS] -- COMMAND...: the median over $runs first screens.
median_first() {
  local i values=()
  for ((i = 0; i < runs; i++)); do values+=("$(first_of "$@")"); done
  median_of "${values[@]}"
}
# median_pair KEY_A A KEY_B B: two medians of first screens taken by turns
# (A and B name arrays of median_first's arguments), so that a change of
# load on the machine falls on both alike; into t[KEY_A] and t[KEY_B].
median_pair() {
  local -n args_a=$2 args_b=$4
  local i va=() vb=()
  for ((i = 0; i < runs; i++)); do
    va+=("$(first_of "${args_a[@]}")")
    vb+=("$(first_of "${args_b[@]}")")
  done
  t[$1]=$(median_of "${va[@]}")
  t[$3]=$(median_of "${vb[@]}")
}

rss_of() { "$measure" "$@" | awk '$1=="peak_rss_kb"{print $2}'; }

declare -A t
cd "$fx/drive"
rm -f "$fx/drive/VOVORU.DAT"
floor_cmd=(-- "$out/floor_walk" "$fx/drive")
zolt_cmd=("${zolt_env[@]}" --env ZOLT_DRIVES="C=$fx/drive" -- "$zolt")
median_pair floor floor_cmd zolt_scan zolt_cmd
t[find]=$(median_first -- find "$fx/drive" -xdev -type d)
t[tree]=$(median_first -- tree -d -a -x "$fx/drive")
t[ncdu]=$(median_first -- ncdu -0 -x -o /dev/null "$fx/drive")
mkdir -p "$fx/wcd-home"
t[wcd]=$(median_first --env HOME="$fx/wcd-home" -- wcd.exec -S "$fx/drive")   # wcd.exec: wcd without its shell function
t[mc]=$(median_first -- mc --nosubshell "$fx/drive" "$fx/drive")
# The scan's host calls on the drive (strace -y names each descriptor's
# file): stat calls by an entry's name, stat calls of a directory itself,
# and lseek calls, in one start; against the entries below the root.
"$measure" --first --silence 150 "${zolt_env[@]}" --env ZOLT_DRIVES="C=$fx/drive" -- \
  strace -f -y -e trace=%%stat,lseek -o "$out/calls.txt" "$zolt" >/dev/null
rm -f "$fx/drive/VOVORU.DAT"
read -r entry_stats dir_stats seeks < <(awk -v d="<$fx/drive" '
  index($0, d) && /stat[a-z0-9]*\(/ { if (/, "",/) dirs++; else if (!/, "\//) names++ }
  index($0, d) && /lseek\(/ { seeks++ }
  END { print names + 0, dirs + 0, seeks + 0 }' "$out/calls.txt")
entries=$("$out/floor_walk" "$fx/drive" | awk '{print $3}')
"$measure" --key x:w --repeat 1 "${zolt_env[@]}" --env ZOLT_DRIVES="C=$fx/drive" -- "$zolt" >/dev/null
nnn_cmd=(-- nnn "$fx/drive")
median_pair nnn nnn_cmd zolt_file zolt_cmd
rm -f "$fx/drive/VOVORU.DAT"
cd "$fx/home"
t[zolt_home]=$(median_first "${zolt_env[@]}" --env ZOLT_DRIVES="C=$fx/home" -- "$zolt")
# The wide folder: 20,000 files and 500 directories in the root.
cd "$fx/files"
rm -f "$fx/files/VOVORU.DAT"
nnn_wide_cmd=(-- nnn "$fx/files")
zolt_wide_cmd=("${zolt_env[@]}" --env ZOLT_DRIVES="C=$fx/files" -- "$zolt")
median_pair nnn_wide nnn_wide_cmd zolt_wide zolt_wide_cmd
# SPACE on the root: the file list (its first 512 names), closed again by a
# second SPACE after each timed one.
space=$("$measure" --key x:' ' --repeat 15 --between x:' ' "${zolt_env[@]}" --env ZOLT_DRIVES="C=$fx/files" -- "$zolt")
rm -f "$fx/files/VOVORU.DAT"
cd "$fx/drive"

# Down: 40 presses from the top, the later ones scrolling the tree.
keys=$("$measure" --key down --repeat 40 --idle 5 "${zolt_env[@]}" --env ZOLT_DRIVES="C=$fx/drive" -- "$zolt")
other_keys=$("$measure" --key pgdn --key right --key shift-up --repeat 30 \
  "${zolt_env[@]}" --env ZOLT_DRIVES="C=$fx/drive" -- "$zolt")
# Peers: idle and memory on the drive's root; Down in the folder of 20,500
# entries, where 40 Downs never reach the end of the list.
nnn_keys=$("$measure" --idle 5 --quit x:q -- nnn "$fx/drive")
mc_keys=$("$measure" --idle 5 --quit x:$'\e0' -- mc --nosubshell "$fx/drive" "$fx/drive")
nnn_down=$("$measure" --key down --repeat 40 --quit x:q -- nnn "$fx/files")
mc_down=$("$measure" --key down --repeat 40 --quit x:$'\e0' -- mc --nosubshell "$fx/files" "$fx/files")
field() { awk -v k="$2" -v f="$3" '$1==k{print $f}' <<<"$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# met A OP B: "met" when A OP B holds (OP is <= or <), else "not met".
met() { awk -v a="$1" -v op="$2" -v b="$3" 'BEGIN{ ok = (op == "<") ? (a + 0 < b + 0) : (a + 0 <= b + 0); print (a == "" || b == "") ? "-" : ok ? "met" : "not met" }'; }
row() { echo "| $1 | $2 | $3 | $4 | $5 | $6 |"; }

down_bytes=$(field "$keys" key_down 3); down_ms=$(field "$keys" key_down 2)
idle=$(field "$keys" idle_wakeups 2)
rss=$(field "$keys" peak_rss_kb 2); nnn_rss=$(field "$nnn_keys" peak_rss_kb 2)
space_ms=$(field "$space" "key_x:" 2)
echo
row figure zolt peer ratio aim met
row --- --- --- --- --- ---
row "first screen, 1,023 dirs (scan), ms" "${t[zolt_scan]}" "floor walker ${t[floor]}" \
  "$(ratio "${t[zolt_scan]}" "${t[floor]}")" "<= 1.00" "$(met "${t[zolt_scan]}" "<=" "${t[floor]}")"
row "first screen, 1,023 dirs (scan), ms" "${t[zolt_scan]}" "mc ${t[mc]}" \
  "$(ratio "${t[zolt_scan]}" "${t[mc]}")" "< 1.00" "$(met "${t[zolt_scan]}" "<" "${t[mc]}")"
row "stat calls by name in a scan (directories: $dir_stats)" "$entry_stats" "$entries entries" \
  "$(ratio "$entry_stats" "$entries")" "<= 1.00" "$(met "$entry_stats" "<=" "$entries")"
row "lseek calls on the drive in a scan" "$seeks" "" "" "0" "$(met "$seeks" "<=" 0)"
row "floor walker, ms" "${t[floor]}" "find -type d ${t[find]}" "$(ratio "${t[floor]}" "${t[find]}")" "" ""
row "first screen from VOVORU.DAT, ms" "${t[zolt_file]}" "nnn ${t[nnn]}" \
  "$(ratio "${t[zolt_file]}" "${t[nnn]}")" "<= 1.00" "$(met "${t[zolt_file]}" "<=" "${t[nnn]}")"
row "first screen, 100,000-dir home, ms" "${t[zolt_home]}" "zolt 1,023 ${t[zolt_scan]}" \
  "$(ratio "${t[zolt_home]}" "${t[zolt_scan]}")" "<= 1.00" "$(met "${t[zolt_home]}" "<=" "${t[zolt_scan]}")"
row "first screen, wide folder, ms" "${t[zolt_wide]}" "nnn ${t[nnn_wide]}" \
  "$(ratio "${t[zolt_wide]}" "${t[nnn_wide]}")" "<= 1.00" "$(met "${t[zolt_wide]}" "<=" "${t[nnn_wide]}")"
row "SPACE on the wide root, settle ms" "$space_ms" "" "" "<= 10" "$(met "$space_ms" "<=" 10)"
row "one Down (40 from the top), bytes" "$down_bytes" \
  "nnn $(field "$nnn_down" key_down 3), mc $(field "$mc_down" key_down 3)" "" "<= 165" "$(met "$down_bytes" "<=" 165)"
row "one Down (40 from the top), settle ms" "$down_ms" \
  "nnn $(field "$nnn_down" key_down 2), mc $(field "$mc_down" key_down 2)" "" "<= 0.6" "$(met "$down_ms" "<=" 0.6)"
row "PgDn bytes / ms" "$(field "$other_keys" key_pgdn 3) / $(field "$other_keys" key_pgdn 2)" "" "" "" ""
row "Right bytes / ms" "$(field "$other_keys" key_right 3) / $(field "$other_keys" key_right 2)" "" "" "" ""
row "SHIFT+Up bytes / ms" "$(field "$other_keys" key_shift-up 3) / $(field "$other_keys" key_shift-up 2)" "" "" "" ""
row "idle 5 s after a quiet second, wake-ups" "$idle" \
  "nnn $(field "$nnn_keys" idle_wakeups 2), mc $(field "$mc_keys" idle_wakeups 2)" "" "0" "$(met "$idle" "<=" 0)"
row "peak RSS, kB" "$rss" "nnn $nnn_rss, mc $(field "$mc_keys" peak_rss_kb 2)" \
  "$(ratio "$rss" "$nnn_rss")" "<= 1.00" "$(met "$rss" "<=" "$nnn_rss")"
echo
echo "other peers, first screen ms: find ${t[find]}, tree ${t[tree]}, ncdu ${t[ncdu]}, wcd ${t[wcd]}, mc ${t[mc]}"
