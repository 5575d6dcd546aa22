#!/usr/bin/env bash
# The shell functions change the user's shell to the directory the program
# wrote to ZOLT_CWD_FILE, and leave it where it was when nothing was written.
# A stand-in program plays zolt here, so that odd directory names can be
# tried exactly; the real program is tried in the session cases.
source "$(dirname "$0")/lib.sh"

bin="$E2E_WORK/bin"
mkdir -p "$bin"
# The stand-in writes the directory named by ZOLT_TARGET (if any) and ends
# with exit code 1, as zolt does after RETURN and after ESC.
cat > "$bin/zolt" <<'STUB'
#!/usr/bin/env bash
[ -n "${ZOLT_TARGET-}" ] && printf '%s' "$ZOLT_TARGET" > "$ZOLT_CWD_FILE"
exit 1
STUB
chmod +x "$bin/zolt"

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
run_case() {
  local shell=$1 target=$2 out="$E2E_WORK/pwd.out" rc="$E2E_WORK/rc.out" source_cmd
  rm -f "$out" "$rc"
  case $shell in
    fish) source_cmd="source $ZOLT_SOURCE_DIR/shell/zolt.fish" ;;
    *) source_cmd=". $ZOLT_SOURCE_DIR/shell/zolt.sh" ;;
  esac
  local start_cmd
  case $shell in
    bash) start_cmd="bash --norc --noprofile" ;;
    zsh) start_cmd="zsh -f" ;;
    fish) start_cmd="fish --no-config" ;;
  esac
  printf '%s' "$target" > "$E2E_WORK/target"
  e2e_start 100 30 env ZOLT_BIN_DIR="$bin" HOME="$E2E_WORK" $start_cmd
  e2e_poll 10 "the $shell prompt" e2e_shows_text
  e2e_keys -l "cd /; $source_cmd"
  e2e_keys Enter
  if [ "$shell" = fish ]; then
    e2e_keys -l "set -x ZOLT_TARGET (string collect --no-trim-newlines < $E2E_WORK/target); zolt; echo \$status > $rc; pwd > $out.tmp; mv $out.tmp $out"
  else
    e2e_keys -l "export ZOLT_TARGET=\"\$(cat $E2E_WORK/target; printf x)\"; ZOLT_TARGET=\${ZOLT_TARGET%x}; zolt; echo \$? > $rc; pwd > $out.tmp; mv $out.tmp $out"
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
  done
  # Nothing written (ESC): the shell stays where it was.
  run_case "$shell" ""
  expect_eq "$(cat "$E2E_WORK/pwd.out")" / "$shell: directory after ESC"
done
echo "shell functions: ${shells[*]} ok"
