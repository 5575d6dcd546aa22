# Helpers of the benchmark scripts, sourced with $top set to the source tree.

# bench_install PACKAGE...: installs the Debian packages that are missing.
bench_install() {
  local p missing=()
  for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  ((${#missing[@]})) || return 0
  local sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

# bench_build OUT TARGET...: the program's targets built in the build
# folder OUT of their own (never the user's build/), and the pseudo-terminal
# harness as OUT/pty_measure.
bench_build() {
  local out=$1 generator=()
  shift
  "$top/scripts/setup.sh" >/dev/null
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$top" -B "$out" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOLT_TESTS=OFF \
    -DZOLT_CRASH_TEST=OFF >/dev/null
  cmake --build "$out" --target "$@" -j"$(nproc)" >/dev/null
  g++ -O2 -std=c++20 -o "$out/pty_measure" "$top/bench/pty_measure.cpp" -lutil
}

# bench_median VALUE...: their median.
bench_median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }

# bench_in_turn KEY_A A KEY_B B ...: $runs starts of each command (each
# name an array of $measure's arguments) taken by turns, so that a change of
# the machine's speed falls on all alike: the medians of their first
# screens (ms) into t[KEY], of their peak memory (kB) into kb[KEY] (both
# associative arrays of the caller).
bench_in_turn() {
  local i k n=$(($# / 2)) keys=() arrays=() line
  while (($#)); do keys+=("$1"); arrays+=("$2"); shift 2; done
  local -A ms=() mem=()
  for ((i = 0; i < runs; i++)); do
    for ((k = 0; k < n; k++)); do
      local -n args="${arrays[k]}"
      line=$("$measure" --first --silence 150 "${args[@]}" |
        awk '{v[$1]=$2} END{print v["first_screen"], v["peak_rss_kb"]}')
      unset -n args
      ms[$k]+=" ${line% *}"
      mem[$k]+=" ${line#* }"
    done
  done
  for ((k = 0; k < n; k++)); do
    # shellcheck disable=SC2086
    t[${keys[k]}]=$(bench_median ${ms[$k]})
    # shellcheck disable=SC2086
    kb[${keys[k]}]=$(bench_median ${mem[$k]})
  done
}
