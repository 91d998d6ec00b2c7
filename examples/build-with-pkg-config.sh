#!/usr/bin/env bash
# Builds the examples with pkg-config instead of CMake. Usage:
#   PKG_CONFIG_PATH=<SDK prefix>/lib/pkgconfig examples/build-with-pkg-config.sh OUTDIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: build-with-pkg-config.sh OUTDIR}
mkdir -p "$out"
cc=${CC:-cc}
cflags=$(pkg-config --cflags KVHardDll KVLANDll)
libs=$(pkg-config --libs KVHardDll KVLANDll)
# The libraries are not on the loader's path unless the SDK sits in /usr.
libdir=$(pkg-config --variable=libdir KVHardDll)
datadir=$(pkg-config --variable=datadir KVHardDll)
common=(-std=c99 -pedantic -Wall -Wextra -Werror $cflags "-DKVSCOPE_DATA_DIR=\"$datadir\"")
for example in identify capture_usb capture_lan capture_interpolated scan_roll dds_arbitrary \
               flash_backup; do
  # shellcheck disable=SC2086
  "$cc" "${common[@]}" -o "$out/$example" "$here/$example.c" "$here/example_support.c" \
    "$here/usb_setup.c" $libs "-Wl,-rpath,$libdir" -lm
done
echo "examples built in $out"
