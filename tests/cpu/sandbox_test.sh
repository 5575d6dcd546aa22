#!/usr/bin/env bash
# A DOS program that loops over the machine's services, run through
# zoltexe and zolt98exe on a pseudo-terminal (tests/cpu/programs/loops.asm):
# TERM, HUP and INT end it wherever it is, the terminal given back, exit
# code 128 + the signal; and its memory stays bounded whatever it does: a
# million calls of a critical-error handler, hundreds of MiB of standard
# output to the terminal or to a file.
set -euo pipefail
: "${ZOLT_BUILD_DIR:?}" "${ZOLT_SOURCE_DIR:?}"
pty_run=$ZOLT_SOURCE_DIR/tests/e2e/pty_run.py
loops=$ZOLT_BUILD_DIR/cpu_programs/loops.EXE
work=$(mktemp -d "${TMPDIR:-/tmp}/zolt-cpu-sandbox.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
mkdir "$work/drive"
export ZOLT_DRIVES="C=$work/drive;E=$work/missing" ZOLT_CWD_FILE= LANG=C.UTF-8

# The largest resident size of a command, in KiB, written to $work/rss.
cat > "$work/rss.py" <<'EOF'
import resource, subprocess, sys
code = subprocess.call(sys.argv[2:])
open(sys.argv[1], "w").write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
sys.exit(code if code >= 0 else 128 - code)
EOF

# runner signal code tail...: the loop runs until the signal ends it.
signal_case() {
  local runner=$1 sig=$2 code=$3 result
  shift 3
  result=$(python3 "$pty_run" --out "$work/out" --step 'wait:\x1b[?1049h' --step quiet \
    --step "signal:$sig" -- "$ZOLT_BUILD_DIR/$runner" "$loops" "$@")
  local what="$runner $* $sig"
  grep -qx "exit=$code" <<<"$result" || fail "$what: $result"
  grep -qx 'modes=same' <<<"$result" || fail "$what: the terminal's modes changed"
  python3 "$pty_run" after "$work/out" '\x1b[?1049h' '\x1b[?1049l' || fail "$what: the screen was not given back"
}

signal_case zoltexe TERM 143 a            # INT 21h AH=30h
signal_case zoltexe INT 130 b             # 3Dh + 3Eh
signal_case zoltexe HUP 129 c             # 4Eh
signal_case zoltexe TERM 143 d            # INT 10h AH=02h
signal_case zolt98exe TERM 143 d p        # INT 18h AH=13h
signal_case zoltexe TERM 143 e            # a handler answering retry
signal_case zolt98exe HUP 129 e
signal_case zoltexe TERM 143 f            # standard output without end

# what limit command...: the run ends with 0 and stays under `limit` KiB.
bounded() {
  local what=$1 limit=$2 result
  shift 2
  result=$(python3 "$pty_run" --out "$work/out" -- "$@")
  grep -qx 'exit=0' <<<"$result" || fail "$what: $result"
  local rss
  rss=$(cat "$work/rss")
  [ "$rss" -lt "$limit" ] || fail "$what: $rss KiB resident, more than $limit"
}

bounded "2^20 critical-error calls" 65536 \
  python3 "$work/rss.py" "$work/rss" "$ZOLT_BUILD_DIR/zoltexe" "$loops" eu
bounded "128 MiB to the terminal" 65536 \
  python3 "$work/rss.py" "$work/rss" "$ZOLT_BUILD_DIR/zoltexe" "$loops" fl
size=$(grep -c '' "$work/out" || true)
[ "$size" -gt 0 ] || fail "nothing of the standard output reached the terminal"
bounded "256 MiB to a file" 65536 \
  sh -c 'python3 "$1" "$2" "$3" "$4" fm > "$5"' - "$work/rss.py" "$work/rss" "$ZOLT_BUILD_DIR/zoltexe" \
  "$loops" "$work/stdout"
bytes=$(stat -c %s "$work/stdout")
[ "$bytes" -ge $((4096 * 65535)) ] || fail "standard output to a file: $bytes bytes, fewer than written"

[ "$failures" -eq 0 ] || exit 1
echo "signals end service loops; memory stays bounded"
