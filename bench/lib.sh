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
