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
run "$bin/capture_usb" 0 18 10240
run "$bin/capture_lan" 127.0.0.1 "$port" 18 4096
run "$bin/capture_interpolated" 0 2
run "$bin/scan_roll" 0 400
run "$bin/dds_arbitrary" 0 1000
run "$bin/flash_backup" "$work/flash.bin" 0
[[ $(stat -c %s "$work/flash.bin") == 524288 ]] || { echo "flash backup has the wrong size"; exit 1; }
echo "all examples ran against kvsim"
