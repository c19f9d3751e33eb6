#!/bin/sh
# Runs a Windows program of the cross build under Wine, in the build tree's own prefix.
#
#   wine-run.sh PROGRAM [ARG...]   run it (the exit code keeps its low 8 bits)
#   wine-run.sh --warm-up          create the prefix if needed and keep wineserver running
#   wine-run.sh --stop             stop that wineserver
#
# The prefix is $QV_WINEPREFIX, or else "wineprefix" in the nearest directory above the
# current one that holds a CMakeCache.txt (ctest runs every test inside the build tree).
# QV_WINEDEBUG replaces the default WINEDEBUG=-all: WINEDEBUG=err+module, for instance,
# tells why a program exits with 53 (a DLL it imports is missing).
set -u

if [ -z "${QV_WINEPREFIX:-}" ]; then
  dir=$(pwd -P)
  while [ "$dir" != "/" ] && [ ! -f "$dir/CMakeCache.txt" ]; do
    dir=$(dirname "$dir")
  done
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    echo "wine-run.sh: not inside a build tree; set QV_WINEPREFIX" >&2
    exit 125
  fi
  QV_WINEPREFIX="$dir/wineprefix"
fi

export WINEPREFIX="$QV_WINEPREFIX"
export WINEARCH=win64
export WINEDEBUG="${QV_WINEDEBUG:--all}"
# No Mono or Gecko installers, and no debugger window when a program crashes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY

case "${1:-}" in
  --warm-up)
    # A persistent server (exit 2: one runs already), then one program, which makes the
    # prefix if no program has yet. The server and the services the first program starts
    # outlive this script, so they must not hold its output open (ctest would wait).
    mkdir -p "$WINEPREFIX" || exit 1
    wineserver -p </dev/null >/dev/null 2>&1
    rc=$?
    if [ $rc -eq 2 ]; then
      # A server runs already: the one the listing of the test cases started, which ends 3 s
      # after its last program (wait for it, then start ours), or a persistent one left by a
      # run that did not reach wine.stop (the wait times out; it serves as well).
      if timeout 6 wineserver -w; then
        wineserver -p </dev/null >/dev/null 2>&1
        rc=$?
      else
        rc=0
      fi
    fi
    [ $rc -eq 0 ] || [ $rc -eq 2 ] || exit $rc
    wine cmd /c exit </dev/null >"$WINEPREFIX.warm-up.log" 2>&1
    rc=$?
    [ $rc -eq 0 ] || cat "$WINEPREFIX.warm-up.log"
    exit $rc ;;
  --stop)
    wineserver -k
    exit 0 ;;
  "")
    echo "usage: wine-run.sh PROGRAM [ARG...] | --warm-up | --stop" >&2
    exit 125 ;;
esac
exec wine "$@"
