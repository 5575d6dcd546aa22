# Shell functions for fish: `zolt` and `zolt98` run the program and, when it
# ended with RETURN on a directory, change this shell to it.
#
#   source /path/to/zolt/shell/zolt.fish     (in ~/.config/fish/config.fish)
#
# The programs are looked up in ZOLT_BIN_DIR when it is set, else in the
# build/ folder beside this file when it holds them, else on PATH.

if not set -q ZOLT_BIN_DIR
    set -l here (dirname (status --current-filename))
    if test -x $here/../build/zolt
        set -g ZOLT_BIN_DIR (realpath $here/../build)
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
    # A fresh private file that the program fills with the new directory;
    # it stays empty when nothing changed (ESC).
    set -l file (mktemp $tmp/zolt-cwd.XXXXXXXX); or return 1
    env ZOLT_CWD_FILE=$file $program $argv
    set -l code $status
    if test -s $file
        # Read the whole file as one string, newlines included.
        set -l dir (string collect --no-trim-newlines < $file)
        builtin cd -- $dir; or set code $status
    end
    command rm -f -- $file
    return $code
end

function zolt
    __zolt_run zolt $argv
end

function zolt98
    __zolt_run zolt98 $argv
end
