#!/usr/bin/env bash
# Builds the examples with pkg-config instead of CMake. Usage:
#   PKG_CONFIG_PATH=<SDK prefix>/lib/pkgconfig examples/build-with-pkg-config.sh OUTDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: build-with-pkg-config.sh OUTDIR}
mkdir -p "$out"
cc=${CC:-cc}
common=(-std=c99 -pedantic -Wall -Wextra -Werror)
# The libraries are not on the loader's path unless the SDK sits in /usr.
build() {
  local package=$1 example=$2
  # shellcheck disable=SC2046
  "$cc" "${common[@]}" $(pkg-config --cflags "$package") -o "$out/$example" "$here/$example.c" \
    $(pkg-config --libs "$package") "-Wl,-rpath,$(pkg-config --variable=libdir "$package")" -lm
}
for example in identify capture_usb capture_lan scan_roll dds_arbitrary flash_backup; do
  build kvscope "$example"
done
build KVHardDll raw_capture
echo "examples built in $out"
