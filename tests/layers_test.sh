#!/usr/bin/env bash
# The includes run one way, down the layers of docs/architecture.md:
#
#   program     core -> views -> tree -> dos, and console, all of them above
#   services    the BIOS, DOS and far-memory services both machines implement
#   machines    the emulated machine (machine/) and the real-DOS runtime
#               (realdos/), side by side: each implements services/ and
#               neither includes the other
#
# Inside machine/ the families and the runner stand on the DOS kernel, the
# host start-up and the terminal, which stand on the host port. An include
# that runs up or sideways, or a program file that includes a standard
# header the real DOS build lacks (it has exactly those of
# realdos/include/), fails here with the line that does it.
set -euo pipefail
cd "${ZOLT_SOURCE_DIR:?}"
status=0
dos_headers=" $(cd realdos/include && echo *) "
[ "$dos_headers" != " * " ] || { echo "realdos/include/ holds no headers" >&2; exit 1; }

# The unit a folder belongs to: the program's folders and services/ and
# realdos/ whole, machine/ by its subfolders (its own files are "machine").
unit_of() {
  case $1 in
    console/* | services/* | realdos/*) echo "${1%%/*}" ;;
    machine/*/*) local rest=${1#machine/}; echo "machine/${rest%%/*}" ;;
    *) echo "$1" ;;
  esac
}

# unit: the units its files may include from (besides itself)
declare -A allowed=(
  [core]="views tree console dos"
  [views]="tree console dos"
  [tree]="dos"
  [console]="dos services"
  [dos]="services"
  [services]=""
  [realdos]="services"
  [machine/cpu]="machine/ibm machine/pc98 machine/host machine/msdos machine/terminal machine machine/platform services"
  [machine/ibm]="machine/msdos machine/terminal machine machine/platform services"
  [machine/pc98]="machine/msdos machine/terminal machine machine/platform services"
  [machine/host]="machine/msdos machine/terminal machine/platform services"
  [machine/msdos]="machine/terminal machine machine/platform services"
  [machine]="machine/terminal services"
  [machine/terminal]="machine/platform"
  [machine/platform]=""
)
# The entry of an executable (machine/*/*_main.cpp) puts a whole machine
# together: it may include any part of machine/.
machine_units="machine/cpu machine/ibm machine/pc98 machine/host machine/msdos machine/terminal machine machine/platform services"

while IFS= read -r file; do
  from=$(unit_of "$(dirname "$file")")
  [ -n "${allowed[$from]+set}" ] || { echo "a folder the layers do not know: $file" >&2; status=1; continue; }
  may=" ${allowed[$from]} "
  case $file in machine/*_main.cpp) may=" $machine_units " ;; esac
  while IFS= read -r hit; do
    target=${hit#*#include \"}
    target=${target%%\"*}
    # The variant's build description sits on the include path as "build.hpp".
    case $target in */*) ;; *) continue ;; esac
    to=$(unit_of "$(dirname "$target")")
    [ "$to" = "$from" ] && continue
    if [[ $may != *" $to "* ]]; then
      echo "upward or sideways include: $file:$hit" >&2
      status=1
    fi
  done < <(grep -n '#include "' "$file" || true)
done < <(git ls-files -co --exclude-standard core views tree console dos services realdos machine |
         grep -E '\.(cpp|hpp|in)$' | grep -v '/include/')

# The program's folders and the services build for real DOS too: only the
# headers its runtime offers.
for folder in core views tree console dos services; do
  while IFS= read -r hit; do
    header=${hit#*#include <}
    header=${header%%>*}
    if [[ "$dos_headers" != *" $header "* ]]; then
      echo "a header the DOS build lacks: $hit" >&2
      status=1
    fi
  done < <(grep -rn '#include <' "$folder" || true)
done
[ "$status" = 0 ] && echo "layers ok"
exit "$status"
