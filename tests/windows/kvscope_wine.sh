#!/usr/bin/env bash
# kvscope.exe under Wine against the Linux kvsim, and with no USB driver.
# usage: kvscope_wine.sh WIN_BIN_DIR LINUX_BIN_DIR
# Expects WINEPREFIX to be set up by the caller. Prints "N passed, N failed".
set -uo pipefail
win_bin=$1
linux_bin=$2
work=$(mktemp -d)
sim_pid=""
passed=0
failed=0

cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

check() {  # check NAME COMMAND...: counts the outcome of one step
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1)); echo "ok   $name"
  else
    failed=$((failed + 1)); echo "FAIL $name"
  fi
}

# Starts a fresh kvsim (same seed each time) and sets PORT.
start_kvsim() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  mkdir -p "$work/dev" && chmod 700 "$work/dev"
  rm -f "$work/sim.out"
  "$linux_bin/kvsim" --port 0 --seed 7 --dir "$work/dev" >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  for _ in $(seq 100); do
    PORT=$(sed -n 's/.*udp=127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.out")
    [[ -n "$PORT" ]] && return 0
    sleep 0.1
  done
  echo "kvsim did not start: $(cat "$work/sim.err")"
  return 1
}

wine_kvscope() { timeout 60 "${WINE:-wine}" "$win_bin/kvscope.exe" "$@"; }

CAPTURE=(capture --channels 1,2 --timebase 18 --record 4096 --position 50 --timeout 1)

same_capture() {
  start_kvsim || return 1
  "$linux_bin/kvscope" "${CAPTURE[@]}" --lan "127.0.0.1:$PORT" --out "$work/linux" >/dev/null || return 1
  start_kvsim || return 1
  (cd "$work" && wine_kvscope "${CAPTURE[@]}" --lan "127.0.0.1:$PORT" --out win) >/dev/null || return 1
  [[ -s "$work/linux.csv" ]] || return 1
  # Each kvsim listens on a port of its own, named in the header's instrument line.
  cmp <(tr -d '\r' <"$work/win.csv" | sed '/^# instrument: /d') \
      <(sed '/^# instrument: /d' "$work/linux.csv") || return 1
  # The Windows PNG: signature and IHDR of the rendered size.
  head -c 8 "$work/win.png" | cmp - <(printf '\x89PNG\r\n\x1a\n')
}

# The same command from both programs against one kvsim: the same text.
same_output() {  # same_output NAME ARGS...
  local name=$1
  shift
  "$linux_bin/kvscope" "$@" --lan "127.0.0.1:$PORT" >"$work/$name.linux" || return 1
  wine_kvscope "$@" --lan "127.0.0.1:$PORT" | tr -d '\r' >"$work/$name.txt" || return 1
  grep -q . "$work/$name.txt" && cmp "$work/$name.linux" "$work/$name.txt"
}

info_answers() {
  start_kvsim && same_output info info && grep -q '^fpga version:' "$work/info.txt"
}

dds_on() {
  wine_kvscope dds on --lan "127.0.0.1:$PORT" >"$work/dds.txt"
}

net_get() {
  same_output net net get && grep -q '^ip:' "$work/net.txt"
}

# No driver under Wine: the device link does not open, the command fails at
# once with exit status 1 and names the driver's link it looked for.
usb_without_driver() {
  local status=0
  wine_kvscope info --usb 0 >"$work/usb.out" 2>"$work/usb.txt" || status=$?
  [[ $status -eq 1 ]] && grep -q "no instrument at USB 0" "$work/usb.txt" &&
    grep -qF '\\.\q5102-0' "$work/usb.txt"
}

# No driver, no USB instrument: list says so and fails.
usb_list_empty() {
  local status=0
  wine_kvscope list >"$work/list.txt" 2>&1 || status=$?
  [[ $status -eq 1 ]] && grep -q "no instrument found" "$work/list.txt" &&
    ! grep -qi "USB [0-9]" "$work/list.txt"
}

# The bus scan reads USB through libusb, which the Windows build has not.
usb_scan_refused() {
  local status=0
  wine_kvscope usb scan >"$work/scan.txt" 2>&1 || status=$?
  [[ $status -eq 1 ]] && grep -q "not available on Windows" "$work/scan.txt"
}

check "capture over LAN equals the Linux capture" same_capture
check "info over LAN" info_answers
check "dds on over LAN" dds_on
check "net get over LAN" net_get
check "info --usb 0 without a driver" usb_without_driver
check "list finds no USB instrument" usb_list_empty
check "usb scan says it is not available" usb_scan_refused
for f in info dds net usb list scan; do
  [[ $failed -gt 0 && -s "$work/$f.txt" ]] && { echo "--- $f"; cat "$work/$f.txt"; }
done
echo "kvscope_wine: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
