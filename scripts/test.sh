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
# Under Wine a test whose program did not get going (one case in the many runs of a day:
# failed in 10 ms with no output at all, then passed in every rerun) is run a second time; the
# summary names each test that needed it, so a case that fails now and then stays in view.
run_preset windows --repeat until-pass:2
retried=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*' build/windows/ctest.log 2>/dev/null | sed -E 's/.*Test +#[0-9]+: ([^ ]+).*/\1/' | sort -u)
if [[ -n "$retried" ]]; then
  summary+=("windows: run again after a first failure: $(tr '\n' ' ' <<<"$retried")")
fi

echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
