#!/usr/bin/env bash
# Both builds on a real terminal (tmux): frame glyphs, Japanese text and
# colours as the renderer promises, a terminal too small to start in, and
# the terminal given back sane after ESC, signals from outside and a crash.
source "$(dirname "$0")/lib.sh"

c="$E2E_WORK/c"
mkdir -p "$c/ALPHA" "$c/BETA"
export ZOLT_DRIVES="C=$c"

start_shell() {
  local cols=${1:-80} rows=${2:-25}
  e2e_start "$cols" "$rows" env ZOLT_DRIVES="$ZOLT_DRIVES" PS1='$ ' HOME="$E2E_WORK" \
    bash --norc --noprofile
  e2e_wait_for '$'
  e2e_keys -l "cd $c; stty -a > $E2E_WORK/stty.before"
  e2e_keys Enter
}

# run PROGRAM-WITH-ENV...: starts it in the shell, records its exit code.
run() {
  rm -f "$E2E_WORK/rc" "$E2E_WORK/stty.after"
  e2e_keys -l "clear; $*; echo rc=\$? > $E2E_WORK/rc; stty -a > $E2E_WORK/stty.tmp; mv $E2E_WORK/stty.tmp $E2E_WORK/stty.after"
  e2e_keys Enter
}

# given_back CODE: the program ended with CODE and the terminal is as before.
given_back() {
  e2e_wait_file "$E2E_WORK/stty.after"   # renamed into place whole, after rc
  expect_eq "$(cat "$E2E_WORK/rc")" "rc=$1" "exit code"
  cmp -s "$E2E_WORK/stty.before" "$E2E_WORK/stty.after" || fail "terminal modes not given back"
  expect_eq "$(t display-message -p -t main '#{alternate_on}')" 0 "alternate screen left"
  e2e_keys -l "echo typed-after"
  e2e_keys Enter
  e2e_wait_for "typed-after"     # keys reach the shell as plain text again
}

start_shell

# The PC-9801 build: heavy frame lines, Japanese help, colours.
run "$ZOLT_BUILD_DIR/zolt98"
e2e_wait_for "for PC-9801"
e2e_screen | grep -q "┏━━━━" || fail "PC-9801 frame glyphs"
e2e_screen | grep -q "┣" || fail "PC-9801 junction glyph"
e2e_screen -e | grep -q $'\e\\[[0-9;]*9[0-7]m' || fail "PC-9801 colours"
e2e_keys End
e2e_wait_for "何かキーを押して下さい"
e2e_keys x
e2e_wait_gone "何かキーを押して下さい"
e2e_keys Escape
given_back 1

# The IBM build in Japanese on DOS/V: single lines.
run "env LANG=ja_JP.UTF-8 $ZOLT_BUILD_DIR/zolt"
e2e_wait_for "for IBM PS/55"
e2e_screen | grep -q "┌────" || fail "DOS/V Japanese frame glyphs"
e2e_keys End
e2e_wait_for "何かキーを押して下さい"
e2e_keys x Escape
given_back 1

# The plain colour display in Japanese: double frame, single tree lines.
run "env LANG=ja_JP.UTF-8 ZOLT_DISPLAY=color $ZOLT_BUILD_DIR/zolt"
e2e_wait_for "for IBM PS/55"
e2e_screen | grep -q "╔════" || fail "plain display frame glyphs"
e2e_screen | grep -q "├──ALPHA" || fail "plain display tree glyphs"
e2e_keys Escape
given_back 1

# Signals from outside end the program with 128 + the signal.
for sig in TERM:143 HUP:129 INT:130; do
  run "$ZOLT_BUILD_DIR/zolt"
  e2e_wait_for "Branchwalk"
  # Only this pane's program: other cases run the same executable meanwhile.
  pkill "-${sig%%:*}" -P "$(t display-message -p -t main '#{pane_pid}')" -f "^$ZOLT_BUILD_DIR/zolt\$"
  given_back "${sig##*:}"
done

# A crash (a build that aborts on its first key) still gives the terminal back.
if [ -x "$ZOLT_BUILD_DIR/zolt-crash" ]; then
  run "$ZOLT_BUILD_DIR/zolt-crash"
  e2e_wait_for "Branchwalk"
  e2e_keys Down
  given_back 134
fi

# Standard output redirected: the screen still goes to the terminal, and the
# file receives the program's message alone, in the locale's encoding.
run "$ZOLT_BUILD_DIR/zolt z: > $E2E_WORK/out.txt"
given_back 255
expect_eq "$(od -An -c "$E2E_WORK/out.txt" | tr -s ' ')" " \n I n v a l i d D r i v e" "zolt's message alone"
run "$ZOLT_BUILD_DIR/zolt98 z: > $E2E_WORK/out.txt"
given_back 255
printf '\nドライブが無効です' | cmp -s - "$E2E_WORK/out.txt" || fail "zolt98's message alone, in UTF-8"
run "$ZOLT_BUILD_DIR/zolt < /dev/null > $E2E_WORK/out.txt"
e2e_wait_for "[ Branchwalk ]"
e2e_keys Down                   # keys come from the terminal all the same
e2e_wait_for "path=C:\\ALPHA"
e2e_keys Escape
given_back 1
[ ! -s "$E2E_WORK/out.txt" ] || fail "nothing of the screen in standard output"

# A terminal smaller than the screen at start: one line, exit code 2, and
# the terminal as it was.
start_shell 50 12
run "$ZOLT_BUILD_DIR/zolt 2> $E2E_WORK/err.txt"
given_back 2
expect_eq "$(cat "$E2E_WORK/err.txt")" "zolt: the terminal is 50 x 12; the display needs at least 80 x 24" "the start-up error"
echo "terminal ok"
