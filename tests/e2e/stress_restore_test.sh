#!/usr/bin/env bash
# The terminal is given back on every way out, as the raw output stream
# shows it: on a terminal that speaks the kitty keyboard protocol the flags
# pushed at the start are popped again ("\e[<u"), elsewhere modifyOtherKeys
# is switched off ("\e[>4m"); the alternate screen is left and the
# terminal's modes are those from before the start. Also while the DOS shell
# of H runs: the keys typed there must reach it as plain text.
source "$(dirname "$0")/lib.sh"

c="$E2E_WORK/c"
mkdir -p "$c/ALPHA" "$c/BETA" "$c/GAMMA"
printf 'exit 7\n' > "$c/GAMMA/ZOLT_EXE.BAT"

# A tree file whose rebuilt paths grow past 66 characters: the fatal exit.
long="$E2E_WORK/long"
mkdir -p "$long"
python3 - "$long/VOVORU.DAT" <<'EOF'
import sys
records = b"".join(b"ABCDEFGH.IJK".ljust(13, b"\0") + b"\0\0" + bytes([0x80 | level])
                   for level in range(1, 7))
open(sys.argv[1], "wb").write(b"C:\\ \r\n\x1a\x00" + records + b"\0\0")
EOF

out="$E2E_WORK/out"

# given_back MODE CODE RESULT: the run's result (pty_run's report) shows exit
# code CODE, the modes as before, and its output the keyboard modes popped
# after they were last pushed and the alternate screen left after it was
# last entered.
given_back() {
  local mode=$1 code=$2 result=$3 push pop
  if [ "$mode" = kitty ]; then push='\x1b[>31u' pop='\x1b[<u'; else push='\x1b[>4;2m' pop='\x1b[>4m'; fi
  grep -qx "exit=$code" <<<"$result" || fail "$case ($mode): expected exit $code, got: $result"
  grep -qx "modes=same" <<<"$result" || fail "$case ($mode): terminal modes not given back"
  pty after "$out" "$push" "$pop" || fail "$case ($mode): keyboard modes not popped"
  pty after "$out" '\x1b[?1049h' '\x1b[?1049l' || fail "$case ($mode): alternate screen not left"
}

for mode in plain kitty; do
  flag=()
  esc='\x1b' shift_return='\x1b\r'
  if [ "$mode" = kitty ]; then flag=(--kitty) esc='\x1b[27u' shift_return='\x1b[13;2u'; fi
  z() { env ZOLT_DRIVES="C=$c" COMSPEC=/bin/sh python3 "$pty_run" "${flag[@]}" --out "$out" "$@"; }

  case=ESC
  given_back $mode 1 "$(z --step wait:Branchwalk --step "key:$esc" -- "$ZOLT_BIN/zolt")"
  case=RETURN
  given_back $mode 1 "$(z --step wait:Branchwalk --step 'key:B' --step quiet --step 'key:\r' -- "$ZOLT_BIN/zolt")"
  case=SHIFT+RETURN   # the batch file's interpreter replaces the program
  given_back $mode 7 "$(z --step wait:Branchwalk --step 'key:G' --step quiet --step "key:$shift_return" \
    -- "$ZOLT_BIN/zolt")"
  case=PC-9801
  given_back $mode 1 "$(z --step 'wait:PC-9801' --step "key:$esc" -- "$ZOLT_BIN/zolt98")"
  case="fatal drive"
  given_back $mode 255 "$(z -- "$ZOLT_BIN/zolt" z:)"
  # From a busy terminal the answers come after the end would: they are
  # waited for, not left in the input for the shell.
  case="fatal drive, late answers"
  result=$(z --late 150 -- "$ZOLT_BIN/zolt" z:)
  given_back $mode 255 "$result"
  grep -qx "held=0" <<<"$result" || fail "$case ($mode): ended before the terminal answered: $result"
  case="fatal path"
  given_back $mode 255 "$(env ZOLT_DRIVES="C=$long" python3 "$pty_run" "${flag[@]}" --out "$out" -- "$ZOLT_BIN/zolt")"
  for sig in TERM:143 HUP:129 INT:130; do
    case="SIG${sig%%:*}"
    given_back $mode "${sig##*:}" "$(z --step wait:Branchwalk --step "signal:${sig%%:*}" -- "$ZOLT_BIN/zolt")"
  done
  if [ -z "${ZOLT_E2E_CPU:-}" ] && [ -x "$ZOLT_BUILD_DIR/zolt-crash" ]; then
    case=crash
    given_back $mode 134 "$(z --step wait:Branchwalk --step 'key:\x1b[B' -- "$ZOLT_BUILD_DIR/zolt-crash")"
  fi

  # H: popped while the shell runs, pushed again after EXIT, popped at the end.
  case="H and EXIT"
  result=$(z --step wait:Branchwalk --step 'key:h' --step "wait:enter 'EXIT'" --step mark:shell \
    --step 'key:exit\r' --step wait:Branchwalk --step mark:back --step "key:$esc" -- "$ZOLT_BIN/zolt")
  given_back $mode 1 "$result"
  shell=$(sed -n 's/^mark:shell=//p' <<<"$result")
  back=$(sed -n 's/^mark:back=//p' <<<"$result")
  head -c "$shell" "$out" > "$out.shell"
  head -c "$back" "$out" | tail -c +$((shell + 1)) > "$out.back"
  if [ $mode = kitty ]; then push='\x1b[>31u' pop='\x1b[<u'; else push='\x1b[>4;2m' pop='\x1b[>4m'; fi
  pty after "$out.shell" "$push" "$pop" || fail "H ($mode): keyboard modes not popped for the shell"
  pty after "$out.shell" '\x1b[?1049h' '\x1b[?1049l' || fail "H ($mode): alternate screen not left for the shell"
  grep -qaF "$(printf "$push")" "$out.back" || fail "H ($mode): keyboard modes not pushed again after EXIT"
done
# The way back does not depend on how soon the terminal tells its cursor:
# an answer after the program read the cursor maps the place it read. The
# end goes back to the command's line, the row above the cursor, and a
# message follows under it: on the usual screen and on the largest (DOS/V
# up to 255 x 64; the PC-9801's 25 rows stand below the terminal's row 40).
tail_after_screen() { python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); print(repr(d[d.rfind(b"\x1b[?1049l"):]))' "$out"; }
for screen in 80x25:7:6 255x64:40:39; do
  IFS=: read -r size cursor_row command_row <<<"$screen"
  for program in zolt zolt98; do
    for way in fatal ESC "ESC later"; do
      case "$way" in
        fatal) steps=() args=(z:) ;;
        ESC) steps=(--step wait:Branchwalk --step 'key:\x1b') args=() ;;
        *) steps=(--step wait:Branchwalk --step quiet --step quiet --step 'key:\x1b') args=() ;;
      esac
      prompt=""
      for late in 0 150; do
        case="$program on $size, $way, answers after $late ms"
        result=$(env ZOLT_DRIVES="C=$c" python3 "$pty_run" --cols "${size%x*}" --rows "${size#*x}" \
          --cursor "$cursor_row;1" --late $late --out "$out" "${steps[@]}" -- "$ZOLT_BIN/$program" "${args[@]}")
        grep -qx "held=0" <<<"$result" || fail "$case: ended before the terminal answered: $result"
        got=$(tail_after_screen)
        grep -qF "\\x1b[$command_row;1H" <<<"$got" || fail "$case: not back on the command's line: $got"
        if [ -z "$prompt" ]; then prompt=$got; else expect_eq "$got" "$prompt" "$case: the way back"; fi
      done
    done
  done
done
echo "restore ok"
