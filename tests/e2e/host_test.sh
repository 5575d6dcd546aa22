#!/usr/bin/env bash
# What the programs do on the host's side of the machine: their own options,
# the one-line errors before the terminal is touched, the text profile
# setting, the notice while the terminal is too small, where the cursor and
# the prompt stand after the end, EXIT in the H shell, and keypad digits.
source "$(dirname "$0")/lib.sh"

zolt=$ZOLT_BIN/zolt
zolt98=$ZOLT_BIN/zolt98

c="$E2E_WORK/c" d="$E2E_WORK/d"
mkdir -p "$c/ALPHA" "$c/日本" "$d/DELTAONLY"
export ZOLT_DRIVES="C=$c;D=$d"

# --- options -------------------------------------------------------------------
# The host's own options are the native programs' (zoltexe and zolt98exe
# pass every word on to the DOS program).
if [ -z "${ZOLT_E2E_CPU:-}" ]; then
  for program in "$zolt" "$zolt98"; do
    name=${program##*/}
    help=$("$program" --help) || fail "$name --help: exit $?"
    for word in "Usage: $name" ZOLT_DRIVES "--init" "Exit codes" "man $name"; do
      grep -qF -- "$word" <<<"$help" || fail "$name --help lacks [$word]"
    done
    expect_eq "$(awk 'length > 80' <<<"$help")" "" "$name --help: lines wider than 80 columns"
    expect_eq "$("$program" --version | sed 's/ [0-9.]* / V /')" \
      "$name V ($([ "$name" = zolt ] && echo 'IBM PS/55, DOS/V and plain colour displays' || echo 'NEC PC-9801'))" \
      "$name --version"
  done
  grep -qF "ZOLT_DISPLAY" <<<"$("$zolt" --help)" || fail "zolt --help names ZOLT_DISPLAY"

  # The command letters as the keys a user presses (w saves the tree; W is
  # Shift+W, a search), in --help, the README and the manual; and --help
  # says at once where the help window is.
  for program in "$zolt" "$zolt98"; do
    help=$("$program" --help)
    head -5 <<<"$help" | grep -qF "End (HELP) shows the help window" || fail "${program##*/} --help: End (HELP) first"
    for key in "f            file panel" "c  counter" "l       another drive" "r            read again" \
               "w  save VOVORU.DAT" "h            shell (EXIT)"; do
      grep -qF -- " $key" <<<"$help" || fail "${program##*/} --help: [$key]"
    done
  done
  readme_keys=$(grep -E '^\| `?[A-Za-z]`? \|' "$ZOLT_SOURCE_DIR/README.md")
  expect_eq "$(grep -Ec '^\| `[fclrwh]` \| `[fclrwh]` \|' <<<"$readme_keys")" 6 "the README's command letters: $readme_keys"
  expect_eq "$(grep -Ec '^\| `?[A-Z]`? \|' <<<"$readme_keys")" 0 "upper-case keys in the README: $readme_keys"
  manual_keys=$(MANWIDTH=80 man -l "$ZOLT_SOURCE_DIR/docs/zolt.1" 2>/dev/null | sed -n '/^KEYS/,/^ENVIRONMENT/p')
  expect_eq "$(grep -Ec '^ +[fclrwh] +[fclrwh] +[a-z]' <<<"$manual_keys")" 6 "the manual's command letters: $manual_keys"
  expect_eq "$(grep -Ec '^ +[A-Z] +[A-Z] +[a-z]' <<<"$manual_keys")" 0 "upper-case keys in the manual: $manual_keys"

  # --init names the folder the program lies in, whatever its name holds.
  odd="$E2E_WORK/it's"$'\n'"touch $E2E_WORK/ran"
  mkdir -p "$odd"
  cp "$zolt" "$odd/"
  for shell in bash zsh fish; do
    command -v $shell >/dev/null || continue
    case $shell in
      fish) got=$(fish --no-config -c '$argv[1]/zolt --init fish | source; printf %s $ZOLT_BIN_DIR' "$odd") ;;
      *) got=$($shell -c 'eval "$("$1/zolt" --init '$shell')"; printf %s "$ZOLT_BIN_DIR"' - "$odd") ;;
    esac
    expect_eq "$got" "$odd" "$shell: ZOLT_BIN_DIR from --init"
    [ ! -e "$E2E_WORK/ran" ] || fail "$shell: --init ran a part of the folder's name"
  done

  # Unknown words and a shell --init does not know: one line, exit 2, wherever
  # they stand among the DOS arguments.
  for args in "--frob" "d: /C --frob" "--init" "--init tcsh"; do
    set +e
    err=$("$zolt" $args 2>&1 >/dev/null </dev/null)
    rc=$?
    set -e
    expect_eq "$rc" 2 "exit code of zolt $args"
    expect_eq "$(wc -l <<<"$err")" 1 "one line for zolt $args: [$err]"
    grep -q "^zolt: .*zolt --help" <<<"$err" || fail "a hint for zolt $args: [$err]"
  done
fi

# --- errors before the terminal is touched ---------------------------------------
# start_error LINE PTY-ARGS...: on a pseudo-terminal the program writes
# exactly LINE (and the line end), nothing else, and ends with exit code 2.
start_error() {
  local line=$1 result
  shift
  result=$(python3 "$pty_run" --out "$E2E_WORK/raw" "$@")
  grep -qx "exit=2" <<<"$result" || fail "exit 2 for [$line]: $result"
  grep -qx "modes=same" <<<"$result" || fail "modes for [$line]"
  expect_eq "$(cat -v "$E2E_WORK/raw")" "$line^M" "the terminal's whole output"
}
start_error "$ZOLT_NAME: ZOLT_DISPLAY=vga is not one of dosv, ps55, color" -- env ZOLT_DISPLAY=vga "$zolt"
start_error "$ZOLT_NAME: ZOLT_LANG=de is not one of ja, en" -- env ZOLT_LANG=de "$zolt"
start_error "$ZOLT_NAME: the terminal is 79 x 30; the display needs at least 80 x 24" --cols 79 --rows 30 -- "$zolt"
start_error "$ZOLT_NAME: the terminal is 80 x 24; the display needs at least 80 x 25" --cols 80 --rows 24 -- \
  env ZOLT_DISPLAY=color "$zolt"
start_error "$ZOLT98_NAME: the terminal is 100 x 24; the display needs at least 80 x 25" --cols 100 --rows 24 -- "$zolt98"

# --- the text profile setting --------------------------------------------------------
# A Japanese name on a C.UTF-8 system: Japanese mode shows it, English mode
# has no such characters and shows the name as replaced.
e2e_start 80 25 env ZOLT_LANG=ja "$zolt"
e2e_wait_for "╚══日本"
e2e_keys End
e2e_wait_for "何かキーを押して下さい"
e2e_start 80 25 env LANG=ja_JP.UTF-8 ZOLT_LANG=en "$zolt"
e2e_wait_for "Branchwalk"
e2e_keys End
e2e_wait_for "Hit any key to continue"
e2e_hides "日本" || fail "English mode shows no Japanese name"

# --- a terminal smaller than the screen --------------------------------------------
# With the help window open: a notice that fits, at 60 x 20 and at 20 x 5;
# the whole screen again when the terminal is large enough; keys go on.
e2e_start 100 30 sh -c '"$1"; echo $? > "$2.tmp"; mv "$2.tmp" "$2"' - "$zolt" "$E2E_WORK/rc"
e2e_wait_for "path=C:\\     (ROOT DIRECTORY)"
e2e_keys End
e2e_wait_for "Hit any key to continue"
whole=$(e2e_screen)
t resize-window -t main -x 60 -y 20
e2e_wait_for "The screen needs 100 x 30; the terminal is 60 x 20."
e2e_hides "Branchwalk" || fail "no cut-off screen at 60 x 20"
t resize-window -t main -x 20 -y 5
e2e_wait_for "needs 100 x 30"
expect_eq "$(e2e_screen | grep -c .)" 1 "the notice alone at 20 x 5"
t resize-window -t main -x 100 -y 30
whole_again() { [ "$(e2e_screen)" = "$whole" ]; }
e2e_poll 5 "the whole screen after growing back" whole_again
t resize-window -t main -x 60 -y 20
e2e_wait_for "The screen needs"
e2e_keys x Escape              # the keys still reach the program
e2e_wait_file "$E2E_WORK/rc"   # renamed into place whole
expect_eq "$(cat "$E2E_WORK/rc")" 1 "ESC while the notice shows"

# --- the cursor and the prompt after the end ------------------------------------------
# Its environment is long, as a desktop's is: the COMSPEC that the machine
# adds behind it (from SHELL) must reach the DOS program all the same.
start_shell() {
  e2e_start 80 25 env PS1='$ ' HOME="$E2E_WORK" TMPDIR="$E2E_WORK" SHELL="${1:-/bin/bash}" ZOLT_DRIVES="$ZOLT_DRIVES" \
    LONG_SETTING="$(printf 'x%.0s' {1..3000})" bash --norc --noprofile
  e2e_wait_for '$'
  e2e_keys -l "cd $c; clear"
  e2e_keys Enter
  e2e_poll 5 "a clear screen" bash -c "[ \"\$(tmux -S '$E2E_SOCKET' capture-pane -p -t main | grep -c .)\" = 1 ]"
}
# lines_are LINE...: the pane's lines from the top, up to the first empty one.
lines_are() {
  local want got
  want=$(printf '%s\n' "$@")
  got=$(e2e_screen | sed '/^$/q' | sed '/^$/d')
  [ "$got" = "$want" ]
}
start_shell
e2e_keys -l "echo first; $zolt98 z:"
e2e_keys Enter
e2e_poll 10 "the message under the command" lines_are '$ echo first; '"$zolt98"' z:' first 'ドライブが無効です' '$'
e2e_keys -l "clear; echo first; $zolt z:; echo rc=\$?"
e2e_keys Enter
e2e_poll 10 "the message under the command" lines_are first 'Invalid Drive' 'rc=255' '$'
e2e_keys -l "clear; echo first; $zolt"
e2e_keys Enter
e2e_wait_for "Branchwalk"
e2e_keys Escape
e2e_poll 10 "the prompt right after the command" lines_are first '$'

# A signal from outside ends the program as ESC does, for the screen: in
# a 100 x 30 terminal with six lines printed before it, what follows
# stands right under them, never over them.
e2e_start 100 30 env PS1='$ ' HOME="$E2E_WORK" ZOLT_DRIVES="$ZOLT_DRIVES" bash --norc --noprofile
e2e_wait_for '$'
for sig in TERM INT HUP; do
  e2e_keys -l "cd $c; clear; seq 6; $zolt; echo rc=\$?"
  e2e_keys Enter
  e2e_wait_for "Branchwalk"
  pkill -$sig -P "$(t display-message -p -t main '#{pane_pid}')"   # the shell's one child
  e2e_poll 10 "the prompt right under the command after SIG$sig" \
    lines_are 1 2 3 4 5 6 "rc=$((128 + $(kill -l $sig)))" '$'
done

# A stop and fg: the job's line follows the command, and the prompt after
# the end follows the shell's last line, not the line the program started on.
e2e_keys -l "clear; echo first; $zolt"
e2e_keys Enter
e2e_wait_for "Branchwalk"
pkill -TSTP -P "$(t display-message -p -t main '#{pane_pid}')"   # the shell's one child
e2e_wait_for "Stopped"
# (bash starts the job's line with a line end of its own)
expect_eq "$(e2e_screen | sed -n '1,3p' | sed 's/  .*//' | tr '\n' '|')" "first||[1]+|" "the stop under the command"
e2e_keys -l "echo after-stop; fg"
e2e_keys Enter
e2e_wait_for "Branchwalk"
e2e_keys Escape
e2e_wait_gone "Branchwalk"
follows_shell() { e2e_screen | grep . | tail -3 | tr '\n' '|' | grep -qx "after-stop|$zolt|\\$ *|"; }
e2e_poll 5 "the prompt after the shell's last line" follows_shell

# The H shell ends with EXIT in bash, zsh and fish, and the screen comes
# back; the prompt after the end follows the shell's last line. zsh still
# reads the user's own start-up files, in their order.
echo 'export ZOLT_TEST_ZSHENV=read' > "$E2E_WORK/.zshenv"
echo 'PS1="zsh-$ZOLT_TEST_ZSHENV> "' > "$E2E_WORK/.zshrc"
# The H shell has started once its prompt stands under the program's message.
shell_prompted() { e2e_screen | grep . | tail -1 | grep -qv "enter 'EXIT'"; }
# ZOLT started from the outer shell, then H: until the machine's screen is gone.
start_h_shell() {
  e2e_keys -l "$zolt"
  e2e_keys Enter
  e2e_wait_for "Branchwalk"
  e2e_keys h
  e2e_wait_for "enter 'EXIT' then return to ZOLT.EXE"
  e2e_wait_gone "Branchwalk"
}
for shell in /bin/bash /usr/bin/zsh /usr/bin/fish; do
  [ -x "$shell" ] || continue
  start_shell "$shell"
  start_h_shell
  if [ "${shell##*/}" = zsh ]; then
    e2e_wait_for "zsh-read>"
  else
    e2e_poll 10 "the shell's prompt" shell_prompted
  fi
  e2e_keys -l "EXIT"
  e2e_keys Enter
  e2e_wait_for "Branchwalk"
  e2e_keys Escape
  e2e_wait_gone "Branchwalk"
  # Right after the shell's last line ("exit" from bash, the typed EXIT in
  # zsh and fish).
  prompt_follows() { e2e_screen | grep . | tail -2 | tr '\n' '|' | grep -Eqx '(.*EXIT|exit)\|\$ *\|'; }
  e2e_poll 5 "the prompt after the shell" prompt_follows
done
[ -z "$(ls -d "$E2E_WORK"/zolt-zsh.* 2>/dev/null)" ] || fail "zsh's start-up folder left behind"

# A stop of ZOLT while its H shell (bash, with job control of its own)
# has the terminal: the shell keeps it, and what it holds.
start_shell
start_h_shell
e2e_poll 10 "the shell's prompt" shell_prompted
e2e_keys -l "HELD=kept-in-the-shell"
e2e_keys Enter
zpid=$(pgrep -P "$(t display-message -p -t main '#{pane_pid}')")   # ZOLT, the outer shell's one child
kill -TSTP "$zpid"
# Delivered once neither ZOLT's nor its thread's pending set holds it.
tstp_delivered() {
  local m
  for m in $(awk '/^(SigPnd|ShdPnd):/ {print $2}' "/proc/$zpid/status"); do
    (( (16#$m >> 19) & 1 )) && return 1
  done
  return 0
}
e2e_poll 5 "the stop delivered" tstp_delivered
[ "$(awk '/^State:/ {print $2}' "/proc/$zpid/status")" != T ] || fail "ZOLT stopped under its H shell"
e2e_keys -l 'echo "still $HELD"'
e2e_keys Enter
e2e_wait_for "still kept-in-the-shell"
e2e_keys -l "EXIT"
e2e_keys Enter
e2e_wait_for "Branchwalk"
e2e_keys Escape
e2e_wait_gone "Branchwalk"

# --- keypad digits ---------------------------------------------------------------
# Under the kitty protocol keypad 6 with Num Lock is Right in the drive
# dialog: the selection moves from C to D, and RETURN takes it.
result=$(python3 "$pty_run" --kitty --out "$E2E_WORK/raw" \
  --step 'wait:ALPHA' --step 'key:l' --step 'wait:name.' \
  --step 'key:\x1b[57405;129u\x1b[57405;129:3u' --step 'quiet' --step 'key:\r' \
  --step 'wait:DELTAO~1' --step 'key:\x1b[27u' -- "$zolt")
grep -qx "exit=1" <<<"$result" || fail "keypad 6 in the drive dialog: $result"

# --- a terminal that never answers ------------------------------------------------
# The start does not wait for the answers: the tree shows, the keys of the
# legacy encoding (modifyOtherKeys on, no keyboard protocol) work, and the
# terminal is given back as it was.
result=$(python3 "$pty_run" --mute --out "$E2E_WORK/raw" \
  --step 'wait:ALPHA' --step 'key:\x1b[B' --step 'quiet' --step 'key:\x1b' -- "$zolt")
grep -qx "exit=1" <<<"$result" || fail "a silent terminal: $result"
grep -qx "modes=same" <<<"$result" || fail "a silent terminal: the modes"
python3 "$pty_run" holds "$E2E_WORK/raw" 0 999999 '\x1b[>4;2m' || fail "a silent terminal: modifyOtherKeys"
python3 "$pty_run" lacks "$E2E_WORK/raw" 0 999999 '\x1b[>31u' || fail "a silent terminal: the keyboard protocol"

echo "host ok"
