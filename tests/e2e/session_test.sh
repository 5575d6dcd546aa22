#!/usr/bin/env bash
# A user's session with the real zolt in tmux, through the shell function:
# moving, searching, help, the file list and the panel, writing and
# re-reading the tree, switching drives with a digit and with L, the shell
# and back, and the ways out (RETURN, ESC, SHIFT+RETURN, a bad drive).
source "$(dirname "$0")/lib.sh"

c="$E2E_WORK/c"
d="$E2E_WORK/d"
mkdir -p "$c/ALPHA/ONE" "$c/BETA" "$c/GAMMA/DEEP" "$d/OTHER"
touch "$c/BETA/a.txt" "$c/BETA/b.txt" "$c/BETA/.hidden"
export ZOLT_DRIVES="C=$c;D=$d"

# A bash in tmux with the shell function; the test types into it.
start_shell() {
  e2e_start 80 25 env ZOLT_DRIVES="$ZOLT_DRIVES" ZOLT_BIN_DIR="$ZOLT_BIN" \
    COMSPEC=/bin/sh PS1='$ ' HOME="$E2E_WORK" bash --norc --noprofile
  e2e_wait_for '$'
  e2e_keys -l ". $ZOLT_SOURCE_DIR/shell/zolt.sh; cd $c; stty -a > $E2E_WORK/stty.before"
  e2e_keys Enter
}

# Runs "PROGRAM ARGS" (zolt or zolt98, the shell function) in the shell.
run_program() {
  local program=$1
  shift
  # stty.after appears whole (renamed into place) after rc and pwd are written.
  e2e_keys -l "clear; $program $*; echo rc=\$? > $E2E_WORK/rc; pwd > $E2E_WORK/pwd; stty -a > $E2E_WORK/stty.tmp; mv $E2E_WORK/stty.tmp $E2E_WORK/stty.after"
  e2e_keys Enter
}
run_zolt() { run_program zolt "$@"; }

finished() {
  e2e_wait_file "$E2E_WORK/stty.after"
  cmp -s "$E2E_WORK/stty.before" "$E2E_WORK/stty.after" || fail "terminal modes not given back"
  expect_eq "$(t display-message -p -t main '#{alternate_on}')" 0 "alternate screen left"
}

reset_marks() { rm -f "$E2E_WORK/rc" "$E2E_WORK/pwd" "$E2E_WORK/stty.after"; }

start_shell

# --- one long session, in each build ----------------------------------------
# session PROGRAM BANNER FRAME HELP-TEXT DRIVE-PROMPT SHELL-MESSAGE
session() {
  local program=$1 banner=$2 frame=$3 help=$4 prompt=$5 shell_message=$6
  e2e_keys -l "cd $c; rm -f $c/VOVORU.DAT"
  e2e_keys Enter
  reset_marks
  run_program "$program"
  e2e_wait_for "[ Branchwalk ]  Ver.1.05 / for $banner"
  e2e_wait_for "path=C:\\     (ROOT DIRECTORY)"
  e2e_screen | grep -q "$frame" || fail "$program: frame glyphs"
  e2e_screen | grep -q "├──ALPHA" || fail "$program: tree rows"
  e2e_keys Down
  e2e_wait_for "path=C:\\ALPHA "
  e2e_keys Down
  e2e_wait_for "path=C:\\ALPHA\\ONE"
  e2e_keys G                      # Shift+G: search by initial
  e2e_wait_for "path=C:\\GAMMA "
  e2e_keys End                    # help (HELP on the PC-9801)
  e2e_wait_for "$help"
  e2e_keys x
  e2e_wait_gone "$help"
  e2e_keys '<' B
  e2e_wait_for "path=C:\\BETA"
  e2e_keys Space                  # the file list
  e2e_wait_for "A.TXT"
  e2e_screen | grep -q "HIDDEN" || fail "$program: hidden files are listed"
  e2e_keys q
  e2e_wait_gone "A.TXT"
  e2e_keys f                      # the resident panel
  e2e_wait_for "B.TXT"
  e2e_keys f
  e2e_wait_gone "B.TXT"
  e2e_keys w                      # write the tree file
  e2e_wait_file "$c/VOVORU.DAT"
  e2e_keys Down r                 # re-read by scanning: back on the current directory
  e2e_wait_for "path=C:\\     (ROOT DIRECTORY)"
  e2e_keys 4                      # drive D with a digit (1 is A)
  e2e_wait_for "path=D:\\     (ROOT DIRECTORY)"
  e2e_screen | grep -q "OTHER" || fail "$program: drive D's tree"
  e2e_keys l                      # drive C with the dialog
  e2e_wait_for "$prompt"
  e2e_keys Left Enter
  e2e_wait_for "path=C:\\"
  e2e_screen | grep -q "ALPHA" || fail "$program: drive C's tree from VOVORU.DAT"
  e2e_keys h                      # the shell and back
  e2e_wait_for "$shell_message"
  e2e_keys -l "echo in-the-shell"
  e2e_keys Enter
  e2e_wait_for "in-the-shell"
  e2e_keys -l "exit"
  e2e_keys Enter
  e2e_wait_for "[ Branchwalk ]"
  e2e_keys '<' B
  e2e_wait_for "path=C:\\BETA"
  e2e_screen -e | grep -q $'\e\\[[0-9;]*4[0-7]m' || fail "$program: the cursor bar has a background colour"
  e2e_keys Enter                  # RETURN: the shell follows
  finished
  expect_eq "$(cat "$E2E_WORK/rc")" "rc=1" "$program: exit code after RETURN"
  expect_eq "$(cat "$E2E_WORK/pwd")" "$c/BETA" "$program: directory after RETURN"
  same_tree_file_as_native "$program"
}

# On the CPU, the tree file the DOS executable wrote is the one the native
# build writes of the same drive, byte for byte.
same_tree_file_as_native() {
  [ -n "${ZOLT_E2E_CPU:-}" ] || return 0
  mv "$c/VOVORU.DAT" "$E2E_WORK/VOVORU.cpu"
  local result
  result=$(cd "$c" && pty --out "$E2E_WORK/native.out" --step wait:ALPHA --step key:w \
    --step "file:$c/VOVORU.DAT" --step 'key:\x1b' -- "$ZOLT_BUILD_DIR/$1")
  grep -qx "exit=1" <<<"$result" || fail "$1: the native build's W: $result"
  cmp "$c/VOVORU.DAT" "$E2E_WORK/VOVORU.cpu" || fail "$1: the tree file differs from the native build's"
}

session zolt "IBM PS/55" "╔" "Hit any key to continue" "Enter the drive name." \
  "enter 'EXIT' then return to ZOLT.EXE"
session zolt98 "PC-9801" "┏" "何かキーを押して下さい" "ドライブを指定して下さい" \
  "'EXIT' で ZOLT.EXE に戻ります"

# --- ESC leaves the shell where it was ----------------------------------------
e2e_keys -l "cd $c"
e2e_keys Enter
reset_marks
run_zolt
e2e_wait_for "[ Branchwalk ]"
e2e_keys Down Escape
finished
expect_eq "$(cat "$E2E_WORK/rc")" "rc=1" "exit code after ESC"
expect_eq "$(cat "$E2E_WORK/pwd")" "$c" "directory after ESC"

# --- SHIFT+RETURN (Alt+Return) runs ZOLT_EXE.BAT there ---------------------------
printf 'pwd > %s/batch.ran\nexit 7\n' "$E2E_WORK" > "$c/GAMMA/ZOLT_EXE.BAT"
reset_marks
run_zolt
e2e_wait_for "[ Branchwalk ]"
e2e_keys G
e2e_wait_for "path=C:\\GAMMA "
e2e_keys M-Enter
finished
expect_eq "$(cat "$E2E_WORK/rc")" "rc=7" "exit code of the batch file's interpreter"
expect_eq "$(cat "$E2E_WORK/batch.ran")" "$c/GAMMA" "the batch file ran in the chosen directory"
expect_eq "$(cat "$E2E_WORK/pwd")" "$c/GAMMA" "directory after SHIFT+RETURN"

# Without the batch file: exit code 3, the directory changed all the same.
e2e_keys -l "cd $c"
e2e_keys Enter
reset_marks
run_zolt
e2e_wait_for "[ Branchwalk ]"
e2e_keys B
e2e_wait_for "path=C:\\BETA"
e2e_keys M-Enter
finished
expect_eq "$(cat "$E2E_WORK/rc")" "rc=3" "exit code without ZOLT_EXE.BAT"
expect_eq "$(cat "$E2E_WORK/pwd")" "$c/BETA" "directory after SHIFT+RETURN without the batch"

# --- an invalid drive argument -------------------------------------------------
reset_marks
run_zolt z:
finished
expect_eq "$(cat "$E2E_WORK/rc")" "rc=255" "exit code of an invalid drive"
e2e_wait_for "Invalid Drive"
echo "session ok"
