#!/usr/bin/env bash
# Installs what building and testing need, when it is missing (Debian
# packages; then the npm packages of tests/realdos/package-lock.json, the
# DOSBox-X machine of the DOSBox-X cases, into tests/realdos/node_modules).
# Safe to run again: it only installs what is not there.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(cmake g++ make pkg-config libncurses-dev libgtest-dev libgmock-dev
          clang libclang-rt-14-dev tmux zsh fish dosbox nasm libunicorn-dev
          man-db groff-base dpkg-dev mtools lintian ncurses-term)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# Node.js and npm: Debian's, unless the machine has them already (from
# another source, whose packages Debian's npm would conflict with).
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  echo "setup: done"
fi

# The pinned npm packages, when the installed ones are not those of the lock.
realdos="$top/tests/realdos"
if [ -f "$realdos/package-lock.json" ] &&
   ! cmp -s "$realdos/package-lock.json" "$realdos/node_modules/.package-lock.json.installed"; then
  echo "setup: installing the npm packages of tests/realdos"
  (cd "$realdos" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$realdos/package-lock.json" "$realdos/node_modules/.package-lock.json.installed"
fi
