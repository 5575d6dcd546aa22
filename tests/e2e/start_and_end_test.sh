#!/usr/bin/env bash
# The edges of a run, with the real executables: a start without a terminal
# the program can drive or with a wrong drive map, a ZOLT_CWD_FILE that is a
# FIFO nobody reads, the notice of a start left out of a full tree and the
# start on a directory of the user's choice, and a W killed while its file
# is being made.
source "$(dirname "$0")/lib.sh"

c="$E2E_WORK/c"
mkdir -p "$c/ALPHA" "$c/BETA"
export ZOLT_DRIVES="C=$c"
out="$E2E_WORK/out" err="$E2E_WORK/err"

# one_line_refusal WHAT: standard error holds one line, naming the program.
one_line_refusal() {
  [ "$(wc -l < "$err")" = 1 ] && grep -Eq "^zolt[0-9]*(exe)?: " "$err" || fail "$1: standard error holds: $(cat "$err")"
}

# No terminal at all: a new session, standard input and output redirected.
for program in zolt zolt98; do
  code=0
  setsid -w "$ZOLT_BIN/$program" < /dev/null > "$out" 2> "$err" || code=$?
  expect_eq "$code" 2 "$program without a terminal: exit code"
  [ ! -s "$out" ] || fail "$program without a terminal wrote to standard output: $(head -c 200 "$out" | od -c | head -3)"
  one_line_refusal "$program without a terminal"
done

# A terminal whose kind is not known, or cannot place the cursor: nothing
# reaches it (the pseudo-terminal's output stays empty).
for term in unset no-such-terminal dumb; do
  if [ $term = unset ]; then run=(env -u TERM); else run=(env TERM=$term); fi
  result=$(pty --out "$out" -- sh -c 'exec "$@" 2>"$0"' "$err" "${run[@]}" "$ZOLT_BIN/zolt")
  expect_eq "$(value exit)" 2 "TERM $term: exit code"
  [ ! -s "$out" ] || fail "TERM $term: the terminal received: $(head -c 200 "$out" | od -c | head -3)"
  one_line_refusal "TERM $term"
done

# ZOLT_CWD_FILE a FIFO without a reader: the terminal is given back first,
# nothing blocks, a message and exit code 255.
mkfifo "$E2E_WORK/fifo"
result=$(env ZOLT_CWD_FILE="$E2E_WORK/fifo" python3 "$pty_run" --out "$out" \
  --step wait:Branchwalk --step 'key:\x1b[B' --step wait:ALPHA --step 'key:\r' -- "$ZOLT_BIN/zolt")
[ "$(value exit)" = 255 ] && [ "$(value modes)" = same ] || fail "FIFO as ZOLT_CWD_FILE: $result"
pty after "$out" '\x1b[?1049l' "ZOLT_CWD_FILE $E2E_WORK/fifo" ||
  fail "FIFO as ZOLT_CWD_FILE: no message after the terminal was given back"

# A wrong drive map ends the start like any wrong host setting: exit 2,
# one line, the terminal untouched.
result=$(env ZOLT_DRIVES=garbage python3 "$pty_run" --out "$out" -- sh -c 'exec "$@" 2>"$0"' "$err" "$ZOLT_BIN/zolt")
expect_eq "$(value exit)" 2 "ZOLT_DRIVES=garbage: exit code"
[ ! -s "$out" ] || fail "ZOLT_DRIVES=garbage: the terminal received: $(head -c 200 "$out" | od -c | head -3)"
one_line_refusal "ZOLT_DRIVES=garbage"

# Started below a tree the table cannot hold whole (1,023 directories
# before the start's own): after the end, once, standard error says why
# the cursor stood on the root and how to get that tree; `zolt PATH`
# starts on a drive whose root is PATH, and says nothing.
full="$E2E_WORK/full"
mkdir -p "$full/zz/inner/deep"
(cd "$full" && seq -f 'a/d%04g' 1 1023 | xargs mkdir -p)
result=$(cd "$full/zz/inner" && env ZOLT_DRIVES="C=$full" python3 "$pty_run" --out "$out" \
  --step 'wait:DIRECTORY)' --step 'key:\x1b' -- sh -c 'exec "$@" 2>"$0"' "$err" "$ZOLT_BIN/zolt")
expect_eq "$(value exit)" 1 "started below a full tree: exit code"
grep -qF "$ZOLT_NAME: $full/zz/inner, where the run started, is not in the tree: the tree was full (1,024" "$err" ||
  fail "no notice of the full tree: $(cat "$err")"
expect_eq "$(grep -c 'is not in the tree' "$err")" 1 "the notice, once"
way="$ZOLT_NAME"
[ -z "${ZOLT_E2E_CPU:-}" ] || way="$ZOLT_NAME $ZOLT_BUILD_DIR/dos/ZOLT.EXE"   # the wrapper's executable
grep -qF "($way $full/zz/inner/)" "$err" || fail "the notice names the way out: $(cat "$err")"
result=$(cd "$full" && env ZOLT_DRIVES="C=$full" ZOLT_CWD_FILE="$E2E_WORK/cwd" python3 "$pty_run" --out "$out" \
  --step 'wait:D:\\' --step 'wait:DIRECTORY)' --step 'key:\x1b[B' --step 'wait:DEEP' --step 'key:\r' \
  -- sh -c 'exec "$@" 2>"$0"' "$err" "$ZOLT_BIN/zolt" zz/inner/)
expect_eq "$(value exit)" 1 "zolt zz/inner/: exit code"
[ ! -s "$err" ] || fail "zolt zz/inner/ wrote to standard error: $(cat "$err")"
expect_eq "$(cat "$E2E_WORK/cwd")" "$full/zz/inner/deep" "zolt zz/inner/: RETURN on DEEP"

# W killed while its file is made (here: held in its fsync for good, then kill -9):
# nothing is left in the drive's root.
for program in zolt zolt98; do
  rm -f "$E2E_WORK/stalled"
  result=$(env HOLD_MARK="$E2E_WORK/stalled" HOLD_RELEASE="$E2E_WORK/never" python3 "$pty_run" --out "$out" \
    --step wait:ALPHA --step key:w --step "file:$E2E_WORK/stalled" --step signal:KILL -- "$ZOLT_BIN/$program-hold")
  expect_eq "$(value exit)" 137 "$program killed in W"
  expect_eq "$(ls -A "$c" | tr '\n' ' ')" "ALPHA BETA " "$program killed in W: the drive's root"
done
echo "start and end ok"
