#!/usr/bin/env bash
# The include structure of the tree:
#   1. no file under kit/ includes a file under src/ (the stand-ins build against include/kit
#      only, as the kit's own libraries would), and no kit library includes another's files:
#      what two of them share is include/kit (the interfaces and their codes) or kit/common;
#      kit/common includes no library's files;
#   2. no include cycle: no file includes itself, and no two files (or longer rings) include
#      each other, directly or through others;
#   3. no compile command of a file under kit/ has src/ on its include path, and no target of
#      kit/ hands src/ to its users (KIT_INCLUDES: their interface include directories, one a
#      line, written by CMake);
#   4. no target of the module's layers hands its users all of src/ (SRC_INCLUDES, the same
#      list of src/'s targets): each hands out its own layer's folder, so a file that includes
#      a layer its target does not link fails to compile.
#
#   check_includes.sh SOURCE_ROOT COMPILE_COMMANDS KIT_INCLUDES SRC_INCLUDES
#
# An include "x" resolves to the including file's own directory first, then to the file of the
# tree whose path ends in /x, the one nearest the includer when several do (kit_control.h,
# for instance, is both the stand-ins' and the JNI harness's). Includes that resolve to no
# file of the tree (system headers, generated JNI headers) are not followed.
set -euo pipefail
root=$(cd "$1" && pwd -P)
commands=$2
kit_includes=$3
src_includes=$4
cd "$root"

# Every C and C++ file of the tree, build trees and fuzz corpora aside.
files=$(find include src kit tests tools examples cmake -type f \
  \( -name '*.h' -o -name '*.hpp' -o -name '*.inc' -o -name '*.c' -o -name '*.cpp' \) \
  -not -path 'tests/fuzz/corpus/*' | LC_ALL=C sort)

edges=$(awk '
  function dirname(p) { return p ~ /\// ? substr(p, 1, match(p, /\/[^\/]*$/) - 1) : "" }
  function normal(p,    n, parts, out, i, k) {
    n = split(p, parts, "/"); k = 0
    for (i = 1; i <= n; i++) {
      if (parts[i] == "." || parts[i] == "") continue
      if (parts[i] == "..") { if (k > 0) k--; continue }
      out[++k] = parts[i]
    }
    p = ""
    for (i = 1; i <= k; i++) p = p (i > 1 ? "/" : "") out[i]
    return p
  }
  function shared(a, b,    na, nb, pa, pb, i) {
    na = split(a, pa, "/"); nb = split(b, pb, "/")
    for (i = 1; i <= na && i <= nb && pa[i] == pb[i]; i++) {}
    return i - 1
  }
  function resolve(from, inc,    d, c, f, best, score, s) {
    d = dirname(from)
    c = normal((d != "" ? d "/" : "") inc)
    if (c in tree) return c
    best = ""; score = -1
    for (f in tree) {
      if (f == inc || substr(f, length(f) - length(inc)) == "/" inc) {
        s = shared(from, f)
        if (s > score || (s == score && f < best)) { best = f; score = s }
      }
    }
    return best
  }
  NR == FNR { tree[$0] = 1; order[++count] = $0; next }
  END {
    for (i = 1; i <= count; i++) {
      from = order[i]
      while ((getline line < from) > 0) {
        if (line !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
        inc = line; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc)
        to = resolve(from, inc)
        if (to != "") print from, to
      }
      close(from)
    }
  }' <(printf '%s\n' "$files") /dev/null)

problems=0
fail() { echo "$*"; problems=$((problems + 1)); }

# 1. kit/ never includes src/.
while read -r from to; do
  [[ $from == kit/* && $to == src/* ]] && fail "kit includes src: $from includes $to"
done <<<"$edges"

# 1b. Each kit library keeps to itself, include/kit and kit/common.
while read -r from to; do
  [[ $from == kit/* && $to == kit/* ]] || continue
  lib_from=${from#kit/}; lib_from=${lib_from%%/*}
  lib_to=${to#kit/}; lib_to=${lib_to%%/*}
  [[ $lib_to == common || $lib_to == "$lib_from" ]] || fail "kit library includes another's: $from includes $to"
done <<<"$edges"

# 2. No cycles: a file that includes itself, then any ring (tsort names one per loop).
while read -r from to; do
  [[ -n $from && $from == "$to" ]] && fail "include cycle: $from includes itself"
done <<<"$edges"
if ! loops=$(tsort <<<"$edges" 2>&1 >/dev/null); then
  fail "include cycle among: $(grep -v 'input contains a loop' <<<"$loops" | sed 's/^tsort: //' | tr '\n' ' ')"
fi

# 3. No src/ on a kit include path.
src_dir="$root/src"
if [[ -f $commands ]]; then
  # One compile command per line in CMake's compile_commands.json: "command" precedes "file".
  while IFS= read -r line; do
    file=$(sed -E 's/.*"file": *"([^"]*)".*/\1/' <<<"$line")
    [[ $file == "$root"/kit/* ]] || continue
    if grep -Eq -- "(-I|-isystem *)$src_dir( |\"|$)" <<<"$line"; then
      fail "src/ on the include path of ${file#"$root"/}"
    fi
  done < <(tr -d '\n' <"$commands" | sed 's/},/}\n/g'; echo)
else
  fail "no compile commands at $commands"
fi
while IFS= read -r line; do
  target=${line%%:*}
  dirs=${line#*:}
  IFS=';' read -ra list <<<"$dirs"
  for d in "${list[@]}"; do
    [[ $d == "$src_dir" || $d == "$src_dir"/* ]] && fail "target $target gives its users $d"
  done
done <"$kit_includes"

# 4. No layer hands out src/ whole.
layer_targets=0
while IFS= read -r line; do
  target=${line%%:*}
  dirs=${line#*:}
  layer_targets=$((layer_targets + 1))
  IFS=';' read -ra list <<<"$dirs"
  for d in "${list[@]}"; do
    [[ ${d%/} == "$src_dir" ]] && fail "target $target gives its users all of src/ ($d)"
  done
done <"$src_includes"
((layer_targets > 0)) || fail "no targets of src/ listed in $src_includes"

n=$(grep -c . <<<"$edges" || true)
if ((problems)); then
  echo "check_includes: $problems problem(s) in $n includes"
  exit 1
fi
echo "check_includes: $n includes between files of the tree; kit/ includes nothing of src/, no kit library another's, no cycles, no src/ on a kit include path, no layer hands out all of src/"
