#!/usr/bin/env bash
# The DOS/V display takes the terminal's size at start: the frame stays 65
# columns wide, the tree fills every row between the separator and the
# bottom frame line, which sits on the last row. A resize to a tiny
# terminal and back while the help window is open writes nothing outside
# the terminal (it shows the size it needs) and brings the screen back whole.
source "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8   # lengths and cuts below count characters

c="$E2E_WORK/c"
for i in $(seq 100 199); do mkdir -p "$c/D${i#1}"; done   # D00 to D99
export ZOLT_DRIVES="C=$c"

# top_is TEXT: the first tree row (row 4) begins with TEXT after the frame.
top_is() { local row4; row4=$(e2e_screen | sed -n 4p); [ "${row4:1:${#1}}" = "$1" ]; }

for size in 80x25 100x40 200x60; do
  cols=${size%x*} rows=${size#*x}
  e2e_start "$cols" "$rows" "$ZOLT_BIN/zolt"
  e2e_wait_for "path=C:\\     (ROOT DIRECTORY)"
  mapfile -t lines < <(e2e_screen)
  expect_eq "${#lines[@]}" "$rows" "$size: rows of the pane"
  [[ ${lines[0]} == ╔*╗ && ${#lines[0]} -eq 65 ]] || fail "$size: top frame line of 65 columns: [${lines[0]}]"
  [[ ${lines[rows - 1]} == ╚*ZOLT*╝ && ${#lines[rows - 1]} -eq 65 ]] || fail "$size: bottom frame on row $rows: [${lines[rows - 1]}]"
  expect_eq "${lines[3]:1:3}" 'C:\' "$size: the root on row 4"
  expect_eq "$(printf '%s\n' "${lines[@]}" | grep -c '^║├──D[0-9][0-9] ')" $((rows - 5)) "$size: tree rows below the root"
  e2e_keys PageDown          # half of the rows-4 tree rows further down
  half=$(printf %02d $(((rows - 4) / 2 - 1)))   # node N is D(N-1)
  e2e_wait_for "path=C:\\D$half"
  e2e_poll 5 "$size: the window's top after PgDn" top_is "├──D$half"
  e2e_keys Escape
done

# Help open, the terminal shrinks to 40 x 10 and grows back.
e2e_start 80 25 "$ZOLT_BIN/zolt"
e2e_wait_for "path=C:\\     (ROOT DIRECTORY)"
before_help=$(e2e_screen)
e2e_keys End
e2e_wait_for "Hit any key to continue"
with_help=$(e2e_screen)
t resize-window -t main -x 40 -y 10
e2e_wait_for "needs 80 x 25"     # the notice that fits, not a cut-off screen
e2e_hides "Branchwalk" || fail "a cut-off screen at 40 x 10"
t resize-window -t main -x 80 -y 25
shows_help() { [ "$(e2e_screen)" = "$with_help" ]; }
e2e_poll 5 "the whole screen after growing back" shows_help ||
  fail "screen not whole after the resize: $(diff <(echo "$with_help") <(e2e_screen))"
e2e_keys x
e2e_wait_gone "Hit any key to continue"
expect_eq "$(e2e_screen)" "$before_help" "the screen under the help window"

# The same on a pty: after the shrink, no cursor address beyond 40 x 10.
out="$E2E_WORK/out"
result=$(pty --out "$out" --step wait:Branchwalk \
  --step 'key:\x1b[F' --step mark:help --step resize:40x10 --step mark:small \
  --step 'key:\x1b[B' --step quiet --step resize:80x25 --step quiet --step 'key:x' --step quiet \
  --step 'key:\x1b' -- "$ZOLT_BIN/zolt")
grep -qx exit=1 <<<"$result" || fail "pty run: $result"
from=$(sed -n 's/^mark:help=//p' <<<"$result") to=$(sed -n 's/^mark:small=//p' <<<"$result")
python3 - "$out" "$from" "$to" <<'EOF' || fail "written outside the 40 x 10 terminal"
import re, sys
data = open(sys.argv[1], "rb").read()[int(sys.argv[2]):int(sys.argv[3])]
bad = []
for m in re.finditer(rb"\x1b\[(\d*)(?:;(\d*))?([HdG])", data):
    a, b, kind = m.group(1), m.group(2), m.group(3)
    row = int(a or 1) if kind in b"Hd" else 1
    col = int(b or 1) if kind == b"H" else int(a or 1) if kind == b"G" else 1
    if row > 10 or col > 40:
        bad.append(m.group(0))
if bad:
    sys.exit("cursor addresses outside: %r" % bad[:5])
if not data:
    sys.exit("nothing drawn after the resize")
EOF
echo "display ok"
