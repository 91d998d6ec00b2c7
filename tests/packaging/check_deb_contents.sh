#!/usr/bin/env bash
# check_deb_contents.sh BUILD_DIR LIBDIR HAVE_VELKOR HAVE_KVSCOPE HAVE_KVVIEW VERSION: builds the
# Debian package with cpack and fails unless it is version VERSION, its contents list holds every
# installed file at its place under /usr, with the library symlink chain;
# its control file names the system libraries the programs need; its
# binaries are stripped, their debugging information in the -dbgsym package;
# and, unpacked into a scratch root, its kvscope runs from there.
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
deb=$(ls "$work"/kvscope-sdk_*.deb)
dpkg-deb -c "$deb" | awk '{ path = $6; if ($7 == "->") path = path " -> " $8; print path }' |
  sed 's#^\./#/#' >"$work/contents"

expected=(
  "/usr/$libdir/libKVHardDll.so.$version"
  "/usr/$libdir/libKVHardDll.so.0 -> libKVHardDll.so.$version"
  "/usr/$libdir/libKVHardDll.so -> libKVHardDll.so.0"
  "/usr/$libdir/libKVLANDll.so.$version"
  "/usr/$libdir/libKVLANDll.so.0 -> libKVLANDll.so.$version"
  "/usr/$libdir/libKVLANDll.so -> libKVLANDll.so.0"
  "/usr/$libdir/libKVSoftDll.so.$version"
  "/usr/$libdir/libKVSoftDll.so.0 -> libKVSoftDll.so.$version"
  "/usr/$libdir/libKVSoftDll.so -> libKVSoftDll.so.0"
  "/usr/include/kvscope/KVHardDll.h"
  "/usr/include/kvscope/KVLANDll.h"
  "/usr/include/kvscope/KVSoftDll.h"
  "/usr/include/kvscope/kv_api.h"
  "/usr/include/kvscope/kv_records.h"
  "/usr/include/kvscope/kv_version.h"
  "/usr/bin/kvsim"
  "/usr/$libdir/cmake/KVScopeSDK/KVScopeSDKConfig.cmake"
  "/usr/$libdir/cmake/KVScopeSDK/KVScopeSDKConfigVersion.cmake"
  "/usr/$libdir/cmake/KVScopeSDK/KVScopeSDKTargets.cmake"
  "/usr/$libdir/pkgconfig/KVHardDll.pc"
  "/usr/$libdir/pkgconfig/KVLANDll.pc"
  "/usr/$libdir/pkgconfig/KVSoftDll.pc"
  "/usr/share/kvscope/instrument-profile.txt"
  "/usr/share/kvscope/time-base-steps.txt"
  "/usr/share/doc/kvscope-sdk/LICENSE"
  "/usr/share/doc/kvscope-sdk/README.md"
  "/usr/share/doc/kvscope-sdk/examples/CMakeLists.txt"
  "/usr/share/doc/kvscope-sdk/examples/capture_usb.c"
)
depends=(libc6 libstdc++6 python3-numpy)
[[ "$have_velkor" == 1 ]] && expected+=("/usr/bin/Velkor") && depends+=(libqt6widgets6)
if [[ "$have_kvscope" == 1 ]]; then
  expected+=("/usr/bin/kvscope" "/usr/share/man/man1/kvscope.1"
             "/usr/share/bash-completion/completions/kvscope")
  depends+=(libusb-1.0-0 libpng16-16)
fi
[[ "$have_kvview" == 1 ]] && expected+=("/usr/bin/kvview")

missing=0
for path in "${expected[@]}"; do
  grep -qxF "$path" "$work/contents" || { echo "missing from $(basename "$deb"): $path"; missing=1; }
done
# Nothing of the build tree leaks in: no tests, static archives or objects.
if grep -E '\.(a|o)$|_tests?$' "$work/contents"; then
  echo "build-only files in the package"
  missing=1
fi
[[ $missing == 0 ]] || { echo "contents:"; cat "$work/contents"; exit 1; }

deb_version=$(dpkg-deb -f "$deb" Version)
[[ "$deb_version" == "$version" ]] || { echo "the package is version $deb_version, not $version"; missing=1; }
# Depends, as dpkg-shlibdeps found them: the package names of the
# comma-separated list, each without its version.
control_depends=$(dpkg-deb -f "$deb" Depends)
sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$control_depends" >"$work/depends"
for package in "${depends[@]}"; do
  grep -qxF "$package" "$work/depends" || { echo "Depends lacks $package: $control_depends"; missing=1; }
done

# Unpacked into a scratch root: no ELF file carries debugging sections, the
# dbgsym package holds them by build ID, and kvscope finds its libraries.
root=$work/root
dpkg-deb -x "$deb" "$root"
while IFS= read -r -d '' file; do
  [[ $(head -c 4 "$file" | od -An -c | tr -d ' ') == '177ELF' ]] || continue
  readelf -S "$file" >"$work/sections"
  if grep -q '\.debug_info' "$work/sections"; then
    echo "not stripped: ${file#"$root"}"
    missing=1
  fi
done < <(find "$root" -type f -print0)
dbgsym=$(ls "$work"/kvscope-sdk-dbgsym_*.ddeb 2>/dev/null || true)
[[ -z "$dbgsym" ]] || dpkg-deb -c "$dbgsym" >"$work/dbgsym-contents"
if [[ -z "$dbgsym" ]] || ! grep -q '/usr/lib/debug/.build-id/.*\.debug$' "$work/dbgsym-contents"; then
  echo "no debugging information package beside $(basename "$deb")"
  missing=1
fi
if [[ "$have_kvscope" == 1 ]] && ! "$root/usr/bin/kvscope" --version >/dev/null; then
  echo "kvscope from the unpacked package does not run"
  missing=1
fi
[[ $missing == 0 ]] || exit 1
echo "$(basename "$deb"): ${#expected[@]} expected paths present; Depends: $control_depends"
