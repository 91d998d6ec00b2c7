#!/usr/bin/env bash
# check_versions.sh VERSION BUILD_DIR KVSCOPE LIBKVSCOPE PYTHON: every place the
# build writes the SDK's version says VERSION: kv_version.h, libkvscope's
# soname and kv_version(), kvscope --version and its man page, the pkg-config
# files, the CMake package's version file (find_package(KVScopeSDK MAJOR)
# takes it, MAJOR+1 does not) and the Python package's __version__.
set -euo pipefail
version=$1 build=$2 kvscope=$3 libkvscope=$4 python=$5
major=${version%%.*}
failed=0
# agree WHERE SAID: one place's version against VERSION.
agree() {
  if [[ "$2" == "$version" ]]; then
    printf '%-34s %s\n' "$1" "$2"
  else
    printf '%-34s %s, not %s\n' "$1" "${2:-nothing}" "$version" >&2
    failed=1
  fi
}

agree "kv_version.h" "$(sed -n 's/^#define KV_VERSION_STRING "\(.*\)"$/\1/p' "$build/include/kv_version.h")"
agree "kvscope --version" "$("$kvscope" --version | sed 's/^kvscope //')"
agree "kvscope --man" "$("$kvscope" --man | sed -n 's/^\.TH [^ ]* [^ ]* "[^"]*" "kvscope \([^"]*\)".*/\1/p')"
for pc in "$build"/sdk/*.pc; do
  agree "$(basename "$pc")" "$(sed -n 's/^Version: //p' "$pc")"
done
soname=$(readelf -d "$libkvscope" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ "$soname" == "libkvscope.so.$major" ]] ||
  { echo "libkvscope's soname is $soname, not libkvscope.so.$major" >&2; failed=1; }
agree "libkvscope file" "$(basename "$(realpath "$libkvscope")" | sed 's/^libkvscope\.so\.//')"

# The CMake package's version file, asked as find_package asks it.
script=$(mktemp --suffix=.cmake)
trap 'rm -f "$script"' EXIT
cat >"$script" <<'CMAKE'
string(REPLACE "." ";" parts "${ASKED}")
list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
set(PACKAGE_FIND_VERSION ${ASKED})
include(${FILE})
message("${PACKAGE_VERSION} ${PACKAGE_VERSION_COMPATIBLE}")
CMAKE
asked() { cmake -DASKED="$1" -DFILE="$build/sdk/KVScopeSDKConfigVersion.cmake" -P "$script" 2>&1; }
agree "find_package(KVScopeSDK $major)" "$(asked "$major" | sed -n 's/ TRUE$//p')"
[[ "$(asked $((major + 1)))" == *" FALSE" ]] ||
  { echo "find_package(KVScopeSDK $((major + 1))) takes $version" >&2; failed=1; }

agree "Python __version__" "$(PYTHONPATH="$build/python" "$python" -c 'import kvscope; print(kvscope.__version__)')"
agree "Python library_version()" \
  "$(PYTHONPATH="$build/python" "$python" -c 'import kvscope; print(kvscope.library_version())')"
exit "$failed"
