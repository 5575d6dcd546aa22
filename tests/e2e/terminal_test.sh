#!/usr/bin/env bash
# Both builds on a real terminal (tmux): frame glyphs, Japanese text and
# colours as the renderer promises on each display, the PS/55 display's
# fixed size, idle without wake-ups, a terminal too small to start in, and
# the terminal given back sane after ESC, signals from outside and a crash.
# On the CPU (ZOLT_E2E_CPU) also: every display's screens cell for cell as
# the native build's, and a guest's endless loop ended by signals.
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
run "$ZOLT_BIN/zolt98"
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

# The IBM build in Japanese on DOS/V: double lines, frame and tree alike.
run "env LANG=ja_JP.UTF-8 $ZOLT_BIN/zolt"
e2e_wait_for "for IBM PS/55"
e2e_screen | grep -q "╔════" || fail "DOS/V Japanese frame glyphs"
e2e_screen | grep -q "╠══ALPHA" || fail "DOS/V Japanese tree glyphs"
e2e_keys End
e2e_wait_for "何かキーを押して下さい"
e2e_keys x Escape
given_back 1

# The plain colour display in Japanese: double frame, single tree lines.
run "env LANG=ja_JP.UTF-8 ZOLT_DISPLAY=color $ZOLT_BIN/zolt"
e2e_wait_for "for IBM PS/55"
e2e_screen | grep -q "╔════" || fail "plain display frame glyphs"
e2e_screen | grep -q "├──ALPHA" || fail "plain display tree glyphs"
e2e_keys Escape
given_back 1

# The PS/55 display keeps its 80 x 25 in a larger terminal (the frame ends
# on the 24th row, above DOS's), where DOS/V's text mode takes the
# terminal's rows.
start_shell 90 30
run "env LANG=ja_JP.UTF-8 ZOLT_DISPLAY=ps55 $ZOLT_BIN/zolt"
e2e_wait_for "for IBM PS/55"
e2e_screen | grep -q "╔════" || fail "PS/55 frame glyphs"
expect_eq "$(e2e_screen | grep -n '╚════' | cut -d: -f1)" 24 "PS/55 display's last row"
e2e_keys End
e2e_wait_for "何かキーを押して下さい"
e2e_keys x Escape
given_back 1
run "env LANG=ja_JP.UTF-8 $ZOLT_BIN/zolt"
e2e_wait_for "for IBM PS/55"
expect_eq "$(e2e_screen | grep -n '╚════' | cut -d: -f1)" 30 "DOS/V display's last row"
e2e_keys Escape
given_back 1
start_shell

# On the CPU, each display shows what the native build shows, text and
# colours, cell for cell: the tree after a move and the help window.

# The pane's cells, one a line with their colours and modes. A blank's
# foreground cannot be seen and depends on which frames the front end
# happened to draw (the scan's message is drawn and erased), so a blank
# keeps only its background and modes.
cells() {
  e2e_screen -e | python3 -c '
import re, sys
fg, bg, modes = "", "", set()   # tmux sends only the changes, across rows too
for row in sys.stdin.read().split("\n"):
    for m in re.finditer(r"\x1b\[([0-9;]*)m|([^\x1b]+)", row):
        if m.group(2) is not None:
            for ch in m.group(2):
                shown = fg if ch != " " or modes & {4, 7} else ""
                print(repr(ch), shown, bg, sorted(modes))
            continue
        codes = [int(c) for c in m.group(1).split(";") if c] or [0]
        while codes:
            c = codes.pop(0)
            if c in (38, 48) and codes[:1] == [5]:
                value = codes[1] if len(codes) > 1 else 0
                codes = codes[2:]
                if c == 38: fg = "f%d" % value
                else: bg = "b%d" % value
            elif c == 0: fg, bg, modes = "", "", set()
            elif 30 <= c <= 37 or 90 <= c <= 97: fg = "f%d" % c
            elif c == 39: fg = ""
            elif 40 <= c <= 47 or 100 <= c <= 107: bg = "b%d" % c
            elif c == 49: bg = ""
            elif 22 <= c <= 27: modes.discard(c - 20)
            else: modes.add(c)
    print("--")
'
}
settled_screen() {
  local before
  before=$(e2e_screen -e)
  sleep 0.2
  [ "$(e2e_screen -e)" = "$before" ]
}
screens_of() {
  local program=$1 settings=$2
  run "env $settings $program"
  e2e_wait_for "Branchwalk"
  e2e_keys Down
  e2e_wait_for "path=C:\\ALPHA"
  e2e_poll 10 "a settled screen" settled_screen
  cells
  e2e_keys End
  e2e_wait_for "[ESC]"
  e2e_poll 10 "a settled screen" settled_screen
  cells
  e2e_keys x Escape
  given_back 1
}
if [ -n "${ZOLT_E2E_CPU:-}" ]; then
  for case in "zolt:LANG=ja_JP.UTF-8" "zolt:LANG=ja_JP.UTF-8 ZOLT_DISPLAY=ps55" \
              "zolt:LANG=C.UTF-8 ZOLT_DISPLAY=color" "zolt98:LANG=C.UTF-8"; do
    program=${case%%:*} settings=${case#*:}
    screens_of "$ZOLT_BUILD_DIR/$program" "$settings" > "$E2E_WORK/native.screens"
    screens_of "$ZOLT_BIN/$program" "$settings" > "$E2E_WORK/cpu.screens"
    diff "$E2E_WORK/native.screens" "$E2E_WORK/cpu.screens" >&2 ||
      fail "$program with $settings: the screens differ from the native build's"
  done
fi

# The program in the shell's pane (its only child while it runs).
program_pid() { pgrep -P "$(t display-message -p -t main '#{pane_pid}')"; }

# Idle stays idle: waiting for a key, the program sleeps until one comes,
# in both builds (a quiet second without a single wake-up).
wakeups() { cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ { n += $2 } END { print n }'; }
for program in zolt zolt98; do
  run "$ZOLT_BIN/$program"
  e2e_wait_for "Branchwalk"
  e2e_keys Down
  e2e_wait_for "path=C:\\ALPHA"
  sleep 0.5                     # the short watch for more keys after one
  pid=$(program_pid)
  before=$(wakeups "$pid")
  sleep 1
  expect_eq "$(($(wakeups "$pid") - before))" 0 "$program: wake-ups while waiting for a key"
  e2e_keys Escape
  given_back 1
done

# Signals from outside end the program with 128 + the signal.
for sig in TERM:143 HUP:129 INT:130; do
  run "$ZOLT_BIN/zolt"
  e2e_wait_for "Branchwalk"
  # Only this pane's program: other cases run the same executables meanwhile.
  kill "-${sig%%:*}" "$(program_pid)"
  given_back "${sig##*:}"
done

# On the CPU: so does a guest in an endless loop that never calls the machine.
screen_taken() { [ "$(t display-message -p -t main '#{alternate_on}')" = 1 ]; }
if [ -n "${ZOLT_E2E_CPU:-}" ]; then
  for case in zoltexe:TERM:143 zoltexe:HUP:129 zoltexe:INT:130 zolt98exe:TERM:143; do
    sig=${case#*:}
    run "$ZOLT_BUILD_DIR/${case%%:*} $ZOLT_BUILD_DIR/cpu_programs/spin.EXE"
    e2e_poll 10 "the machine's screen" screen_taken
    kill "-${sig%%:*}" "$(program_pid)"
    given_back "${sig##*:}"
  done
fi

# A crash (a native build that aborts on its first key) still gives the
# terminal back.
if [ -z "${ZOLT_E2E_CPU:-}" ] && [ -x "$ZOLT_BUILD_DIR/zolt-crash" ]; then
  run "$ZOLT_BUILD_DIR/zolt-crash"
  e2e_wait_for "Branchwalk"
  e2e_keys Down
  given_back 134
fi

# Standard output redirected: the screen still goes to the terminal, and the
# file receives the program's message alone, in the locale's encoding.
run "$ZOLT_BIN/zolt z: > $E2E_WORK/out.txt"
given_back 255
expect_eq "$(od -An -c "$E2E_WORK/out.txt" | tr -s ' ')" " \n I n v a l i d D r i v e" "zolt's message alone"
run "$ZOLT_BIN/zolt98 z: > $E2E_WORK/out.txt"
given_back 255
printf '\nドライブが無効です' | cmp -s - "$E2E_WORK/out.txt" || fail "zolt98's message alone, in UTF-8"
run "$ZOLT_BIN/zolt < /dev/null > $E2E_WORK/out.txt"
e2e_wait_for "[ Branchwalk ]"
e2e_keys Down                   # keys come from the terminal all the same
e2e_wait_for "path=C:\\ALPHA"
e2e_keys Escape
given_back 1
[ ! -s "$E2E_WORK/out.txt" ] || fail "nothing of the screen in standard output"

# A terminal smaller than the screen at start: one line, exit code 2, and
# the terminal as it was.
start_shell 50 12
run "$ZOLT_BIN/zolt 2> $E2E_WORK/err.txt"
given_back 2
expect_eq "$(cat "$E2E_WORK/err.txt")" "$ZOLT_NAME: the terminal is 50 x 12; the display needs at least 80 x 24" "the start-up error"
echo "terminal ok"
