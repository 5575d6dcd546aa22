#!/usr/bin/env bash
# Runs the benchmarks: zolt beside its peers and the floors on the same
# generated fixtures, under the same pseudo-terminal harness
# (bench/pty_measure.cpp), and prints one table of medians and ratios,
# each against its aim. Not part of the test command.
#   bench/run.sh [RUNS]        (RUNS first-screen runs per figure, default 15)
# The program is built in a build folder of its own (ZOLT_BENCH_BUILD,
# default build-bench), never in the user's build/.
#
# The floors (bench/floor_walk.cpp) walk a drive in the program's order
# with one getdents pass per directory and one stat per entry, stopping
# where the program's table is full: on one thread, and with the
# directories read ahead on threads as the program's machine does.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-15}
fx=${ZOLT_BENCH_FIXTURES:-/tmp/zolt-bench-fixtures}
out=${ZOLT_BENCH_BUILD:-$top/build-bench}

source "$top/bench/lib.sh"
# The peers, and strace, which counts a scan's host calls.
bench_install nnn mc ncdu fd-find tree strace
"$top/scripts/build-dos.sh" >/dev/null
bench_build "$out" zolt zoltexe
zolt=$out/zolt
measure="$out/pty_measure"
g++ -O2 -std=c++20 -pthread -o "$out/floor_walk" "$top/bench/floor_walk.cpp"
floor=$out/floor_walk
# The machine reads ahead on one thread fewer than there are processors, at most 4.
threads=$(( $(nproc) - 1 )); ((threads <= 4)) || threads=4; ((threads >= 1)) || threads=1
# A half-made or changed fixture is made again from the start.
if [ ! -f "$fx/.complete" ]; then
  rm -rf "$fx"
  python3 "$top/bench/make_fixtures.py" "$fx"
fi

# The DOS names the runs keep go to the fixtures' own state folder, never the user's.
zolt_env=(--unset ZOLT_EXE --env ZOLT_CWD_FILE= --env LANG=C.UTF-8 --env XDG_STATE_HOME="$fx/state")
on_drive() { echo "--env" "ZOLT_DRIVES=C=$1"; }

first_of() { "$measure" --first --silence 150 "$@" | awk '$1=="first_screen"{print $2}'; }
# median_first [OPTIONS] -- COMMAND...: the median over $runs first screens.
median_first() {
  local i values=()
  for ((i = 0; i < runs; i++)); do values+=("$(first_of "$@")"); done
  bench_median "${values[@]}"
}
rss_of() { "$measure" "$@" | awk '$1=="peak_rss_kb"{print $2}'; }
# median_rss OPTIONS -- COMMAND...: the median peak RSS of five runs.
median_rss() {
  local i values=()
  for ((i = 0; i < 5; i++)); do values+=("$(rss_of "$@")"); done
  bench_median "${values[@]}"
}

declare -A t r kb
drive=$fx/drive home=$fx/home files=$fx/files
cd "$drive"
rm -f "$drive/VOVORU.DAT" "$home/VOVORU.DAT" "$files/VOVORU.DAT"

# --- first screens of a scan ----------------------------------------------------------
zolt_cmd=("${zolt_env[@]}" $(on_drive "$drive") -- "$zolt")
floor_cmd=(-- "$floor" "$drive")
ahead_cmd=(-- "$floor" "$drive" --threads "$threads")
mute_cmd=(--mute "${zolt_env[@]}" $(on_drive "$drive") -- "$zolt")
one_cmd=("${zolt_env[@]}" $(on_drive "$drive") -- taskset -c 0 "$zolt")
floor_one_cmd=(-- taskset -c 0 "$floor" "$drive")
bench_in_turn zolt_scan zolt_cmd floor floor_cmd ahead ahead_cmd zolt_mute mute_cmd zolt_one one_cmd floor_one floor_one_cmd
cd "$home"
home_cmd=("${zolt_env[@]}" $(on_drive "$home") -- "$zolt")
home_floor_cmd=(-- "$floor" "$home")
home_ahead_cmd=(-- "$floor" "$home" --threads "$threads")
bench_in_turn zolt_home home_cmd home_floor home_floor_cmd home_ahead home_ahead_cmd
cd "$files"
wide_cmd=("${zolt_env[@]}" $(on_drive "$files") -- "$zolt")
wide_one_cmd=("${zolt_env[@]}" $(on_drive "$files") -- taskset -c 0 "$zolt")
nnn_wide_cmd=(-- nnn "$files")
bench_in_turn zolt_wide wide_cmd zolt_wide_one wide_one_cmd nnn_wide nnn_wide_cmd
cd "$drive"
exe_cmd=("${zolt_env[@]}" $(on_drive "$drive") -- "$out/zoltexe" "$top/build/dos/ZOLT.EXE")
bench_in_turn exe exe_cmd zolt_beside_exe zolt_cmd

# --- peers on the drive -------------------------------------------------------------
t[find]=$(median_first -- find "$drive" -xdev -type d)
t[fdfind]=$(median_first -- fdfind -H -t d . "$drive")
t[tree]=$(median_first -- tree -d -a -x "$drive")
t[ncdu]=$(median_first -- ncdu -0 -x -o /dev/null "$drive")
t[mc]=$(median_first -- mc --nosubshell "$drive" "$drive")

# --- the scan's host calls ------------------------------------------------------------
# strace -y names each descriptor's file: stat calls by an entry's name,
# stat calls of a directory itself, and lseek calls, in one start; against
# the entries below the root.
"$measure" --first --silence 150 "${zolt_env[@]}" $(on_drive "$drive") -- \
  strace -f -y -e trace=%%stat,lseek -o "$out/calls.txt" "$zolt" >/dev/null
rm -f "$drive/VOVORU.DAT"
read -r entry_stats dir_stats seeks < <(awk -v d="<$drive" '
  index($0, d) && /stat[a-z0-9]*\(/ { if (/, "",/) dirs++; else if (!/, "\//) names++ }
  index($0, d) && /lseek\(/ { seeks++ }
  END { print names + 0, dirs + 0, seeks + 0 }' "$out/calls.txt")
entries=$("$floor" "$drive" | awk '{print $3}')

# --- from VOVORU.DAT ------------------------------------------------------------------
"$measure" --key x:w --repeat 1 "${zolt_env[@]}" $(on_drive "$drive") -- "$zolt" >/dev/null
nnn_cmd=(-- nnn "$drive")
bench_in_turn nnn nnn_cmd zolt_file zolt_cmd
rm -f "$drive/VOVORU.DAT"

# --- keys, idle and memory --------------------------------------------------------------
cd "$files"
# SPACE on the root: the file list (its first 512 names), closed again by a
# second SPACE after each timed one.
space=$("$measure" --key x:' ' --repeat 15 --between x:' ' "${zolt_env[@]}" $(on_drive "$files") -- "$zolt")
r[zolt_wide]=$(median_rss --key down --repeat 1 "${zolt_env[@]}" $(on_drive "$files") -- "$zolt")
r[nnn_wide]=$(median_rss --quit x:q -- nnn "$files")
rm -f "$files/VOVORU.DAT"
cd "$home"
r[zolt_home]=$(median_rss --key down --repeat 1 "${zolt_env[@]}" $(on_drive "$home") -- "$zolt")
r[nnn_home]=$(median_rss --quit x:q -- nnn "$home")
rm -f "$home/VOVORU.DAT"
cd "$drive"
# Down: 40 presses from the top, the later ones scrolling the tree.
keys=$("$measure" --key down --repeat 40 --idle 5 "${zolt_env[@]}" $(on_drive "$drive") -- "$zolt")
other_keys=$("$measure" --key pgdn --key right --key shift-up --repeat 30 \
  "${zolt_env[@]}" $(on_drive "$drive") -- "$zolt")
r[zolt]=$(median_rss --key down --repeat 1 "${zolt_env[@]}" $(on_drive "$drive") -- "$zolt")
r[exe]=$(median_rss --key down --repeat 1 "${zolt_env[@]}" $(on_drive "$drive") -- "$out/zoltexe" "$top/build/dos/ZOLT.EXE")
# Peers: idle and memory on the drive's root; Down in the folder of 20,500
# entries, where 40 Downs never reach the end of the list.
nnn_keys=$("$measure" --idle 5 --quit x:q -- nnn "$drive")
mc_keys=$("$measure" --idle 5 --quit x:$'\e0' -- mc --nosubshell "$drive" "$drive")
r[nnn]=$(median_rss --quit x:q -- nnn "$drive")
nnn_down=$("$measure" --key down --repeat 40 --quit x:q -- nnn "$files")
mc_down=$("$measure" --key down --repeat 40 --quit x:$'\e0' -- mc --nosubshell "$files" "$files")
rm -f "$drive/VOVORU.DAT"

field() { awk -v k="$2" -v f="$3" '$1==k{print $f}' <<<"$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "-" }'; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN{ printf "%+.1f", a - b }'; }
# met A OP B: "met" when A OP B holds (OP is <= or <), else "not met".
met() { awk -v a="$1" -v op="$2" -v b="$3" 'BEGIN{ ok = (op == "<") ? (a + 0 < b + 0) : (a + 0 <= b + 0); print (a == "" || b == "") ? "-" : ok ? "met" : "not met" }'; }
row() { echo "| $1 | $2 | $3 | $4 | $5 | $6 |"; }
# against FIGURE ZOLT PEER-NAME PEER AIM: a row with the ratio ZOLT / PEER against AIM (<=).
against() {
  local q
  q=$(ratio "$2" "$4")
  row "$1" "$2" "$3 $4" "$q" "<= $5" "$(met "$q" "<=" "$5")"
}

down_bytes=$(field "$keys" key_down 3); down_ms=$(field "$keys" key_down 2)
idle=$(field "$keys" idle_wakeups 2)
space_ms=$(field "$space" "key_x:" 2)
mute_extra=$(minus "${t[zolt_mute]}" "${t[zolt_scan]}")
echo
echo "$(nproc) processors, read-ahead on $threads threads; medians of $runs runs"
echo
row figure zolt "beside" ratio aim met
row --- --- --- --- --- ---
against "first screen, 1,023 dirs (scan), ms" "${t[zolt_scan]}" "single-thread floor" "${t[floor]}" 0.60
against "first screen, 1,023 dirs (scan), ms" "${t[zolt_scan]}" "read-ahead floor" "${t[ahead]}" 1.00
against "the same on one processor, ms" "${t[zolt_one]}" "single-thread floor there" "${t[floor_one]}" 1.05
against "first screen, 100,000-dir home, ms" "${t[zolt_home]}" "single-thread floor" "${t[home_floor]}" 0.60
against "first screen, 100,000-dir home, ms" "${t[zolt_home]}" "read-ahead floor" "${t[home_ahead]}" 1.00
against "first screen, wide folder, ms" "${t[zolt_wide]}" "nnn" "${t[nnn_wide]}" 1.00
against "first screen, wide folder, ms" "${t[zolt_wide]}" "zolt on one processor" "${t[zolt_wide_one]}" 1.05
row "first screen, terminal that never answers, ms" "${t[zolt_mute]}" "answering ${t[zolt_scan]}" \
  "$mute_extra" "<= +15" "$(met "$mute_extra" "<=" 15)"
against "first screen from VOVORU.DAT, ms" "${t[zolt_file]}" "nnn" "${t[nnn]}" 1.00
against "ZOLT.EXE on zoltexe, first screen (scan), ms" "${t[exe]}" "zolt" "${t[zolt_beside_exe]}" 1.30
row "stat calls by name in a scan (directories: $dir_stats)" "$entry_stats" "$entries entries" \
  "$(ratio "$entry_stats" "$entries")" "<= 1.00" "$(met "$entry_stats" "<=" "$entries")"
row "lseek calls on the drive in a scan" "$seeks" "" "" "0" "$(met "$seeks" "<=" 0)"
row "SPACE on the wide root, settle ms" "$space_ms" "" "" "<= 10" "$(met "$space_ms" "<=" 10)"
row "one Down (40 from the top), bytes" "$down_bytes" \
  "nnn $(field "$nnn_down" key_down 3), mc $(field "$mc_down" key_down 3)" "" "<= 136" "$(met "$down_bytes" "<=" 136)"
row "one Down (40 from the top), settle ms" "$down_ms" \
  "nnn $(field "$nnn_down" key_down 2), mc $(field "$mc_down" key_down 2)" "" "< 0.6" "$(met "$down_ms" "<" 0.6)"
row "PgDn bytes / ms" "$(field "$other_keys" key_pgdn 3) / $(field "$other_keys" key_pgdn 2)" "" "" "" ""
row "Right bytes / ms" "$(field "$other_keys" key_right 3) / $(field "$other_keys" key_right 2)" "" "" "" ""
row "SHIFT+Up bytes / ms" "$(field "$other_keys" key_shift-up 3) / $(field "$other_keys" key_shift-up 2)" "" "" "" ""
row "idle 5 s after a quiet second, wake-ups" "$idle" \
  "nnn $(field "$nnn_keys" idle_wakeups 2), mc $(field "$mc_keys" idle_wakeups 2)" "" "0" "$(met "$idle" "<=" 0)"
against "peak RSS, 1,023 dirs, kB" "${r[zolt]}" "nnn" "${r[nnn]}" 1.00
against "peak RSS, 100,000-dir home, kB" "${r[zolt_home]}" "nnn" "${r[nnn_home]}" 1.00
against "peak RSS, wide folder, kB" "${r[zolt_wide]}" "nnn" "${r[nnn_wide]}" 1.00
against "peak RSS of ZOLT.EXE on zoltexe, kB" "${r[exe]}" "zolt" "${r[zolt]}" 2.00
echo
echo "peers on the 1,023 dirs, first screen ms: find ${t[find]}, fdfind ${t[fdfind]}, tree ${t[tree]}," \
  "ncdu ${t[ncdu]}, mc ${t[mc]}, nnn from its start ${t[nnn]} (mc's peak RSS $(field "$mc_keys" peak_rss_kb 2) kB)"
