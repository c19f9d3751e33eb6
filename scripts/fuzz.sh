#!/usr/bin/env bash
# Runs every libFuzzer target (or those named) for a set time each, side by side:
#   bash scripts/fuzz.sh [seconds] [target...]      (default 60 s; targets: fmd_record, ...)
# Builds the linux-fuzz preset (clang, -fsanitize=fuzzer,address,undefined) in build/linux-fuzz
# (or $QV_FUZZ_BUILD_DIR). New inputs go to <build>/fuzz-work/<target>/, crashes to
# <build>/fuzz-artifacts/<target>/;
# the seed corpora in tests/fuzz/corpus/ are only read. Add a crashing input to its corpus
# as a regression once the fault is mended. Exits non-zero when any target found a fault.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
bash scripts/setup.sh || exit 1
out=${QV_FUZZ_BUILD_DIR:-build/linux-fuzz}
mkdir -p "$out"
cmake --preset linux-fuzz -B "$out" >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; exit 1; }
cmake --build "$out" --target fuzz_all -j "$(nproc)" || exit 1

bin=$out/bin
if (($#)); then
  targets=("$@")
else
  targets=()
  for f in "$bin"/fuzz_*; do targets+=("$(basename "$f" | sed 's/^fuzz_//')"); done
fi

pids=()
for t in "${targets[@]}"; do
  [[ -x "$bin/fuzz_$t" ]] || { echo "no fuzz target $t"; exit 2; }
  work=$out/fuzz-work/$t
  art=$out/fuzz-artifacts/$t
  mkdir -p "$work" "$art"
  echo "=== fuzz_$t: ${seconds} s"
  "$bin/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$art/" \
    "$work" "tests/fuzz/corpus/$t" >"$out/fuzz-$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -E '^stat::number_of_executed_units' "$out/fuzz-$t.log" | awk '{print $2}')
    echo "fuzz_$t: clean, ${runs:-?} runs in ${seconds} s"
  else
    failed=$((failed + 1))
    echo "fuzz_$t: FAULT FOUND (log $out/fuzz-$t.log, input in $out/fuzz-artifacts/$t/)"
    grep -E 'ERROR|invariant broken|SUMMARY' "$out/fuzz-$t.log" | head -5
  fi
done
echo "$(( ${#targets[@]} - failed )) passed, $failed failed"
[[ $failed -eq 0 ]]
