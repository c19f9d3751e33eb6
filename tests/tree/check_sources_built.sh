#!/usr/bin/env bash
# Every source file of the module, the stand-ins and the tools is compiled by this build: the
# CMake files list their sources by name, so a file added but not listed would silently go
# unbuilt.
#
#   check_sources_built.sh SOURCE_ROOT COMPILE_COMMANDS DIR...
set -euo pipefail
root=$(cd "$1" && pwd -P)
commands=$2
shift 2
built=$(sed -nE 's/^ *"file": *"([^"]*)".*/\1/p' "$commands" | LC_ALL=C sort -u)
missing=0
count=0
while IFS= read -r f; do
  count=$((count + 1))
  if ! grep -Fxq "$root/$f" <<<"$built"; then
    echo "not compiled: $f (list it in its directory's CMakeLists.txt)"
    missing=$((missing + 1))
  fi
done < <(cd "$root" && find "$@" -type f \( -name '*.cpp' -o -name '*.c' \) | LC_ALL=C sort)
if ((missing)); then
  echo "check_sources_built: $missing of $count sources not compiled"
  exit 1
fi
echo "check_sources_built: all $count sources of $* compiled"
