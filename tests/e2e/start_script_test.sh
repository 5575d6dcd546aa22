#!/usr/bin/env bash
# scripts/start.sh: a second run starts the programs at once and says
# nothing; a build that fails shows why.
source "$(dirname "$0")/lib.sh"

# The checkout's own build, already made by the test run: the first run
# may check it, the second starts at once.
if [ "$(cd "$ZOLT_BUILD_DIR" && pwd)" = "$(cd "$ZOLT_SOURCE_DIR/build" 2>/dev/null && pwd)" ]; then
  "$ZOLT_SOURCE_DIR/scripts/start.sh" --version >/dev/null 2>&1
  out=$("$ZOLT_SOURCE_DIR/scripts/start.sh" --version 2>"$E2E_WORK/err")
  expect_eq "$(cut -d' ' -f1 <<<"$out")" zolt "start.sh passes its arguments on"
  expect_eq "$(cat "$E2E_WORK/err")" "" "nothing said when nothing is built"
fi

# A tree whose program does not compile: the compiler's message is shown.
tree="$E2E_WORK/tree"
mkdir -p "$tree/scripts"
cp "$ZOLT_SOURCE_DIR"/scripts/{start.sh,setup.sh} "$tree/scripts/"
cat > "$tree/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(broken LANGUAGES CXX)
add_executable(zolt broken.cpp)
add_executable(zolt98 broken.cpp)
CMAKE
printf 'int main() { return missing_on_purpose; }\n' > "$tree/broken.cpp"
set +e
"$tree/scripts/start.sh" >"$E2E_WORK/out" 2>"$E2E_WORK/err"
rc=$?
set -e
[ "$rc" -ne 0 ] || fail "a failed build ends start.sh with an error"
grep -q "start: building zolt" "$E2E_WORK/err" || fail "start.sh says it builds: $(cat "$E2E_WORK/err")"
grep -q "missing_on_purpose" "$E2E_WORK/err" || fail "the compiler's message is shown: $(cat "$E2E_WORK/err")"
grep -q "start: the build failed" "$E2E_WORK/err" || fail "the failure is named"
echo "start script ok"
