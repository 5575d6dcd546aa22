#!/usr/bin/env bash
# The GoogleTest suites built again with clang's AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer, and run.
#   run_sanitized.sh build       configure and build the suites
#   run_sanitized.sh SUITE       run one of them (machine_tests, ibm_tests, pc98_tests)
set -euo pipefail
src=${ZOLT_SOURCE_DIR:?}
out=${ZOLT_BUILD_DIR:?}/sanitized
suites=(machine_tests ibm_tests pc98_tests)
if [ "$1" = build ]; then
  flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  cmake -S "$src" -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DZOLT_CRASH_TEST=OFF -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  cmake --build "$out" -j"$(nproc)" --target "${suites[@]}"
  exit 0
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$out"
exec "./$1" --gtest_brief=1
