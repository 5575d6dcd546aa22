#!/usr/bin/env bash
# The real zolt on file systems that misbehave: a directory of 20,000 files
# in the pop-up and the panel, a drive directory that disappears while its
# tree is shown (R: the drive-not-ready dialog, retry and abort), and W on
# a full and on a read-only file system, where the old VOVORU.DAT must
# survive byte for byte (those two need a tmpfs mount; skipped without).
source "$(dirname "$0")/lib.sh"

c="$E2E_WORK/c" d="$E2E_WORK/d" t="$E2E_WORK/t"
mkdir -p "$c/ALPHA" "$c/BIG" "$d/ONE" "$t"
python3 - "$c/BIG" <<'EOF'
import os, sys
for i in range(20000):
    open(os.path.join(sys.argv[1], "f%05d" % i), "w").close()
EOF

mounted=
cleanup() {
  if [ -n "$mounted" ]; then
    tmux -S "$E2E_SOCKET" kill-server >/dev/null 2>&1 || true
    umount "$t" 2>/dev/null || umount -l "$t" 2>/dev/null || true
  fi
  e2e_cleanup
}
trap cleanup EXIT

# zolt ARGS in a pane of 80 x 24 (20 tree rows), its exit code in a file.
run() {
  rm -f "$E2E_WORK/rc"
  e2e_start 80 24 env ZOLT_DRIVES="$1" sh -c '"$0" "$@"; echo $? > "$E2E_WORK/rc"' "$ZOLT_BIN/zolt" "${@:2}"
}

# --- 20,000 files: the first 512 in 15 pages of 36, the panel's first 36 ----------
run "C=$c"
e2e_wait_for "path=C:\\     (ROOT DIRECTORY)"
e2e_keys Down Down
e2e_wait_for "path=C:\\BIG"
e2e_keys Space
e2e_wait_for " 1/15"
e2e_screen | grep -q "F00000" || fail "the first name"
e2e_keys End     # not a paging key: nothing changes
for i in $(seq 14); do e2e_keys PageDown; done
e2e_wait_for "15/15"
e2e_keys PageDown
screen=$(e2e_screen)
grep -q "F00504.*F00505" <<<"$screen" || fail "the last page starts at name 505"
grep -q "F00511" <<<"$screen" || fail "the 512th name is on the last page"
grep -q "F00512\|F00503" <<<"$screen" && fail "only the first 512, 8 on the last page"
e2e_keys q
e2e_wait_gone "15/15"
e2e_keys f
e2e_wait_for "F00035"
e2e_screen | grep -q "F00036" && fail "the panel shows the first page only"
e2e_keys Up
e2e_wait_gone "F00035"
e2e_keys Escape
e2e_wait_file "$E2E_WORK/rc"

# --- the drive's directory disappears while it is shown --------------------------
run "C=$c;D=$d" d:
e2e_wait_for "path=D:\\     (ROOT DIRECTORY)"
rm -rf "$d"
e2e_keys r
e2e_wait_for "Drive not ready   (D:)"
e2e_wait_for "Abort <A> ,  Retry <R>"
mkdir -p "$d/TWO"              # back again: retry rescans it
e2e_keys r
e2e_wait_gone "Drive not ready"
e2e_wait_for "└──TWO"
e2e_screen | grep -q "ONE" && fail "the rescanned tree is the new one"
rm -rf "$d"
e2e_keys r
e2e_wait_for "Drive not ready   (D:)"
e2e_keys a                     # abort: choose another drive
e2e_wait_for "Enter the drive name."
e2e_keys Escape                # cancelled: the old tree stays
e2e_wait_gone "Enter the drive name."
e2e_wait_for "path=D:\\"
e2e_screen | grep -q "TWO" || fail "the tree stays after a cancelled drive dialog"
e2e_keys r
e2e_wait_for "Drive not ready   (D:)"
e2e_keys a
e2e_wait_for "Enter the drive name."
e2e_keys Left Enter
e2e_wait_for "path=C:\\     (ROOT DIRECTORY)"
e2e_screen | grep -q "BIG" || fail "drive C's tree after the drive dialog"
e2e_keys Escape
e2e_wait_file "$E2E_WORK/rc"
expect_eq "$(cat "$E2E_WORK/rc")" 1 "exit code after ESC"

# --- W on a full and on a read-only file system ----------------------------------------
if ! mount -t tmpfs -o size=64k,mode=0755 tmpfs "$t" 2>/dev/null; then
  echo "filesystem ok (no tmpfs mount here: full and read-only cases skipped)"
  exit 0
fi
mounted=1
mkdir -p "$t/OLD"
run "T=$t"
e2e_wait_for "path=T:\\     (ROOT DIRECTORY)"
e2e_keys w
e2e_wait_file "$t/VOVORU.DAT"
e2e_keys Escape
e2e_wait_file "$E2E_WORK/rc"
cp "$t/VOVORU.DAT" "$E2E_WORK/old.dat"
for i in $(seq -w 1 150); do mkdir "$t/DIRECTORY$i"; done
dd if=/dev/zero of="$t/fill" bs=4k 2>/dev/null || true   # until the disk is full

run "T=$t"
e2e_wait_for "path=T:\\     (ROOT DIRECTORY)"
e2e_keys r                     # the new tree: a bigger file than fits
e2e_wait_for "DIREC~"
e2e_keys w Down
e2e_wait_for "path=T:\\DIREC"
cmp -s "$t/VOVORU.DAT" "$E2E_WORK/old.dat" || fail "a full disk keeps the old VOVORU.DAT"
expect_eq "$(ls -A "$t" | grep -cv '^DIRECTORY')" 3 "nothing left behind beside OLD, fill and VOVORU.DAT"
e2e_keys Escape
e2e_wait_file "$E2E_WORK/rc"

rm -f "$t/fill"
mount -o remount,ro "$t"
run "T=$t"
e2e_wait_for "path=T:\\     (ROOT DIRECTORY)"
e2e_keys r
e2e_wait_for "DIREC~"
e2e_keys w                     # write-protected: the critical error's dialog
e2e_wait_for "Drive not ready   (T:)"
e2e_keys r                     # retry: still write-protected
e2e_wait_for "Abort <A> ,  Retry <R>"
e2e_keys a
e2e_wait_gone "Drive not ready"
e2e_keys Down
e2e_wait_for "path=T:\\DIREC"
cmp -s "$t/VOVORU.DAT" "$E2E_WORK/old.dat" || fail "a read-only disk keeps the old VOVORU.DAT"
e2e_keys Escape
e2e_wait_file "$E2E_WORK/rc"
expect_eq "$(cat "$E2E_WORK/rc")" 1 "exit code after ESC"
echo "filesystem ok"
