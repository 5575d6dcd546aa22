#!/usr/bin/env bash
# Takes the README's screenshots from a real terminal: xterm under a virtual
# X server, each build on a small demonstration drive. Needs xvfb, xterm,
# imagemagick, x11-apps, xdotool and fonts-ipafont-gothic (Debian); not part of
# the tests.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
demo="$work/drive"
mkdir -p "$demo"/{DOS,UTIL/BIN,WORK/{REPORTS,LETTERS},GAMES,写真/旅行,音楽,.config}
for f in readme.txt autoexec.bat config.sys memo.doc; do : > "$demo/WORK/$f"; done
: > "$demo/WORK/REPORTS/q1.txt"
export DISPLAY=:97
Xvfb :97 -screen 0 1024x768x24 >/dev/null 2>&1 &
sleep 1
shot() {  # shot NAME KEYS COMMAND...
  local name=$1 keys=$2
  shift 2
  (cd "$demo/WORK" && LC_ALL=C.UTF-8 xterm -u8 -fa 'DejaVu Sans Mono' -fd 'IPAGothic' -fs 12 -geometry 80x25 \
     -bg black -fg grey90 -title zolt -e env -u LC_ALL "$@") &
  local pid=$!
  sleep 2
  [ -n "$keys" ] && xdotool type "$keys" 2>/dev/null || true
  import -window root -crop "$(xwininfo -name zolt | awk '/Width/{w=$2}/Height/{h=$2}/Absolute upper-left X/{x=$4}/Absolute upper-left Y/{y=$4}END{print w"x"h"+"x"+"y}')" \
    "$top/docs/$name.png"
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
}
shot zolt "" ZOLT_EXE=/C/F LANG=ja_JP.UTF-8 ZOLT_DRIVES="C=$demo" "$top/build/zolt"
shot zolt98 "" LANG=ja_JP.UTF-8 ZOLT_DRIVES="C=$demo" "$top/build/zolt98"
echo "written: docs/zolt.png docs/zolt98.png"
