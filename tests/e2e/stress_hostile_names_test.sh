#!/usr/bin/env bash
# Hostile names on a real drive and in a tree file: escape sequences,
# control bytes, invalid UTF-8, 255-byte names and a loop of symbolic links.
# Whatever the names hold, no byte of them reaches the terminal raw: the
# output stream holds no title-setting sequence, no BEL and no C0 byte
# other than those the terminfo entry moves the cursor with, in either build and
# either language, on the tree, the file list, the panel and the messages
# written after the screen is given back. RETURN on such a directory hands
# its exact host path to the shell.
source "$(dirname "$0")/lib.sh"

out="$E2E_WORK/out"

c="$E2E_WORK/c"
title=$'\e]0;PWNED\a'
red=$'\e[31mRED'
long=$(printf 'L%.0s' {1..255})
mkdir -p "$c/$title" "$c/$red" "$c/ctl"$'\x01\x02\x7f\x9b' "$c/bad"$'\xff\xfe' "$c/$long/inner" "$c/plain"
for name in "$title" "$red" "bell"$'\a\a' "$long" "bad"$'\xc3'; do
  : > "$c/plain/$name"
done
ln -s . "$c/loop"
ln -s "$c/loop2" "$c/loop1"
ln -s "$c/loop1" "$c/loop2"
ln -s "$c" "$c/plain/up"

# Drive D: a tree file whose names hold the same bytes; drive E: one whose
# paths grow past the limit, so the fatal message names them.
d="$E2E_WORK/d" e="$E2E_WORK/e"
mkdir -p "$d" "$e"
python3 - "$d/VOVORU.DAT" "$e/VOVORU.DAT" <<'EOF'
import sys
def record(name, level):
    return name.ljust(13, b"\0")[:13] + b"\0\0" + bytes([level])
names = [b"\x1b]0;PWNED\x07", b"\x1b[31mRED", b"\x07\x08\x0d\x0a\x00"]
body = b"".join(record(n, 1 | (0x80 if i == len(names) - 1 else 0)) for i, n in enumerate(names))
open(sys.argv[1], "wb").write(b"D:\\ \r\n\x1a\x00" + body + b"\0\0")
deep = b"".join(record(b"\x1b]0;PWNED\x07", 0x80 | level) for level in range(1, 8))
open(sys.argv[2], "wb").write(b"E:\\ \r\n\x1a\x00" + deep + b"\0\0")
EOF
export ZOLT_DRIVES="C=$c;D=$d;E=$e"

# clean WHAT: the output holds nothing the names could have sent.
clean() {
  python3 - "$out" "$1" <<'EOF' || fail "$1"
import re, sys
data = open(sys.argv[1], "rb").read()
bad = [b"PWNED\x07", b"\x1b]", b"\x1b[31mRED", b"\x07"]
found = [b for b in bad if b in data]
# C0 bytes other than BS, TAB, LF, CR and ESC, and C1 controls as UTF-8.
found += re.findall(rb"[\x00-\x07\x0b\x0c\x0e-\x1a\x1c-\x1f\x7f]|\xc2[\x80-\x9f]", data)[:3]
if found:
    sys.exit("%s: %r in the output" % (sys.argv[2], found))
EOF
}

keys=(--step wait:Branchwalk)
for k in '\x1b[B' '\x1b[B' '\x1b[B' '\x1b[B' '\x1b[B' '\x1b[B' '\x1b[B'; do keys+=(--step "key:$k" --step quiet); done
keys+=(--step 'key:\x1b[H' --step 'key:P' --step quiet --step 'key: ' --step quiet --step 'key:q' --step quiet
       --step 'key:f' --step quiet --step 'key:\x1b[A' --step quiet --step 'key:\x1b[B' --step quiet
       --step 'key:4' --step quiet --step 'key:\x1b[B' --step quiet --step 'key:\x1b[B' --step quiet
       --step 'key:\x1b[B' --step quiet --step 'key:\x1b')

for locale in C.UTF-8 ja_JP.UTF-8; do
  for program in zolt zolt98; do
    result=$(env LANG=$locale python3 "$pty_run" --out "$out" "${keys[@]}" -- "$ZOLT_BIN/$program")
    grep -qx 'exit=1' <<<"$result" || fail "$program in $locale: $result"
    clean "$program in $locale"
  done
done

# The fatal message after the screen is given back names the path.
for locale in C.UTF-8 ja_JP.UTF-8; do
  result=$(env LANG=$locale python3 "$pty_run" --out "$out" -- "$ZOLT_BIN/zolt" e:)
  grep -qx 'exit=255' <<<"$result" || fail "fatal path in $locale: $result"
  grep -qaF 'PATH=E:' "$out" || fail "fatal path in $locale: no PATH= message"
  clean "fatal path message in $locale"
done

# The tree in tmux: every hostile directory has its row, the 255-byte name
# a short one, the links none; RETURN on the title directory ends there.
# (The exit code goes to a file: tmux does not always learn it.)
e2e_start 80 25 env ZOLT_CWD_FILE="$E2E_WORK/cwd" \
  sh -c '"$0"; echo $? > "$1"' "$ZOLT_BIN/zolt" "$E2E_WORK/rc"
e2e_wait_for "path=C:\\     (ROOT DIRECTORY)"
screen=$(e2e_screen)
grep -q "LLLLLL~1" <<<"$screen" || fail "the 255-byte name has its short name"
grep -q "INNER" <<<"$screen" || fail "the directory inside the 255-byte name is scanned"
grep -q "LOOP" <<<"$screen" && fail "symbolic links are not directories of the tree"
expect_eq "$(grep -c '[├└]──' <<<"$screen")" 7 "rows of the tree"
e2e_keys '_'
e2e_wait_for "path=C:\\__0_PW~1"
e2e_keys Enter
e2e_wait_file "$E2E_WORK/rc"
expect_eq "$(cat "$E2E_WORK/rc")" 1 "exit code after RETURN"
[ "$(cat "$E2E_WORK/cwd")" = "$c/$title" ] || fail "the host path of the chosen directory: $(od -c "$E2E_WORK/cwd")"
echo "hostile names ok"
