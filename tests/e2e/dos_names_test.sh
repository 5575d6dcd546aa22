#!/usr/bin/env bash
# DOS names kept across runs, with the real executables: a tree saved with
# w names the same folders after a sibling was added that comes first in
# byte order, and RETURN goes to the folder the tree shows. The names are
# kept under $XDG_STATE_HOME/zolt, nothing is written into the drive but
# VOVORU.DAT; a state folder that cannot be written is told at the end.
source "$(dirname "$0")/lib.sh"

out="$E2E_WORK/out" err="$E2E_WORK/err"
for program in zolt zolt98; do
  t="$E2E_WORK/$program/t"
  mkdir -p "$t/project-b/inner"
  cd "$t"
  export ZOLT_DRIVES="C=$t"
  result=$(pty --out "$out" --step wait:PROJEC --step key:w --step "file:$t/VOVORU.DAT" \
    --step 'key:\x1b' -- "$ZOLT_BIN/$program")
  expect_eq "$(value exit)" 1 "$program: ESC after w"
  mkdir "$t/project-a"
  # From VOVORU.DAT: PROJEC~1 with INNER under it; RETURN on it.
  rm -f "$E2E_WORK/cwd"
  result=$(env ZOLT_CWD_FILE="$E2E_WORK/cwd" python3 "$pty_run" --out "$out" \
    --step wait:INNER --step 'key:\x1b[B' --step quiet --step 'key:\r' -- "$ZOLT_BIN/$program")
  expect_eq "$(value exit)" 1 "$program: RETURN"
  expect_eq "$(cat "$E2E_WORK/cwd")" "$t/project-b" "$program: RETURN on PROJEC~1 from the saved tree"
  expect_eq "$(ls -A "$t" | tr '\n' ' ')" "VOVORU.DAT project-a project-b " "$program: the drive's root"
  # A new scan (R) names the newcomer PROJEC~2, the old one keeps PROJEC~1.
  result=$(pty --out "$out" --step wait:INNER --step key:r --step wait:PROJEC~2 --step 'key:\x1b' -- "$ZOLT_BIN/$program")
  expect_eq "$(value exit)" 1 "$program: ESC after R"
  [ -n "$(ls -A "$XDG_STATE_HOME/zolt/names")" ] || fail "$program: no table in the state folder"
done

# A state folder that cannot be made: the run goes on, the end says so.
cd "$E2E_WORK/zolt/t"
export ZOLT_DRIVES="C=$E2E_WORK/zolt/t"
: > "$E2E_WORK/not-a-folder"
mkdir "$E2E_WORK/zolt/t/project-c"
result=$(env XDG_STATE_HOME="$E2E_WORK/not-a-folder" python3 "$pty_run" --out "$out" \
  --step wait:INNER --step key:r --step wait:PROJEC~3 --step 'key:\x1b' -- sh -c 'exec "$@" 2>"$0"' "$err" "$ZOLT_BIN/zolt")
expect_eq "$(value exit)" 1 "unwritable state folder: ESC"
grep -q "^$ZOLT_NAME: .*not-a-folder.*kept for this run only" "$err" || fail "unwritable state folder: standard error holds: $(cat "$err")"
echo "dos names ok"
