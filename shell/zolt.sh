# Shell functions for bash and zsh: `zolt` and `zolt98` run the program and,
# when it ended with RETURN on a directory, change this shell to it.
#
#   source /path/to/zolt/shell/zolt.sh      (in ~/.bashrc or ~/.zshrc)
#
# The programs are looked up in ZOLT_BIN_DIR when it is set, else in the
# build/ folder beside this file when it holds them, else on PATH.

if [ -n "${BASH_VERSION:-}" ]; then
  __zolt_here=${BASH_SOURCE[0]}
elif [ -n "${ZSH_VERSION:-}" ]; then
  __zolt_here=${(%):-%x}
else
  __zolt_here=
fi
if [ -z "${ZOLT_BIN_DIR:-}" ] && [ -n "$__zolt_here" ]; then
  __zolt_build=$(cd "$(dirname -- "$__zolt_here")/.." 2>/dev/null && pwd)/build
  [ -x "$__zolt_build/zolt" ] && ZOLT_BIN_DIR=$__zolt_build
  unset __zolt_build
fi
unset __zolt_here

__zolt_run() {
  local program=$1 file dir code
  shift
  if [ -n "${ZOLT_BIN_DIR:-}" ] && [ -x "$ZOLT_BIN_DIR/$program" ]; then
    program=$ZOLT_BIN_DIR/$program
  fi
  # A fresh private file (mode 0600) that the program fills with the new
  # directory; it stays empty when nothing changed (ESC).
  file=$(mktemp "${TMPDIR:-/tmp}/zolt-cwd.XXXXXXXX") || return 1
  ZOLT_CWD_FILE=$file command "$program" "$@"
  code=$?
  if [ -s "$file" ]; then
    # The trailing x keeps newlines at the end of a directory name.
    dir=$(cat -- "$file"; printf x)
    dir=${dir%x}
    builtin cd -- "$dir" || code=$?
  fi
  command rm -f -- "$file"
  return "$code"
}

zolt() { __zolt_run zolt "$@"; }
zolt98() { __zolt_run zolt98 "$@"; }
