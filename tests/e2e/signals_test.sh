#!/usr/bin/env bash
# Signals on a pseudo-terminal, as the raw output stream and the terminal's
# modes show them: Ctrl-Z gives the terminal back whole and takes it again
# on continue, but leaves it alone while the DOS shell of H has it; the
# signals that end a process end the program with the terminal given back,
# a closed pipe does not; and a SIGTERM ends even a long read of a tree file.
source "$(dirname "$0")/lib.sh"

c="$E2E_WORK/c"
mkdir -p "$c/ALPHA" "$c/BETA"
out="$E2E_WORK/out"

# A stop while browsing (SIGTSTP: in raw mode Ctrl-Z itself is a key): at
# the stop the keyboard modes are popped, the alternate screen left, the
# cursor shown and the modes as before; after fg the screen is taken and
# drawn again, and the end is clean.
for mode in plain kitty; do
  flag=() pop='\x1b[>4m' push='\x1b[>4;2m' esc='\x1b'
  if [ $mode = kitty ]; then flag=(--kitty) pop='\x1b[<u' push='\x1b[>31u' esc='\x1b[27u'; fi
  result=$(env ZOLT_DRIVES="C=$c" python3 "$pty_run" --job-control "${flag[@]}" --out "$out" \
    --step wait:Branchwalk --step mark:browsing --step signal:TSTP --step stopped:stop \
    --step fg --step 'wait:\x1b[?1049h' --step wait:Branchwalk --step mark:back --step "key:$esc" \
    -- "$ZOLT_BIN/zolt")
  [ "$(value stop)" = same ] || fail "stop ($mode): terminal modes not given back at the stop: $result"
  [ "$(value exit)" = 1 ] && [ "$(value modes)" = same ] || fail "stop ($mode): end after fg: $result"
  pty holds "$out" "$(value mark:browsing)" "$(value mark:stop)" "$pop" '\x1b[?1049l' '\x1b[?25h' ||
    fail "stop ($mode): the terminal was not given back whole at the stop"
  pty holds "$out" "$(value mark:stop)" "$(value mark:back)" "$push" ||
    fail "stop ($mode): keyboard modes not pushed again after fg"
done

# Stopped by SIGSTOP, which the program cannot see coming: on continue it
# draws the whole screen again, whatever was drawn on the terminal meanwhile.
result=$(env ZOLT_DRIVES="C=$c" python3 "$pty_run" --job-control --out "$out" \
  --step wait:Branchwalk --step signal:STOP --step stopped:stop \
  --step fg --step wait:Branchwalk --step 'key:\x1b' -- "$ZOLT_BIN/zolt")
[ "$(value exit)" = 1 ] && [ "$(value modes)" = same ] || fail "SIGSTOP and fg: $result"

# A stop after the terminal was given back at the end (here while the
# ZOLT_CWD_FILE is written, held in its fsync): the process stops and
# ends without taking the terminal again.
result=$(env ZOLT_DRIVES="C=$c" ZOLT_CWD_FILE="$E2E_WORK/cwd" \
  HOLD_MARK="$E2E_WORK/held" HOLD_RELEASE="$E2E_WORK/release" python3 "$pty_run" --job-control --out "$out" \
  --step wait:Branchwalk --step 'key:\x1b[B' --step wait:ALPHA --step 'key:\r' --step "file:$E2E_WORK/held" \
  --step mark:given-back --step signal:TSTP --step stopped:stop --step fg --step "create:$E2E_WORK/release" \
  -- "$ZOLT_BIN/zolt-hold")
[ "$(value exit)" = 1 ] && [ "$(value stop)" = same ] && [ "$(value modes)" = same ] ||
  fail "a stop after the end gave the terminal back: $result"
pty lacks "$out" "$(value mark:given-back)" 999999999 '\x1b' || fail "a stop after the end took the terminal again"
expect_eq "$(cat "$E2E_WORK/cwd")" "$c/ALPHA" "ZOLT_CWD_FILE after the stop"

# Ctrl-Z while H's shell (one without job control) runs: both stop; after fg
# the shell goes on alone, and the program sends the terminal nothing until
# the shell has ended.
shell="$E2E_WORK/shell"
printf '#!/bin/sh\necho shell-ready\nread line\necho "shell-got-$line"\n' > "$shell"
chmod +x "$shell"
result=$(env ZOLT_DRIVES="C=$c" COMSPEC="$shell" python3 "$pty_run" --job-control --out "$out" \
  --step wait:Branchwalk --step key:h --step wait:shell-ready --step 'key:\x1a' --step stopped:stop \
  --step fg --step 'key:go\r' --step wait:shell-got-go --step wait:Branchwalk --step 'key:\x1b' \
  -- "$ZOLT_BIN/zolt")
[ "$(value exit)" = 1 ] && [ "$(value modes)" = same ] || fail "Ctrl-Z in H: $result"
offset() { grep -abo "$1" "$out" | head -1 | cut -d: -f1; }
pty lacks "$out" "$(offset shell-ready)" "$(offset shell-got-go)" '\x1b' ||
  fail "Ctrl-Z in H: the program wrote to the terminal while the shell had it"

# Signals whose default ends a process end the program with 128 + the
# signal and the terminal given back; SIGPIPE is ignored.
for sig in USR1:138 USR2:140 ALRM:142 VTALRM:154 PROF:155 XCPU:152 XFSZ:153 TRAP:133 SYS:159; do
  result=$(env ZOLT_DRIVES="C=$c" python3 "$pty_run" --out "$out" \
    --step wait:Branchwalk --step "signal:${sig%%:*}" -- "$ZOLT_BIN/zolt")
  [ "$(value exit)" = "${sig##*:}" ] && [ "$(value modes)" = same ] || fail "SIG${sig%%:*}: $result"
  pty after "$out" '\x1b[>4;2m' '\x1b[>4m' && pty after "$out" '\x1b[?1049h' '\x1b[?1049l' ||
    fail "SIG${sig%%:*}: terminal not given back"
done
result=$(env ZOLT_DRIVES="C=$c" python3 "$pty_run" --out "$out" \
  --step wait:Branchwalk --step signal:PIPE --step 'key:\x1b[B' --step 'wait:ALPHA' --step 'key:\x1b' \
  -- "$ZOLT_BIN/zolt")
[ "$(value exit)" = 1 ] || fail "SIGPIPE ended the program: $result"

# A huge tree file without its separator (sparse, so it costs no disk):
# SIGTERM during its reading ends the program at once, terminal given back.
big="$E2E_WORK/big"
mkdir -p "$big"
truncate -s 1T "$big/VOVORU.DAT"
result=$(env ZOLT_DRIVES="C=$big" python3 "$pty_run" --out "$out" \
  --step open:VOVORU.DAT --step signal:TERM -- "$ZOLT_BIN/zolt")
[ "$(value exit)" = 143 ] && [ "$(value modes)" = same ] || fail "SIGTERM while reading a huge tree file: $result"
pty after "$out" '\x1b[?1049h' '\x1b[?1049l' || fail "huge tree file: alternate screen not left"
echo "signals ok"
