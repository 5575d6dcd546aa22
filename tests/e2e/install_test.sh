#!/usr/bin/env bash
# The install rules into a temporary prefix: the installed programs run, the
# manual page renders under both names, and the shell function that
# `--init` prints, sourced by bash, zsh and fish, runs the installed program
# and changes the shell's directory after RETURN. The Debian package made
# from the same rules holds the same files, its programs need no shared
# library, and it keeps Debian's rules (lintian finds no error or warning).
source "$(dirname "$0")/lib.sh"

prefix="$E2E_WORK/prefix with blank"
cmake --install "$ZOLT_BUILD_DIR" --prefix "$prefix" >/dev/null
for f in bin/zolt bin/zolt98 share/zolt/zolt.sh share/zolt/zolt.fish share/man/man1/zolt.1.gz \
         share/man/man1/zolt98.1.gz share/doc/zolt/copyright share/doc/zolt/changelog.gz; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
expect_eq "$("$prefix/bin/zolt" --version | cut -d' ' -f1)" zolt "installed zolt runs"
expect_eq "$("$prefix/bin/zolt98" --version | cut -d' ' -f1)" zolt98 "installed zolt98 runs"

# The manual page: both names, and the sections it promises.
page=$(MANWIDTH=80 man -l "$prefix/share/man/man1/zolt.1.gz" 2>&1)
for section in NAME SYNOPSIS OPTIONS KEYS ENVIRONMENT "NAMES AND LIMITS" "EXIT STATUS" SIGNALS; do
  grep -q "^$section" <<<"$page" || fail "manual page section $section"
done
grep -q "ZOLT_LANG" <<<"$page" || fail "the manual names ZOLT_LANG"
MANWIDTH=80 man -M "$prefix/share/man" zolt98 2>/dev/null | grep -q "^NAME" || fail "man zolt98"
! grep -qi "warning" <<<"$page" || fail "the manual page renders without warnings: $page"

# The function of --init in each shell, the programs off PATH: RETURN on
# the first directory moves the shell there.
c="$E2E_WORK/c"
mkdir -p "$c/ALPHA"
for shell in bash zsh fish; do
  case $shell in
    bash) start="bash --norc --noprofile" init="eval \"\$('$prefix/bin/zolt' --init bash)\"" ;;
    zsh) start="zsh -f" init="eval \"\$('$prefix/bin/zolt' --init zsh)\"" ;;
    fish) start="fish --no-config" init="'$prefix/bin/zolt' --init fish | source" ;;
  esac
  rm -f "$E2E_WORK/pwd"
  e2e_start 80 25 env -u ZOLT_BIN_DIR PATH=/usr/bin:/bin HOME="$E2E_WORK" ZOLT_DRIVES="C=$c" $start
  e2e_poll 10 "the $shell prompt" e2e_shows_text
  e2e_keys -l "cd $c; $init"
  e2e_keys Enter
  # The directory file is renamed into place whole.
  e2e_keys -l "zolt; pwd > $E2E_WORK/pwd.tmp; mv $E2E_WORK/pwd.tmp $E2E_WORK/pwd"
  e2e_keys Enter
  e2e_wait_for "└──ALPHA"
  e2e_keys Down
  e2e_wait_for "path=C:\\ALPHA"
  e2e_keys Enter
  e2e_wait_file "$E2E_WORK/pwd"
  expect_eq "$(cat "$E2E_WORK/pwd")" "$c/ALPHA" "$shell: the directory after RETURN"
done

# The Debian package, by Debian's rules: programs stripped, the manual page
# and the changelog compressed, a copyright file, and nothing lintian
# counts as an error or a warning.
log=$(cd "$ZOLT_BUILD_DIR" && cpack -G DEB -B "$E2E_WORK/package" 2>&1) || fail "cpack -G DEB: $log"
deb=$(ls "$E2E_WORK"/package/zolt_*.deb)
files=$(dpkg-deb -c "$deb")
for f in usr/bin/zolt usr/bin/zolt98 usr/share/man/man1/zolt.1.gz usr/share/man/man1/zolt98.1.gz \
         usr/share/zolt/zolt.sh usr/share/zolt/zolt.fish usr/share/doc/zolt/copyright \
         usr/share/doc/zolt/changelog.gz; do
  grep -q "\./$f\b" <<<"$files" || fail "the package lacks $f"
done
unpacked="$E2E_WORK/unpacked"
dpkg-deb -x "$deb" "$unpacked"
# The programs are linked whole: they need no shared library, so the
# package depends on none.
depends=$(dpkg-deb -f "$deb" Depends)
for program in zolt zolt98; do
  ! readelf -S "$unpacked/usr/bin/$program" | grep -q '\.debug_\|\.symtab' || fail "the package's $program is not stripped"
  ! readelf -d "$unpacked/usr/bin/$program" | grep -q NEEDED || fail "the package's $program needs shared libraries"
  "$unpacked/usr/bin/$program" --help | grep -q "^Usage: $program" || fail "the package's $program does not run"
done
[ -z "$depends" ] || fail "the package depends on libraries its programs do not load: [$depends]"
gzip -t "$unpacked/usr/share/man/man1/zolt.1.gz" || fail "the package's manual page is not gzip"
expect_eq "$(zcat "$unpacked/usr/share/doc/zolt/changelog.gz" | head -1 | cut -d' ' -f1-2)" \
  "zolt ($(dpkg-deb -f "$deb" Version))" "the changelog's version"
report=$(lintian --fail-on warning "$deb" 2>&1) || fail "lintian: $report"
echo "install ok"
