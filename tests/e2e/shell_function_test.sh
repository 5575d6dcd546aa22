#!/usr/bin/env bash
# The shell functions change the user's shell to the directory the program
# wrote to ZOLT_CWD_FILE, and leave it where it was when nothing was written;
# `cd -` then goes back to where the program was started; a run stopped
# and taken up again with fg ends the same way; nothing is left in TMPDIR.
# A stand-in program plays zolt here, so that odd directory names can be
# tried exactly; the real program is tried in the session cases.
source "$(dirname "$0")/lib.sh"

bin="$E2E_WORK/bin"
mkdir -p "$bin"
# The stand-in writes the directory named by ZOLT_TARGET (if any) and ends
# with exit code 1, as zolt does after RETURN and after ESC. With
# ZOLT_STOP set it first stops, as zolt does on kill -TSTP, and goes on at
# fg once the file ZOLT_STOP names exists (the user's RETURN, later); it
# writes the file as zolt does, a new one renamed over the old.
cat > "$bin/zolt" <<'STUB'
#!/usr/bin/env bash
if [ -n "${ZOLT_STOP-}" ]; then
  echo $$ > "$ZOLT_STOP.pid"
  kill -TSTP $$
  while [ ! -e "$ZOLT_STOP" ]; do sleep 0.05; done
fi
[ -n "${ZOLT_TARGET-}" ] && printf '%s' "$ZOLT_TARGET" > "$ZOLT_CWD_FILE.new" && mv "$ZOLT_CWD_FILE.new" "$ZOLT_CWD_FILE"
exit 1
STUB
chmod +x "$bin/zolt"
mkdir -p "$E2E_WORK/tmp"

odd=(
  "$E2E_WORK/plain"
  "$E2E_WORK/with blanks  here"
  "$E2E_WORK/-leading-dash"
  "$E2E_WORK/new
line"
  "$E2E_WORK/ends-with-newline
"
  "$E2E_WORK/日本語"
)
for d in "${odd[@]}"; do mkdir -p -- "$d"; done

# run_case SHELL-COMMAND TARGET: starts the shell in tmux, runs the function
# and records the shell's directory afterwards.
# shell_commands SHELL: how to start SHELL ($start_cmd) and to source the
# functions in it ($source_cmd).
shell_commands() {
  case $1 in
    fish) source_cmd="source $ZOLT_SOURCE_DIR/shell/zolt.fish" ;;
    *) source_cmd=". $ZOLT_SOURCE_DIR/shell/zolt.sh" ;;
  esac
  case $1 in
    bash) start_cmd="bash --norc --noprofile" ;;
    zsh) start_cmd="zsh -f" ;;
    fish) start_cmd="fish --no-config" ;;
  esac
}

run_case() {
  local shell=$1 target=$2 out="$E2E_WORK/pwd.out" rc="$E2E_WORK/rc.out"
  rm -f "$out" "$rc"
  shell_commands "$shell"
  printf '%s' "$target" > "$E2E_WORK/target"
  e2e_start 100 30 env ZOLT_BIN_DIR="$bin" HOME="$E2E_WORK" TMPDIR="$E2E_WORK/tmp" $start_cmd
  e2e_poll 10 "the $shell prompt" e2e_shows_text
  e2e_keys -l "cd $E2E_WORK; cd /; $source_cmd"
  e2e_keys Enter
  if [ "$shell" = fish ]; then
    e2e_keys -l "set -x ZOLT_TARGET (string collect --no-trim-newlines < $E2E_WORK/target); zolt; echo \$status > $rc; pwd > $out.tmp; cd -; pwd > $out.back; mv $out.tmp $out"
  else
    e2e_keys -l "export ZOLT_TARGET=\"\$(cat $E2E_WORK/target; printf x)\"; ZOLT_TARGET=\${ZOLT_TARGET%x}; zolt; echo \$? > $rc; pwd > $out.tmp; cd -; pwd > $out.back; mv $out.tmp $out"
  fi
  e2e_keys Enter
  # The directory file is renamed into place whole, after the exit code's.
  e2e_wait_file "$out"
}

shells=(bash)
command -v zsh >/dev/null && shells+=(zsh)
command -v fish >/dev/null && shells+=(fish)

for shell in "${shells[@]}"; do
  for d in "${odd[@]}"; do
    run_case "$shell" "$d"
    got=$(cat "$E2E_WORK/pwd.out"; printf x); got=${got%$'\n'x}
    expect_eq "$got" "$d" "$shell: directory after RETURN"
    expect_eq "$(cat "$E2E_WORK/rc.out")" 1 "$shell: exit code passed on"
    # `cd -` goes back to where zolt was started.
    expect_eq "$(cat "$E2E_WORK/pwd.out.back")" / "$shell: cd - after RETURN"
  done
  # Nothing written (ESC): the shell stays where it was.
  run_case "$shell" ""
  expect_eq "$(cat "$E2E_WORK/pwd.out")" / "$shell: directory after ESC"
  expect_eq "$(cat "$E2E_WORK/pwd.out.back")" "$E2E_WORK" "$shell: cd - after ESC"
  left=$(ls -A "$E2E_WORK/tmp" | grep -v '^fish\.' || true)   # (fish's own folder may stand there)
  [ -z "$left" ] || fail "$shell: left in TMPDIR: $left"

  # Stopped, then fg and RETURN: the shell ends in the chosen directory,
  # `cd -` goes back to where zolt was started, and nothing is left behind.
  rm -f "$E2E_WORK/go" "$E2E_WORK/go.pid" "$E2E_WORK/pwd.out" "$E2E_WORK/pwd.out.back"
  e2e_start 100 30 env ZOLT_BIN_DIR="$bin" HOME="$E2E_WORK" TMPDIR="$E2E_WORK/tmp" \
    ZOLT_TARGET="$E2E_WORK/plain" ZOLT_STOP="$E2E_WORK/go" $start_cmd
  e2e_poll 10 "the $shell prompt" e2e_shows_text
  e2e_keys -l "cd /; $source_cmd; zolt"
  e2e_keys Enter
  stub_state() { ps -o stat= -p "$(cat "$E2E_WORK/go.pid" 2>/dev/null)" 2>/dev/null | grep -q "$1"; }
  e2e_poll 10 "$shell: the stop" stub_state T
  e2e_keys -l "fg"
  e2e_keys Enter
  e2e_poll 10 "$shell: the job in the foreground" stub_state '[RS]'
  touch "$E2E_WORK/go"
  e2e_poll 10 "$shell: the end" eval '! stub_state .'
  rm -f "$E2E_WORK/go.pid"
  e2e_keys -l "pwd > $E2E_WORK/pwd.tmp; cd -; pwd > $E2E_WORK/pwd.out.back; mv $E2E_WORK/pwd.tmp $E2E_WORK/pwd.out"
  e2e_keys Enter
  e2e_wait_file "$E2E_WORK/pwd.out"
  expect_eq "$(cat "$E2E_WORK/pwd.out")" "$E2E_WORK/plain" "$shell: directory after a stop, fg and RETURN"
  expect_eq "$(cat "$E2E_WORK/pwd.out.back")" / "$shell: cd - after a stop, fg and RETURN"
  left=$(ls -A "$E2E_WORK/tmp" | grep -v '^fish\.' || true)
  [ -z "$left" ] || fail "$shell: left in TMPDIR after a stop: $left"
done
echo "shell functions: ${shells[*]} ok"
