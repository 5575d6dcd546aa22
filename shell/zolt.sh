# Shell functions for bash and zsh: `zolt` and `zolt98` run the program and,
# when it ended with RETURN on a directory, change this shell to it.
#
#   source /path/to/zolt/shell/zolt.sh      (in ~/.bashrc or ~/.zshrc)
#
# The programs are looked up in ZOLT_BIN_DIR when it is set, else in the
# build/ folder beside this file when it holds them, else on PATH.
#
# Each run has a private folder in TMPDIR: the program writes the new
# directory to `cwd` in it (nothing after ESC), and `pid` holds the
# program's process id. A run that is stopped (kill -TSTP) before it ends
# stays in __zolt_waiting; the prompt hook finishes it once the program is
# gone (after `fg` and RETURN, say): the shell changes to the directory and
# the folder goes.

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

[ -n "${__zolt_waiting+set}" ] || __zolt_waiting=()

# Whether the program of the run in folder $1 may still go on (stopped).
__zolt_alive() {
  local pid=
  [ -r "$1/pid" ] && read -r pid < "$1/pid" && [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

# Ends the run in folder $1: changes to the directory it chose, if any,
# and removes the folder.
__zolt_follow() {
  local dir code=0
  if [ -s "$1/cwd" ]; then
    # The trailing x keeps newlines at the end of a directory name.
    dir=$(cat -- "$1/cwd"; printf x)
    dir=${dir%x}
    builtin cd -- "$dir" || code=$?
  fi
  command rm -rf -- "$1"
  return "$code"
}

# Takes folder $1 off the list of stopped runs.
__zolt_forget() {
  local d
  local -a kept=()
  for d in "${__zolt_waiting[@]}"; do
    [ "$d" = "$1" ] || kept+=("$d")
  done
  __zolt_waiting=("${kept[@]}")
}

# Before each prompt: the stopped runs whose program has ended since.
__zolt_follow_waiting() {
  local code=$? d
  for d in "${__zolt_waiting[@]}"; do
    __zolt_alive "$d" && continue
    __zolt_forget "$d"
    __zolt_follow "$d"
  done
  return "$code"
}

if [ -n "${ZSH_VERSION:-}" ]; then
  [[ ${precmd_functions[(Ie)__zolt_follow_waiting]} -gt 0 ]] || precmd_functions+=(__zolt_follow_waiting)
elif [ -n "${BASH_VERSION:-}" ]; then
  case ";${PROMPT_COMMAND:-};" in
    *";__zolt_follow_waiting;"*) ;;
    *) PROMPT_COMMAND="__zolt_follow_waiting${PROMPT_COMMAND:+;$PROMPT_COMMAND}" ;;
  esac
fi

__zolt_run() {
  local program=$1 run code level=${ZSH_SUBSHELL:-0}
  shift
  if [ -n "${ZOLT_BIN_DIR:-}" ] && [ -x "$ZOLT_BIN_DIR/$program" ]; then
    program=$ZOLT_BIN_DIR/$program
  fi
  # A fresh private folder (mode 0700) for the run.
  run=$(mktemp -d "${TMPDIR:-/tmp}/zolt-cwd.XXXXXXXX") || return 1
  __zolt_waiting+=("$run")
  # sh notes its process id, which the program keeps when sh becomes it.
  ZOLT_CWD_FILE=$run/cwd command sh -c 'echo $$ > "$0/pid" && exec "$@"' "$run" "$program" "$@"
  code=$?
  # Stopped: bash goes on here at once, zsh goes on at fg in a copy of
  # this shell, which leaves everything to this one; the prompt hook
  # finishes the run once the program has ended.
  [ "${ZSH_SUBSHELL:-0}" = "$level" ] || return "$code"
  __zolt_alive "$run" && return "$code"
  __zolt_forget "$run"
  __zolt_follow "$run" || code=$?
  return "$code"
}

zolt() { __zolt_run zolt "$@"; }
zolt98() { __zolt_run zolt98 "$@"; }
