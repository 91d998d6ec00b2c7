#!/usr/bin/env bash
# check_exports.sh LIBRARY EXPORTS_LIST [OBJDUMP]: fails unless the library
# exports exactly the names of the list: the dynamic symbol table of a shared
# object, or the export table of a Windows DLL (read with OBJDUMP -p, where
# every exported address must also carry one of the names: no ordinal-only
# or decorated extras).
set -euo pipefail
library=$1
list=$2
objdump=${3:-objdump}
expected=$(grep -v '^\s*#' "$list" | sed '/^\s*$/d' | sort)
if [[ "$library" == *.dll ]]; then
  table=$("$objdump" -p "$library")
  actual=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
                on && NF == 0 {on = 0}
                on {print $NF}' <<<"$table" | sort)
  addresses=$(awk '/^Export Address Table -- Ordinal Base/ {on = 1; next}
                   on && NF == 0 {on = 0}
                   on {n++} END {print n + 0}' <<<"$table")
  names=$(grep -c . <<<"$actual" || true)
  if [[ "$addresses" != "$names" ]]; then
    echo "$library exports $addresses addresses but $names names"
    exit 1
  fi
else
  actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | sort)
fi
if [[ "$expected" != "$actual" ]]; then
  echo "exports of $library differ from $list:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$(echo "$actual" | wc -l) exports match"
