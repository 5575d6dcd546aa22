#!/usr/bin/env bash
# Builds everything and runs every test: the GoogleTest suites, the
# end-to-end cases in tmux and the fuzz targets (each for a bounded time).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/build.sh"
cd "$top/build"
ctest --output-on-failure -j"$(nproc)" "$@"
