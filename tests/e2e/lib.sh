# Helpers for the end-to-end cases: a private tmux server per case, keys in,
# the pane's text (and colours) out. Sourced by the *_test.sh scripts.
set -euo pipefail

: "${ZOLT_BUILD_DIR:?}" "${ZOLT_SOURCE_DIR:?}"
E2E_WORK=$(mktemp -d "${TMPDIR:-/tmp}/zolt-e2e.XXXXXX")
E2E_SERVERS=0
E2E_SOCKET="$E2E_WORK/tmux.0.sock"
export E2E_WORK
# The DOS names the programs keep across runs go to the case's own state folder.
export XDG_STATE_HOME="$E2E_WORK/state"

e2e_cleanup() {
  local s
  for s in "$E2E_WORK"/tmux.*.sock; do
    [ -e "$s" ] && tmux -S "$s" kill-server >/dev/null 2>&1 || true
  done
  chmod -R u+rwx "$E2E_WORK" 2>/dev/null || true
  # A process of the case may still be writing while it ends: try again.
  rm -rf "$E2E_WORK" 2>/dev/null || { sleep 0.5; rm -rf "$E2E_WORK" 2>/dev/null; } || true
}
trap e2e_cleanup EXIT

t() { tmux -S "$E2E_SOCKET" "$@"; }

# The programs under test, `zolt` and `zolt98` in $ZOLT_BIN: the native
# builds, or with ZOLT_E2E_CPU=1 the DOS executables of the build folder's
# dos/ on the machine's real-mode CPU, behind wrappers of those names that exec
# zoltexe and zolt98exe, so that a case, its shell and the shell function
# run either the same way (and zolt-hold, zolt98-hold likewise: the test
# builds whose fsync waits, tests/e2e/hold_fsync.cpp). $ZOLT_NAME and
# $ZOLT98_NAME are what they call themselves in their messages.
if [ -n "${ZOLT_E2E_CPU:-}" ]; then
  ZOLT_BIN="$E2E_WORK/bin"
  ZOLT_NAME=zoltexe ZOLT98_NAME=zolt98exe
  mkdir -p "$ZOLT_BIN"
  e2e_wrapper() {
    local dos="$ZOLT_BUILD_DIR/dos/$3"
    [ -f "$dos" ] || { echo "missing $dos (scripts/build-dos.sh makes it)" >&2; exit 1; }
    printf '#!/usr/bin/env bash\nexec %q %q "$@"\n' "$ZOLT_BUILD_DIR/$2" "$dos" > "$ZOLT_BIN/$1"
    chmod +x "$ZOLT_BIN/$1"
  }
  e2e_wrapper zolt zoltexe ZOLT.EXE
  e2e_wrapper zolt98 zolt98exe ZOLT98.EXE
  e2e_wrapper zolt-hold zoltexe-hold ZOLT.EXE
  e2e_wrapper zolt98-hold zolt98exe-hold ZOLT98.EXE
else
  ZOLT_BIN="$ZOLT_BUILD_DIR"
  ZOLT_NAME=zolt ZOLT98_NAME=zolt98
fi
export ZOLT_BIN

# The pseudo-terminal harness (its usage in pty_run.py): `pty ARGS...` runs
# it; `value NAME` reads the NAME=... line of its report, kept in $result.
pty_run=$ZOLT_SOURCE_DIR/tests/e2e/pty_run.py
pty() { python3 "$pty_run" "$@"; }
value() { sed -n "s/^$1=//p" <<<"$result"; }

# e2e_start COLS ROWS COMMAND...: a session "main" running COMMAND in a pane
# of that size, with a UTF-8 client locale. Each call starts a new server
# (the previous one is ended).
e2e_start() {
  local cols=$1 rows=$2
  shift 2
  t kill-server >/dev/null 2>&1 || true
  E2E_SERVERS=$((E2E_SERVERS + 1))
  E2E_SOCKET="$E2E_WORK/tmux.$E2E_SERVERS.sock"
  t -f /dev/null new-session -d -s main -x "$cols" -y "$rows" \
    env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 TERM=screen-256color "$@"
  t set-option -g status off >/dev/null
  t set-option -g remain-on-exit on >/dev/null
  t resize-window -t main -x "$cols" -y "$rows" >/dev/null 2>&1 || true
}

# The pane's text; with -e the escape sequences of its colours too.
e2e_screen() { t capture-pane -p -t main "$@"; }

e2e_keys() { t send-keys -t main "$@"; }

# e2e_poll SECONDS WHAT COMMAND...: runs COMMAND until it succeeds; after
# SECONDS fails with WHAT and the screen.
e2e_poll() {
  local limit=$1 what=$2 i
  shift 2
  for ((i = 0; i < limit * 20; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  echo "timed out waiting for $what" >&2
  e2e_screen >&2
  return 1
}

e2e_shows() { e2e_screen | grep -qF -- "$1"; }
# Whether the pane shows anything but blanks (a shell's prompt, say).
e2e_shows_text() { e2e_screen | grep -q '[^[:space:]]'; }
e2e_hides() { ! e2e_shows "$1"; }

# e2e_wait_for TEXT [SECONDS]: waits until the pane shows TEXT.
e2e_wait_for() { e2e_poll "${2:-10}" ": $1" e2e_shows "$1"; }
# e2e_wait_gone TEXT [SECONDS]: waits until the pane no longer shows TEXT.
e2e_wait_gone() { e2e_poll "${2:-10}" "the end of: $1" e2e_hides "$1"; }
# e2e_wait_file PATH [SECONDS]: waits until PATH exists.
e2e_wait_file() { e2e_poll "${2:-10}" "file $1" test -e "$1"; }

# The exit status of the pane's command once it has ended.
e2e_exit_status() {
  local i
  for ((i = 0; i < 200; i++)); do
    if [ "$(t display-message -p -t main '#{pane_dead}')" = 1 ]; then
      t display-message -p -t main '#{pane_dead_status}'
      return 0
    fi
    sleep 0.05
  done
  echo "the program did not end" >&2
  e2e_screen >&2
  return 1
}

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() { [ "$1" = "$2" ] || fail "$3: expected [$2], got [$1]"; }
