#!/usr/bin/env bash
# The program's layers include one way: core -> views -> tree -> dos, all of
# them standing on console and dos, which stand on machine. An include that
# runs the other way, or a program file that includes a standard header the
# real DOS build lacks (it has exactly those of realdos/include/), fails
# here with the line that does it.
set -euo pipefail
cd "${ZOLT_SOURCE_DIR:?}"
status=0
dos_headers=" $(cd realdos/include && echo *) "
[ "$dos_headers" != " * " ] || { echo "realdos/include/ holds no headers" >&2; exit 1; }
# folder: the folders its files may include from (besides itself)
declare -A allowed=(
  [core]="views tree console dos"
  [views]="tree console dos"
  [tree]="dos"
  [console]="dos services"
  [dos]="machine"
)
for folder in core views tree console dos; do
  while IFS= read -r hit; do
    target=${hit#*#include \"}
    target=${target%%/*}
    # The variant's build description sits on the include path as "build.hpp".
    case $target in "$folder" | build.hpp*) continue ;; esac
    if [[ " ${allowed[$folder]} " != *" $target "* ]]; then
      echo "upward or sideways include: $hit" >&2
      status=1
    fi
  done < <(grep -rn '#include "' "$folder" || true)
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
