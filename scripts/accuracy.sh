#!/usr/bin/env bash
# Accuracy on real fingers: the FVC protocol on every public set in ../shared/realdata/fvc
# (beside the checkout; QV_FVC names another folder), through the natives. Per set: EER,
# FMR100, FMR1000, ZeroFMR, FNMR and FMR at the documented threshold, score quantiles,
# failures to extract, extraction time per image, comparisons per second on one core and
# identification over 100,000 templates on all cores against one thread. A DET curve per set
# goes into the output folder as a PNG. A benchmark, not a test: it judges nothing.
# Installs what is missing, builds the linux preset, runs
# tests/bench/accuracy_java/com/quenvora/kovirel/bench/Accuracy.java. Results: docs/accuracy.md.
#   bash scripts/accuracy.sh [OUTPUT_FOLDER]     (default build/accuracy)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/accuracy}
fvc=${QV_FVC:-../shared/realdata/fvc}
sets=()
for d in "$fvc"/*/; do
  [[ -f $d/set.txt ]] && sets+=("${d%/}")
done
if ((${#sets[@]} == 0)); then
  echo "accuracy: no FVC set (a folder with set.txt) in $fvc: the public sets sit beside the checkout" \
    "(../shared/realdata/fvc), or name their folder with QV_FVC" >&2
  exit 1
fi
# The documented threshold, where the library's documentation states it.
threshold=$(sed -nE 's/.*\*\*Identification threshold: ([0-9]+)\*\*.*/\1/p' docs/kit-qvmx.md | head -1)
if [[ -z $threshold ]]; then
  echo "accuracy: docs/kit-qvmx.md states no \"**Identification threshold: N**\"" >&2
  exit 1
fi
bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build build/linux --target qv_accuracy
b=$(cd build/linux && pwd)
java_home=$(grep -E '^JAVA_HOME:' "$b/CMakeCache.txt" | cut -d= -f2)
java=${java_home:+$java_home/bin/}java
mkdir -p "$out"
echo "=== machine"
echo "cores: $(nproc); CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
# JNA reaches the library's test control, to hold identification to one thread for the ratio.
LD_LIBRARY_PATH="$b/lib" QV_REGISTRY="$b/bench-no-registry.reg" "$java" -Xmx2g \
  -cp "$b/java/classes/qvkovirel-classes.jar:$b/java/qvaccuracy.jar:/usr/share/java/jna.jar" \
  "-Djava.library.path=$b/lib" "-Djna.library.path=$b/lib" \
  com.quenvora.kovirel.bench.Accuracy --threshold "$threshold" --out "$out" "${sets[@]}" | tee "$out/accuracy.txt"
echo "all output in $out/accuracy.txt"
