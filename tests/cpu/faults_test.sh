#!/usr/bin/env bash
# The faults of a DOS program run through zoltexe and zolt98exe on a
# pseudo-terminal: a file that is not MZ, a truncated one, one that asks for
# more memory than the machine has, an INT the machine does not serve and a
# division by zero. Each ends with its one line naming the fault, exit code
# 255, the terminal's modes as they were, the machine's screen closed if it
# was opened, and nothing written to the drive.
set -euo pipefail
: "${ZOLT_BUILD_DIR:?}" "${ZOLT_SOURCE_DIR:?}"
pty_run=$ZOLT_SOURCE_DIR/tests/e2e/pty_run.py
programs=$ZOLT_BUILD_DIR/cpu_programs
work=$(mktemp -d "${TMPDIR:-/tmp}/zolt-cpu-faults.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

printf 'echo hi\n' > "$work/TEXT.EXE"
head -c -10 "$programs/basic.EXE" > "$work/SHORT.EXE"

# runner file message: one run, checked.
check() {
  local runner=$1 file=$2 message=$3 drive="$work/drive" out="$work/out" result
  rm -rf "$drive" && mkdir "$drive"
  result=$(cd "$drive" && env ZOLT_DRIVES="C=$drive" ZOLT_CWD_FILE= LANG=C.UTF-8 \
    python3 "$pty_run" --out "$out" -- "$ZOLT_BUILD_DIR/$runner" "$file")
  local what="$runner $(basename "$file")"
  grep -qx 'exit=255' <<<"$result" || fail "$what: $result"
  grep -qx 'modes=same' <<<"$result" || fail "$what: the terminal's modes changed"
  grep -qaF "$(basename "$file"): $message" "$out" || fail "$what: no \"$message\" in: $(cat -v "$out" | tail -c 300)"
  if grep -qaF $'\e[?1049h' "$out"; then
    python3 "$pty_run" after "$out" '\x1b[?1049h' '\x1b[?1049l' || fail "$what: the screen was not given back"
  fi
  [ -z "$(ls -A "$drive")" ] || fail "$what: wrote $(ls -A "$drive")"
}

for runner in zoltexe zolt98exe; do
  check $runner "$work/TEXT.EXE" "not an MZ executable"
  check $runner "$work/SHORT.EXE" "truncated: the header says"
  check $runner "$programs/greedy.EXE" "needs 1024 KiB of memory, the machine has"
  check $runner "$programs/unserved.EXE" "unsupported interrupt INT 13h at"
  check $runner "$programs/divide.EXE" "divide by zero at"
done
# Before any machine: no executable is a usage error (exit 2); one that
# cannot be opened is named as given, with the system's reason.
for runner in zoltexe zolt98exe; do
  code=0
  err=$("$ZOLT_BUILD_DIR/$runner" 2>&1 >/dev/null </dev/null) || code=$?
  [ "$code" = 2 ] || fail "$runner without an executable: exit $code"
  [ "$err" = "usage: $runner PROGRAM.EXE [ARGUMENTS...]" ] || fail "$runner without an executable: [$err]"
  result=$(cd "$work" && env ZOLT_DRIVES="C=$work" python3 "$pty_run" --out "$work/out" -- \
    "$ZOLT_BUILD_DIR/$runner" "$work/no such/NOPE.EXE")
  grep -qx 'exit=255' <<<"$result" || fail "$runner on a missing file: $result"
  grep -qaF "$work/no such/NOPE.EXE: cannot open: No such file or directory" "$work/out" ||
    fail "$runner on a missing file: $(cat -v "$work/out")"
done
[ "$failures" -eq 0 ] || exit 1
echo "all faults end with 255 and the terminal as it was"
