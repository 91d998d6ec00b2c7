#!/usr/bin/env bash
# check_exports.sh LIBRARY EXPORTS_LIST: fails unless the library defines
# exactly the names of the list in its dynamic symbol table.
set -euo pipefail
library=$1
list=$2
expected=$(grep -v '^\s*#' "$list" | sed '/^\s*$/d' | sort)
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | sort)
if [[ "$expected" != "$actual" ]]; then
  echo "exports of $library differ from $list:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$(echo "$actual" | wc -l) exports match"
