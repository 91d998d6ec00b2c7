#!/usr/bin/env bash
# check_stdcall.sh DLL DEF OBJDUMP: each export of a 32-bit DLL listed in DEF
# as "name = name@N" must pop its own N argument bytes: every return of the
# function's code is "ret $N" (the callee-pops rule of __stdcall). A cdecl
# export would return with a plain "ret" and unbalance its caller's stack.
set -euo pipefail
dll=$1
def=$2
objdump=$3
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
"$objdump" -d --no-show-raw-insn "$dll" >"$listing"
checked=0
failed=0
while read -r name _ decorated _; do
  bytes=${decorated##*@}
  # The function's returns, from its label to the next blank line.
  rets=$(awk -v label="<_${decorated}>:" '$2 == label {on = 1; next}
             on && NF == 0 {exit}
             on && $2 == "ret" {print ($3 == "" ? "0" : $3)}' "$listing")
  if [[ -z "$rets" ]]; then
    echo "FAIL $name: no return found in the code of _$decorated"
    failed=$((failed + 1))
    continue
  fi
  want=$(printf '$0x%x' "$bytes")
  [[ "$bytes" == 0 ]] && want=0
  while read -r ret; do
    if [[ "$ret" != "$want" ]]; then
      echo "FAIL $name: returns with 'ret $ret', its $bytes argument bytes need 'ret $want'"
      failed=$((failed + 1))
    fi
  done <<<"$rets"
  checked=$((checked + 1))
done < <(grep -E '^\s+\S+ = \S+@[0-9]+' "$def")
if [[ $checked -eq 0 ]]; then
  echo "FAIL: no name = name@N entries in $def"
  exit 1
fi
echo "$checked exports pop their own arguments"
[[ $failed -eq 0 ]]
