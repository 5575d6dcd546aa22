#!/usr/bin/env bash
# Installs what building and testing need, when it is missing (Debian).
# Safe to run again: it only installs packages that are not there.
set -euo pipefail

packages=(cmake g++ make pkg-config libncurses-dev libgtest-dev libgmock-dev
          clang libclang-rt-14-dev tmux zsh fish dosbox nasm libunicorn-dev
          man-db groff-base dpkg-dev lintian)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  echo "setup: done"
fi
