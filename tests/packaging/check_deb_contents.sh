#!/usr/bin/env bash
# check_deb_contents.sh BUILD_DIR LIBDIR HAVE_VELKOR HAVE_KVSCOPE HAVE_KVVIEW VERSION: builds the
# Debian packages with cpack and fails unless each is version VERSION; together their contents
# hold every installed file at its place under /usr, with the library symlink chain, each file in
# the package it belongs to (-libs, -dev, -tools, -gui); each control file names the system
# libraries its own programs need, and only -gui needs Qt; the binaries are stripped, their
# debugging information in -dbgsym packages; and, unpacked into a scratch root, kvscope runs.
set -euo pipefail
build=$1
libdir=$2
have_velkor=$3
have_kvscope=$4
have_kvview=$5
version=$6

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
# The contents of package PART (libs, dev, tools, gui), one path a line.
contents() {
  dpkg-deb -c "$work"/kvscope-sdk-"$1"_*.deb |
    awk '{ path = $6; if ($7 == "->") path = path " -> " $8; print path }' | sed 's#^\./#/#'
}
for part in libs dev tools gui; do
  ls "$work"/kvscope-sdk-"$part"_*.deb >/dev/null || { echo "no kvscope-sdk-$part package"; exit 1; }
  contents "$part" | sed "s#^#$part #" >>"$work/contents"
done

expected=(
  "libs /usr/$libdir/libKVHardDll.so.$version"
  "libs /usr/$libdir/libKVHardDll.so.0 -> libKVHardDll.so.$version"
  "dev /usr/$libdir/libKVHardDll.so -> libKVHardDll.so.0"
  "libs /usr/$libdir/libKVLANDll.so.$version"
  "libs /usr/$libdir/libKVLANDll.so.0 -> libKVLANDll.so.$version"
  "dev /usr/$libdir/libKVLANDll.so -> libKVLANDll.so.0"
  "libs /usr/$libdir/libKVSoftDll.so.$version"
  "libs /usr/$libdir/libKVSoftDll.so.0 -> libKVSoftDll.so.$version"
  "dev /usr/$libdir/libKVSoftDll.so -> libKVSoftDll.so.0"
  "dev /usr/include/kvscope/KVHardDll.h"
  "dev /usr/include/kvscope/KVLANDll.h"
  "dev /usr/include/kvscope/KVSoftDll.h"
  "dev /usr/include/kvscope/kv_api.h"
  "dev /usr/include/kvscope/kv_records.h"
  "dev /usr/include/kvscope/kv_version.h"
  "tools /usr/bin/kvsim"
  "dev /usr/$libdir/cmake/KVScopeSDK/KVScopeSDKConfig.cmake"
  "dev /usr/$libdir/cmake/KVScopeSDK/KVScopeSDKConfigVersion.cmake"
  "dev /usr/$libdir/cmake/KVScopeSDK/KVScopeSDKTargets.cmake"
  "dev /usr/$libdir/pkgconfig/KVHardDll.pc"
  "dev /usr/$libdir/pkgconfig/KVLANDll.pc"
  "dev /usr/$libdir/pkgconfig/KVSoftDll.pc"
  "libs /usr/share/kvscope/instrument-profile.txt"
  "libs /usr/share/kvscope/time-base-steps.txt"
  "libs /usr/share/doc/kvscope-sdk/LICENSE"
  "libs /usr/share/doc/kvscope-sdk/README.md"
  "dev /usr/share/doc/kvscope-sdk/examples/CMakeLists.txt"
  "dev /usr/share/doc/kvscope-sdk/examples/capture_usb.c"
)
# What each package's Depends must name, and what the headless ones must not.
declare -A depends=([libs]="libc6 libstdc++6" [tools]="libc6 libstdc++6 python3-numpy kvscope-sdk-libs"
                    [dev]="kvscope-sdk-libs" [gui]="kvscope-sdk-libs")
[[ "$have_velkor" == 1 ]] && expected+=("gui /usr/bin/Velkor") && depends[gui]+=" libqt6widgets6"
if [[ "$have_kvscope" == 1 ]]; then
  expected+=("tools /usr/bin/kvscope" "tools /usr/share/man/man1/kvscope.1"
             "tools /usr/share/bash-completion/completions/kvscope")
  depends[tools]+=" libusb-1.0-0 libpng16-16"
fi
[[ "$have_kvview" == 1 ]] && expected+=("gui /usr/bin/kvview")

missing=0
for path in "${expected[@]}"; do
  grep -qxF "$path" "$work/contents" || { echo "missing from kvscope-sdk-${path%% *}: ${path#* }"; missing=1; }
done
# Nothing of the build tree leaks in: no tests, static archives or objects.
if grep -E '\.(a|o)$|_tests?$' "$work/contents"; then
  echo "build-only files in the packages"
  missing=1
fi
[[ $missing == 0 ]] || { echo "contents:"; cat "$work/contents"; exit 1; }

summary=""
for part in libs dev tools gui; do
  deb=$(ls "$work"/kvscope-sdk-"$part"_*.deb)
  deb_version=$(dpkg-deb -f "$deb" Version)
  [[ "$deb_version" == "$version" ]] || { echo "$(basename "$deb") is version $deb_version, not $version"; missing=1; }
  # Depends, as dpkg-shlibdeps found them and as named: the package names
  # of the comma-separated list, each without its version.
  control_depends=$(dpkg-deb -f "$deb" Depends)
  sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$control_depends" >"$work/depends"
  for package in ${depends[$part]}; do
    grep -qxF "$package" "$work/depends" || { echo "kvscope-sdk-$part Depends lacks $package: $control_depends"; missing=1; }
  done
  if [[ "$part" != gui ]] && grep -q '^libqt6' "$work/depends"; then
    echo "kvscope-sdk-$part pulls Qt, which only -gui may: $control_depends"
    missing=1
  fi
  summary+="kvscope-sdk-$part Depends: $control_depends; "
done

# Unpacked into a scratch root: no ELF file carries debugging sections, the
# dbgsym packages hold them by build ID, and kvscope finds its libraries.
root=$work/root
for deb in "$work"/kvscope-sdk-*.deb; do dpkg-deb -x "$deb" "$root"; done
while IFS= read -r -d '' file; do
  [[ $(head -c 4 "$file" | od -An -c | tr -d ' ') == '177ELF' ]] || continue
  readelf -S "$file" >"$work/sections"
  if grep -q '\.debug_info' "$work/sections"; then
    echo "not stripped: ${file#"$root"}"
    missing=1
  fi
done < <(find "$root" -type f -print0)
for dbgsym in "$work"/kvscope-sdk-*-dbgsym_*.ddeb; do
  [[ -e "$dbgsym" ]] && dpkg-deb -c "$dbgsym" >>"$work/dbgsym-contents"
done
if ! grep -q '/usr/lib/debug/.build-id/.*\.debug$' "$work/dbgsym-contents" 2>/dev/null; then
  echo "no debugging information packages beside the packages"
  missing=1
fi
if [[ "$have_kvscope" == 1 ]] && ! "$root/usr/bin/kvscope" --version >/dev/null; then
  echo "kvscope from the unpacked packages does not run"
  missing=1
fi
[[ $missing == 0 ]] || exit 1
echo "${#expected[@]} expected paths present in their packages; $summary"
