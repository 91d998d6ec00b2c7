#!/usr/bin/env bash
# Runs every example against a kvsim started on a private device folder and
# a free UDP port; fails when an example fails. Usage:
#   examples/run-against-kvsim.sh KVSIM EXAMPLE_DIR
set -euo pipefail
kvsim=${1:?usage: run-against-kvsim.sh KVSIM EXAMPLE_DIR}
bin=${2:?usage: run-against-kvsim.sh KVSIM EXAMPLE_DIR}
work=$(mktemp -d /tmp/kvexamples-XXXXXX)
export KV_DEVICE_DIR=$work/dev
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$kvsim" --dir "$KV_DEVICE_DIR" --port 0 --ch1 sine:1k:1 >"$work/kvsim.out" 2>"$work/kvsim.err" &
pid=$!
port=""
for _ in $(seq 200); do
  port=$(sed -n 's/.*udp=127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/kvsim.out")
  [[ -n "$port" ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[[ -n "$port" ]] || { echo "kvsim did not get ready"; cat "$work/kvsim.out" "$work/kvsim.err"; exit 1; }

run() {
  echo "== $*"
  "$@"
}
run "$bin/identify"
run "$bin/identify" "lan:127.0.0.1:$port"
run "$bin/capture_usb" usb:0 10240
run "$bin/capture_usb" usb:0 100
run "$bin/capture_lan" 127.0.0.1 "$port" "$work/lan.csv"
[[ -s "$work/lan.csv" ]] || { echo "capture_lan wrote no file"; exit 1; }
run "$bin/scan_roll" usb:0 1000
run "$bin/dds_arbitrary" usb:0 1000
run "$bin/flash_backup" "$work/flash.bin" usb:0
[[ $(stat -c %s "$work/flash.bin") == 524288 ]] || { echo "flash backup has the wrong size"; exit 1; }
[[ -s "$work/flash.bin.cal" ]] || { echo "flash_backup wrote no calibration backup"; exit 1; }
run "$bin/raw_capture" 0 18 10240

# A missing instrument: exit 1 with the status, its text and the address on stderr.
echo "== $bin/capture_usb usb:7 (no such instrument)"
if "$bin/capture_usb" usb:7 >"$work/missing.out" 2>"$work/missing.err"; then
  echo "capture_usb succeeded on a missing instrument"; exit 1
fi
cat "$work/missing.err"
grep -q "status 3" "$work/missing.err" && grep -qi "usb.\?7" "$work/missing.err" ||
  { echo "capture_usb did not name the missing instrument and its status"; exit 1; }
echo "all examples ran against kvsim"
