#!/usr/bin/env bash
# Every ctest name of a build is readable and the same from run to run: no printed parameter
# value (a struct prints as its bytes, pointers included, which change with each run) and no
# parameterised case known only by its index (each INSTANTIATE_TEST_SUITE_P names its cases).
#
#   check_test_names.sh CTEST BUILD_DIR
set -euo pipefail
ctest=$1 build=$2
names=$("$ctest" --test-dir "$build" -N | sed -nE 's/^ *Test +#[0-9]+: //p')
[[ -n $names ]] || { echo "check_test_names: no tests listed in $build"; exit 1; }
bad=$(grep -E 'GetParam\(\)|TypeParam|-byte object|/[0-9]+$' <<<"$names" || true)
if [[ -n $bad ]]; then
  echo "$bad"
  echo "check_test_names: $(grep -c . <<<"$bad") test name(s) carry a parameter's printed value or only its index"
  exit 1
fi
echo "check_test_names: every test name of $build is readable and stable"
