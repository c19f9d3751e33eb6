#!/usr/bin/env bash
# `cmake --install` of a build into a fresh prefix puts what a user runs in its place, and the
# installed module runs from there alone: java loads it from the prefix's lib, it imports the
# prefix's processing library and loads the prefix's reader library (the module carries no
# run path, so LD_LIBRARY_PATH names the prefix, as the README tells users to).
#
#   check_install.sh CMAKE BUILD_DIR WORK_DIR JAVA InstalledModule.java
set -euo pipefail
cmake=$1 build=$2 work=$3 java=$4 check=$5
prefix="$work/prefix"
rm -rf "$work"
mkdir -p "$work"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"

problems=0
fail() { echo "$*"; problems=$((problems + 1)); }
for f in lib/libqvkovirel_jni.so lib/libqvmx.so lib/libqvfpdd.so share/java/qvkovirel.jar bin/trc3dump; do
  [[ -f $prefix/$f ]] || fail "not installed: $f"
done
((problems == 0)) || exit 1

dynamic=$(readelf -d "$prefix/lib/libqvkovirel_jni.so")
grep -q 'Shared library: \[libqvmx.so\]' <<<"$dynamic" || fail "the installed module does not import libqvmx.so"
grep -Eq '\((RPATH|RUNPATH)\)' <<<"$dynamic" && fail "the installed module carries a run path: $(grep -E 'RPATH|RUNPATH' <<<"$dynamic")"
resolved=$(LD_LIBRARY_PATH="$prefix/lib" ldd "$prefix/lib/libqvkovirel_jni.so" | awk '$1 == "libqvmx.so" { print $3 }')
[[ $resolved == "$prefix/lib/libqvmx.so" ]] || fail "libqvmx.so resolves to '$resolved', not the prefix's"
usage=$("$prefix/bin/trc3dump" 2>&1 || true)
grep -q '^usage: trc3dump' <<<"$usage" || fail "the installed trc3dump does not run: $usage"

# An empty registry: tracing off whatever the machine's own settings say.
: >"$work/registry.reg"
if ! out=$(cd "$work" && QV_REGISTRY="$work/registry.reg" LD_LIBRARY_PATH="$prefix/lib" \
    "$java" -Xcheck:jni -cp "$prefix/share/java/qvkovirel.jar" -Djava.library.path="$prefix/lib" \
    "$check" "$prefix/lib" 2>&1); then
  fail "the installed module did not run from the prefix: $out"
else
  echo "$out"
fi

if ((problems)); then
  echo "check_install: $problems problem(s) in $prefix"
  exit 1
fi
echo "check_install: module, jar, kit libraries and trc3dump installed in $prefix and run from there"
