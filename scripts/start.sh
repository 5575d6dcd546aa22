#!/usr/bin/env bash
# Builds zolt and starts it on your own directories (C: is /, D: your home;
# set ZOLT_DRIVES to map others). Arguments go to zolt (a drive such as d:).
# Use the shell function (zolt --init) to have RETURN change your shell's
# directory. When the programs are newer than their sources it starts at
# once; otherwise it says what it installs and builds, and shows the
# build's output when the build fails.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$top/build
stamp=$build/.start-stamp   # when start.sh last built the programs up to date
say() { printf 'start: %s\n' "$*" >&2; }

stale() {
  [ -x "$build/zolt" ] && [ -x "$build/zolt98" ] && [ -e "$stamp" ] || return 0
  [ -n "$(find "$top/CMakeLists.txt" "$top"/{core,tree,views,console,dos,services,machine,shell,docs} \
            -newer "$stamp" -print -quit 2>/dev/null)" ]
}

if stale; then
  "$top/scripts/setup.sh"   # names the packages it installs, if any
  log=$(mktemp "${TMPDIR:-/tmp}/zolt-build.XXXXXX")
  trap 'rm -f "$log"' EXIT
  if [ ! -f "$build/CMakeCache.txt" ]; then
    say "configuring the build in $build"
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1 ||
      { cat "$log" >&2; say "configuring failed"; exit 1; }
  fi
  say "building zolt and zolt98 (a minute or two the first time)"
  cmake --build "$build" -j"$(nproc)" --target zolt zolt98 >"$log" 2>&1 ||
    { cat "$log" >&2; say "the build failed"; exit 1; }
  touch "$stamp"
  rm -f "$log"
  trap - EXIT
fi
exec "$build/zolt" "$@"
