#!/usr/bin/env bash
# The tree as a subdirectory of another project: a two-line outer project add_subdirectory()s
# it, configures (so every CMake file of the tree, the suites' included, is read with
# CMAKE_SOURCE_DIR and CMAKE_BINARY_DIR the outer project's), and builds what ships. The
# outputs must land in the tree's own binary directory.
#
#   check_subproject.sh CMAKE SOURCE_ROOT WORK_DIR CC CXX JAVA_HOME
set -euo pipefail
cmake=$1 source=$2 work=$3 cc=$4 cxx=$5 java_home=$6
rm -rf "$work"
mkdir -p "$work/outer"
cat >"$work/outer/CMakeLists.txt" <<OUTER
cmake_minimum_required(VERSION 3.25)
project(qv_outer LANGUAGES C CXX)
add_subdirectory("$source" qv)
OUTER

if ! "$cmake" -S "$work/outer" -B "$work/build" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DJAVA_HOME="$java_home" >"$work/configure.log" 2>&1; then
  cat "$work/configure.log"
  echo "check_subproject: the tree does not configure as a subproject"
  exit 1
fi
if ! "$cmake" --build "$work/build" -j 4 --target qvkovirel_jni qvmx qvfpdd trc3dump qvkovirel_java qvkovirel_jar \
    >"$work/build.log" 2>&1; then
  tail -50 "$work/build.log"
  echo "check_subproject: the tree does not build as a subproject"
  exit 1
fi
problems=0
for f in lib/libqvkovirel_jni.so lib/libqvmx.so lib/libqvfpdd.so bin/trc3dump java/qvkovirel.jar; do
  [[ -f $work/build/qv/$f ]] || { echo "not built in the tree's binary directory: qv/$f"; problems=$((problems + 1)); }
  [[ -e $work/build/$f ]] && { echo "built in the outer project's binary directory: $f"; problems=$((problems + 1)); }
done
((problems == 0)) || exit 1
echo "check_subproject: configured and built as a subdirectory of another project"
