#!/usr/bin/env bash
# check_deb_contents.sh BUILD_DIR LIBDIR HAVE_VELKOR HAVE_KVSCOPE [HAVE_KVVIEW]: builds the
# Debian package with cpack and fails unless its contents list holds every
# installed file at its place under /usr, with the library symlink chain.
set -euo pipefail
build=$1
libdir=$2
have_velkor=$3
have_kvscope=$4
have_kvview=${5:-0}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/*.deb)
dpkg-deb -c "$deb" | awk '{ path = $6; if ($7 == "->") path = path " -> " $8; print path }' |
  sed 's#^\./#/#' >"$work/contents"

expected=(
  "/usr/$libdir/libKVHardDll.so.0.1.0"
  "/usr/$libdir/libKVHardDll.so.0 -> libKVHardDll.so.0.1.0"
  "/usr/$libdir/libKVHardDll.so -> libKVHardDll.so.0"
  "/usr/$libdir/libKVLANDll.so.0.1.0"
  "/usr/$libdir/libKVLANDll.so.0 -> libKVLANDll.so.0.1.0"
  "/usr/$libdir/libKVLANDll.so -> libKVLANDll.so.0"
  "/usr/$libdir/libKVSoftDll.so.0.1.0"
  "/usr/$libdir/libKVSoftDll.so.0 -> libKVSoftDll.so.0.1.0"
  "/usr/$libdir/libKVSoftDll.so -> libKVSoftDll.so.0"
  "/usr/include/kvscope/KVHardDll.h"
  "/usr/include/kvscope/KVLANDll.h"
  "/usr/include/kvscope/KVSoftDll.h"
  "/usr/include/kvscope/kv_api.h"
  "/usr/include/kvscope/kv_records.h"
  "/usr/bin/kvsim"
  "/usr/$libdir/cmake/KVScopeSDK/KVScopeSDKConfig.cmake"
  "/usr/$libdir/cmake/KVScopeSDK/KVScopeSDKConfigVersion.cmake"
  "/usr/$libdir/cmake/KVScopeSDK/KVScopeSDKTargets.cmake"
  "/usr/$libdir/pkgconfig/KVHardDll.pc"
  "/usr/$libdir/pkgconfig/KVLANDll.pc"
  "/usr/$libdir/pkgconfig/KVSoftDll.pc"
  "/usr/share/kvscope/instrument-profile.txt"
  "/usr/share/kvscope/time-base-steps.txt"
  "/usr/share/doc/kvscope_sdk/LICENSE"
  "/usr/share/doc/kvscope_sdk/README.md"
)
[[ "$have_velkor" == 1 ]] && expected+=("/usr/bin/Velkor")
[[ "$have_kvscope" == 1 ]] && expected+=("/usr/bin/kvscope")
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
echo "$(basename "$deb"): ${#expected[@]} expected paths present"
