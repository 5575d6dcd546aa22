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

median_of() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }
# first NAME ARGS...: medians of the first screen (ms) and of the peak RSS
# (kB) over $runs starts, into first[NAME] and rss[NAME].
declare -A first rss
first() {
  local name=$1 i ms=() kb=() line
  shift
  for ((i = 0; i < runs; i++)); do
    line=$("$measure" --first --silence 150 "$@" | awk '{v[$1]=$2} END{print v["first_screen"], v["peak_rss_kb"]}')
    ms+=("${line% *}")
    kb+=("${line#* }")
  done
  first[$name]=$(median_of "${ms[@]}")
  rss[$name]=$(median_of "${kb[@]}")
}

# together NAME...: as first, for the commands of the arrays cmd_NAME, each
# run in the folder dir_NAME, one run of each in turn: the machine's speed
# drifts over seconds, and so it meets the figures compared alike.
together() {
  local i name line
  declare -A ms kb
  for ((i = 0; i < runs; i++)); do
    for name in "$@"; do
      local -n cmd="cmd_$name" dir="dir_$name"
      line=$(cd "$dir" && "$measure" --first --silence 150 "${cmd[@]}" |
        awk '{v[$1]=$2} END{print v["first_screen"], v["peak_rss_kb"]}')
      ms[$name]+="${line% *} "
      kb[$name]+="${line#* } "
      unset -n cmd dir
    done
  done
  for name; do
    # shellcheck disable=SC2086
    first[$name]=$(median_of ${ms[$name]})
    # shellcheck disable=SC2086
    rss[$name]=$(median_of ${kb[$name]})
  done
}

for root in one wide; do
  cd "$fx/$root"
  rm -f VOVORU.DAT
  # shellcheck disable=SC2046
  first "${root}_scan" $(env_of $root) -- "$zolt"
  # shellcheck disable=SC2046
  "$measure" --key x:w --repeat 1 $(env_of $root) -- "$zolt" >/dev/null
  [ -f VOVORU.DAT ] || { echo "names_bench: w wrote no $fx/$root/VOVORU.DAT" >&2; exit 1; }
done
# The starts from the tree file beside the bare start, taken in turn.
# shellcheck disable=SC2034,SC2207
{
  cmd_bare=(-- /bin/true) dir_bare=$fx
  cmd_one_file=($(env_of one) -- "$zolt") dir_one_file=$fx/one
  cmd_wide_file=($(env_of wide) -- "$zolt") dir_wide_file=$fx/wide
}
together bare one_file wide_file
cd "$fx/wide"
first nnn -- nnn "$fx/wide"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b > 0) printf "%.2f", a / b; else print "-" }'; }
met() { awk -v a="$1" -v b="$2" 'BEGIN{ print (a + 0 <= b + 0) ? "met" : "not met" }'; }
row() { echo "| $1 | $2 | $3 | $4 | $5 | $6 |"; }
echo
row figure zolt against ratio aim met
row --- --- --- --- --- ---
row "first screen from VOVORU.DAT, 20,000-file root, ms" "${first[wide_file]}" "bare process start ${first[bare]}" \
  "$(ratio "${first[wide_file]}" "${first[bare]}")" "<= 1.50" "$(met "$(ratio "${first[wide_file]}" "${first[bare]}")" 1.5)"
row "first screen from VOVORU.DAT, 20,000-file root, ms" "${first[wide_file]}" "zolt on a root of one dir ${first[one_file]}" \
  "$(ratio "${first[wide_file]}" "${first[one_file]}")" "<= 1.50" "$(met "$(ratio "${first[wide_file]}" "${first[one_file]}")" 1.5)"
row "peak RSS, 20,000-file root (scan), kB" "${rss[wide_scan]}" "nnn ${rss[nnn]}" \
  "$(ratio "${rss[wide_scan]}" "${rss[nnn]}")" "<= 1.00" "$(met "${rss[wide_scan]}" "${rss[nnn]}")"
row "peak RSS, 20,000-file root (VOVORU.DAT), kB" "${rss[wide_file]}" "nnn ${rss[nnn]}" \
  "$(ratio "${rss[wide_file]}" "${rss[nnn]}")" "<= 1.00" "$(met "${rss[wide_file]}" "${rss[nnn]}")"
row "first screen, 20,000-file root (scan), ms" "${first[wide_scan]}" "nnn ${first[nnn]}" \
  "$(ratio "${first[wide_scan]}" "${first[nnn]}")" "" ""
echo
echo "zolt on a root of one directory: scan ${first[one_scan]} ms, ${rss[one_scan]} kB; from VOVORU.DAT ${first[one_file]} ms, ${rss[one_file]} kB"
