#!/usr/bin/env bash
# check_imports.sh FILE OBJDUMP: the DLL or program imports from Windows' own
# libraries and the SDK's DLLs only, so it needs nothing beside it but the
# SDK (the C++, gcc and thread runtimes are linked in).
set -euo pipefail
file=$1
objdump=$2
ALLOWED="KERNEL32.dll msvcrt.dll WS2_32.dll KVSoftDll.dll KVHardDll.dll KVLANDll.dll kvscope.dll"
imports=$("$objdump" -p "$file" | awk '/DLL Name:/ {print $3}')
status=0
for dll in $imports; do
  if [[ " ${ALLOWED,,} " != *" ${dll,,} "* ]]; then
    echo "FAIL $(basename "$file") imports $dll"
    status=1
  fi
done
[[ -n "$imports" ]] || { echo "FAIL $(basename "$file"): no import table read"; exit 1; }
echo "$(basename "$file") imports:" $imports
exit $status
