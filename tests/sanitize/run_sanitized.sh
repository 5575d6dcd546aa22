#!/usr/bin/env bash
# The GoogleTest suites built again with clang's AddressSanitizer,
# UndefinedBehaviorSanitizer and LeakSanitizer, and run; the suites whose
# scans read ahead on threads also with ThreadSanitizer.
#   run_sanitized.sh build          configure and build the suites
#   run_sanitized.sh SUITE          run one of them (machine_tests, ibm_tests, pc98_tests)
#   run_sanitized.sh build-thread   the same under ThreadSanitizer (machine_tests, ibm_tests)
#   run_sanitized.sh thread SUITE
set -euo pipefail
src=${ZOLT_SOURCE_DIR:?}
out=${ZOLT_BUILD_DIR:?}/sanitized
suites=(machine_tests ibm_tests pc98_tests)
if [ "$1" = build-thread ]; then
  flags="-fsanitize=thread -fno-omit-frame-pointer"
  cmake -S "$src" -B "$out-thread" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DZOLT_CRASH_TEST=OFF -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
  cmake --build "$out-thread" -j"$(nproc)" --target machine_tests ibm_tests
  exit 0
fi
if [ "$1" = thread ]; then
  # Tests that fork a child to run a scan there start its threads anew
  # (the child has none of the parent's), which needs die_after_fork off.
  export TSAN_OPTIONS=halt_on_error=1:die_after_fork=0
  cd "$out-thread"
  exec "./$2" --gtest_brief=1
fi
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
