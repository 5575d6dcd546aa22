#!/usr/bin/env bash
# Builds zolt and starts it on your own directories (C: is /, D: your home;
# set ZOLT_DRIVES to map others). Arguments go to zolt (a drive such as d:).
# Use the shell function in shell/ to have RETURN change your shell's directory.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/build.sh" --target zolt zolt98 >/dev/null
exec "$top/build/zolt" "$@"
