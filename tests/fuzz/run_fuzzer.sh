#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) or runs one of them for a bounded time.
#   run_fuzzer.sh build          configure and build every target
#   run_fuzzer.sh NAME           run fuzz_NAME over a copy of its seed corpus
# ZOLT_FUZZ_SECONDS (default 20) bounds each run.
set -euo pipefail
src=${ZOLT_SOURCE_DIR:?}
out=${ZOLT_BUILD_DIR:?}/fuzz
if [ "$1" = build ]; then
  cmake -S "$src" -B "$out" -DZOLT_FUZZ=ON -DZOLT_TESTS=OFF \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$out" -j"$(nproc)"
  exit 0
fi
name=$1
seconds=${ZOLT_FUZZ_SECONDS:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus"
if [ -d "$src/tests/fuzz/corpus/$name" ]; then
  cp -r "$src/tests/fuzz/corpus/$name/." "$work/corpus/"
fi
cd "$work"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$out/fuzz_$name" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
  -print_final_stats=1 "$work/corpus"
