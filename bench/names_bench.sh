#!/usr/bin/env bash
# The start from a tree file in a vast root, and the memory of its listing:
# zolt on a root of 20,000 files and 500 directories, beside the bare start
# of a process under the same pseudo-terminal harness (bench/pty_measure.cpp),
# zolt's own start on a root of one directory, and nnn on the same root.
# Prints one table of medians. Not part of the test command.
#   bench/names_bench.sh [RUNS]     (default 15)
# Built in ZOLT_BENCH_BUILD (default build-bench, as bench/run.sh); the
# fixture is made in ZOLT_NAMES_BENCH_FIXTURES (default
# /tmp/zolt-names-bench), which also holds the runs' state folder, so that
# the DOS names kept are the fixture's, never the user's.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-15}
fx=${ZOLT_NAMES_BENCH_FIXTURES:-/tmp/zolt-names-bench}
out=${ZOLT_BENCH_BUILD:-$top/build-bench}

source "$top/bench/lib.sh"
bench_install nnn
bench_build "$out" zolt
zolt=$out/zolt
measure="$out/pty_measure"

# wide: the vast root; one: a root of one directory.
if [ ! -f "$fx/.complete" ]; then
  rm -rf "$fx"
  mkdir -p "$fx/wide" "$fx/one/dir"
  (cd "$fx/wide" && seq -f 'f%05g.dat' 0 19999 | xargs touch && seq -f 'sub%03g' 0 499 | xargs mkdir)
  touch "$fx/.complete"
fi
rm -rf "$fx/state"
env_of() { echo --unset ZOLT_EXE --env ZOLT_CWD_FILE= --env LANG=C.UTF-8 --env "XDG_STATE_HOME=$fx/state" --env "ZOLT_DRIVES=C=$fx/$1"; }

declare -A t kb

# (The working folder does not matter: each drive's start is its root.)
# shellcheck disable=SC2034,SC2207
{
  bare_cmd=(-- /bin/true)
  one_cmd=($(env_of one) -- "$zolt")
  wide_cmd=($(env_of wide) -- "$zolt")
  nnn_cmd=(-- nnn "$fx/wide")
}
for root in one wide; do
  rm -f "$fx/$root/VOVORU.DAT"
  bench_in_turn "${root}_scan" "${root}_cmd"
  # shellcheck disable=SC2046
  "$measure" --key x:w --repeat 1 $(env_of $root) -- "$zolt" >/dev/null
  [ -f "$fx/$root/VOVORU.DAT" ] || { echo "names_bench: w wrote no $fx/$root/VOVORU.DAT" >&2; exit 1; }
done
# The starts from the tree file beside the bare start, taken in turn.
bench_in_turn bare bare_cmd one_file one_cmd wide_file wide_cmd
bench_in_turn nnn nnn_cmd

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "-" }'; }
met() { awk -v a="$1" -v b="$2" 'BEGIN{ print (a + 0 <= b + 0) ? "met" : "not met" }'; }
row() { echo "| $1 | $2 | $3 | $4 | $5 | $6 |"; }
echo
row figure zolt against ratio aim met
row --- --- --- --- --- ---
row "first screen from VOVORU.DAT, 20,000-file root, ms" "${t[wide_file]}" "bare process start ${t[bare]}" \
  "$(ratio "${t[wide_file]}" "${t[bare]}")" "<= 1.50" "$(met "$(ratio "${t[wide_file]}" "${t[bare]}")" 1.5)"
row "first screen from VOVORU.DAT, 20,000-file root, ms" "${t[wide_file]}" "zolt on a root of one dir ${t[one_file]}" \
  "$(ratio "${t[wide_file]}" "${t[one_file]}")" "<= 1.50" "$(met "$(ratio "${t[wide_file]}" "${t[one_file]}")" 1.5)"
row "peak RSS, 20,000-file root (scan), kB" "${kb[wide_scan]}" "nnn ${kb[nnn]}" \
  "$(ratio "${kb[wide_scan]}" "${kb[nnn]}")" "<= 1.00" "$(met "${kb[wide_scan]}" "${kb[nnn]}")"
row "peak RSS, 20,000-file root (VOVORU.DAT), kB" "${kb[wide_file]}" "nnn ${kb[nnn]}" \
  "$(ratio "${kb[wide_file]}" "${kb[nnn]}")" "<= 1.00" "$(met "${kb[wide_file]}" "${kb[nnn]}")"
row "first screen, 20,000-file root (scan), ms" "${t[wide_scan]}" "nnn ${t[nnn]}" \
  "$(ratio "${t[wide_scan]}" "${t[nnn]}")" "" ""
echo
echo "zolt on a root of one directory: scan ${t[one_scan]} ms, ${kb[one_scan]} kB; from VOVORU.DAT ${t[one_file]} ms, ${kb[one_file]} kB"
