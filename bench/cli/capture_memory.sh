#!/usr/bin/env bash
# Peak memory of `kvscope capture` of 4,194,304 samples on four channels to a
# file of each streamed format, against kvsim, beside the record's codes
# (4 x 4,194,304 x 2 bytes = 32 MiB): the writers stream the file a piece at
# a time and the plot reads an envelope, so the peak stays near the codes.
# Usage: bench/cli/capture_memory.sh [BIN_DIR] (default build-bench/bin)
set -euo pipefail
bin=${1:-build-bench/bin}
work=$(mktemp -d)
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; rm -rf "$work"' EXIT
export KV_DEVICE_DIR=$work/dev
"$bin/kvsim" --port 0 >"$work/kvsim.out" 2>&1 &
sim=$!
for _ in $(seq 100); do grep -q ready "$work/kvsim.out" 2>/dev/null && break; sleep 0.05; done
codes_kib=$((4 * 4194304 * 2 / 1024))
target=1.5
for format in npy csv; do
  /usr/bin/time -v "$bin/kvscope" capture --channels 1,2,3,4 --record 4194304 --format "$format" \
    --out "$work/capture" 2>"$work/time.txt" >/dev/null
  peak_kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  ratio=$(awk -v p="$peak_kib" -v c="$codes_kib" 'BEGIN { printf "%.2f", p / c }')
  verdict=$(awk -v r="$ratio" -v t="$target" 'BEGIN { print (r <= t) ? "within" : "OVER" }')
  echo "capture 4194304 x 4 to $format: peak $((peak_kib / 1024)) MiB, $ratio x the codes' $((codes_kib / 1024)) MiB ($verdict the target of at most $target x)"
done
