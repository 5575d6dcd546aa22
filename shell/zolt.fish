# Shell functions for fish: `zolt` and `zolt98` run the program and, when it
# ended with RETURN on a directory, change this shell to it.
#
#   source /path/to/zolt/shell/zolt.fish     (in ~/.config/fish/config.fish)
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

if not set -q ZOLT_BIN_DIR
    set -l here (dirname (status --current-filename))
    if test -x $here/../build/zolt
        set -g ZOLT_BIN_DIR (realpath $here/../build)
    end
end

set -q __zolt_waiting; or set -g __zolt_waiting

# Whether the program of the run in folder $argv[1] may still go on (stopped).
function __zolt_alive
    test -r $argv[1]/pid; or return 1
    read -l pid <$argv[1]/pid; and test -n "$pid"; and command kill -0 $pid 2>/dev/null
end

# Ends the run in folder $argv[1]: changes to the directory it chose, if
# any (through cd, so that `cd -` goes back), and removes the folder.
function __zolt_follow
    set -l code 0
    if test -s $argv[1]/cwd
        # Read the whole file as one string, newlines included.
        set -l dir (string collect --no-trim-newlines < $argv[1]/cwd)
        cd -- $dir; or set code $status
    end
    command rm -rf -- $argv[1]
    return $code
end

# Before each prompt: the stopped runs whose program has ended since.
function __zolt_follow_waiting --on-event fish_prompt
    for run in $__zolt_waiting
        __zolt_alive $run; and continue
        set -l i (contains -i -- $run $__zolt_waiting); and set -e __zolt_waiting[$i]
        __zolt_follow $run
    end
end

function __zolt_run
    set -l program $argv[1]
    set -e argv[1]
    if set -q ZOLT_BIN_DIR; and test -x $ZOLT_BIN_DIR/$program
        set program $ZOLT_BIN_DIR/$program
    end
    set -l tmp /tmp
    set -q TMPDIR; and set tmp $TMPDIR
    # A fresh private folder (mode 0700) for the run.
    set -l run (mktemp -d $tmp/zolt-cwd.XXXXXXXX); or return 1
    set -g -a __zolt_waiting $run
    # sh notes its process id, which the program keeps when sh becomes it.
    env ZOLT_CWD_FILE=$run/cwd sh -c 'echo $$ > "$0/pid" && exec "$@"' $run $program $argv
    set -l code $status
    # Stopped: fish goes on here at once; the prompt hook finishes the run
    # once the program has ended.
    __zolt_alive $run; and return $code
    set -l i (contains -i -- $run $__zolt_waiting); and set -e __zolt_waiting[$i]
    __zolt_follow $run; or set code $status
    return $code
end

function zolt
    __zolt_run zolt $argv
end

function zolt98
    __zolt_run zolt98 $argv
end
