#!/usr/bin/env bash
# Every test suite of both forms: install what is missing, then build and test the Linux
# form, the Linux form under ASan + UBSan, the tracing stress under TSan, and the Windows
# form under Wine. Prints one closing line "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
jobs=$(nproc)
failed=0
passed=0
summary=()

run_preset() {
  local preset=$1
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >"build/$preset.configure.log" 2>&1; then
    cat "build/$preset.configure.log"; failed=$((failed + 1)); summary+=("$preset: configure failed"); return
  fi
  if ! cmake --build "build/$preset" -j "$jobs"; then
    failed=$((failed + 1)); summary+=("$preset: build failed"); return
  fi
  echo "=== $preset: test"
  local log="build/$preset/ctest.log"
  ctest --test-dir "build/$preset" -j "$jobs" --output-on-failure --timeout 600 "${@:2}" 2>&1 | tee "$log"
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -1)
  local total bad
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*tests passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
  if [[ -z "$line" ]]; then failed=$((failed + 1)); summary+=("$preset: no test summary"); return; fi
  passed=$((passed + total - bad)); failed=$((failed + bad))
  summary+=("$preset: $((total - bad)) passed, $bad failed")
}

mkdir -p build
run_preset linux
run_preset linux-asan
run_preset linux-tsan -L tsan
run_preset windows

echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
