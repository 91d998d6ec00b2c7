#!/usr/bin/env bash
# check_beside.sh LIBRARY DEPENDENCY SONAME: fails unless LIBRARY needs
# DEPENDENCY by SONAME and the loader resolves it beside LIBRARY, both where
# they were built and after both are copied to another directory.
set -euo pipefail
library=$1
dependency=$2
soname=$3

resolves_beside() {
  local lib=$1
  local dir
  dir=$(cd "$(dirname "$lib")" && pwd)
  local found
  found=$(env -u LD_LIBRARY_PATH ldd "$lib" | awk -v name="$soname" '$1 == name {print $3}')
  if [[ "$found" != "$dir/$soname" ]]; then
    echo "$lib: $soname resolves to '${found:-nothing}', not $dir/$soname"
    return 1
  fi
}

readelf -d "$library" | grep -q "NEEDED.*\[$soname\]" || { echo "$library does not need $soname"; exit 1; }
resolves_beside "$library"

elsewhere=$(mktemp -d)
trap 'rm -rf "$elsewhere"' EXIT
cp "$library" "$elsewhere/"
cp "$dependency" "$elsewhere/$soname"
resolves_beside "$elsewhere/$(basename "$library")"
echo "$soname found beside $(basename "$library") in both places"
