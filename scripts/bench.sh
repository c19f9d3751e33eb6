#!/usr/bin/env bash
# The benchmarks: the module's natives against a bare JNI call and against JNA, the trace
# scope's costs, the reader call gate's, identification against its pin-and-release floor and
# on every core against one thread, WSQ
# against the JVM's PNG decoder and its peak heap, a million mixed calls for memory,
# trc3dump's summary against decoding alone, and a capture over libfprint through the module
# against the same capture made with libfprint directly. Every figure is a ratio measured side
# by side in one run. Installs what is missing, builds build/bench (release with asserts), runs
# everything, ends with the goals.
#   bash scripts/bench.sh          full runs (a few minutes)
#   bash scripts/bench.sh quick    fewer rounds and a smaller gallery (a first look)
# Results and the machine they ran on: docs/performance.md.
set -uo pipefail
cd "$(dirname "$0")/.."
mode=${1:-full}
bash scripts/setup.sh || exit 1
dir=build/bench
mkdir -p build
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >build/bench.configure.log 2>&1 ||
  { cat build/bench.configure.log; exit 1; }
cmake --build "$dir" --target qvbench_natives qv_trace_bench qv_reader_gate_bench qv_bench_identify qv_tracetool_bench \
  qv_wsq_memory qv_fprint_capture_bench -j "$(nproc)" || exit 1

b=$(cd "$dir" && pwd)
java_home=$(grep -E '^JAVA_HOME:' "$dir/CMakeCache.txt" | cut -d= -f2)
java=${java_home:+$java_home/bin/}java
jna=/usr/share/java/jna.jar
export QV_REGISTRY="$b/bench-no-registry.reg"  # no tracing key: tracing off
java_env=(env "LD_LIBRARY_PATH=$b/lib/bench:$b/lib")
java_args=(-Xms1g -Xmx1g -XX:+AlwaysPreTouch -cp "$b/java/classes/qvkovirel-classes.jar:$b/java/qvbench.jar:$jna"
  "-Djava.library.path=$b/lib" "-Djna.library.path=$b/lib/bench:$b/lib")
if [[ $mode == quick ]]; then
  rounds=5 gallery=2000 min_time=0.1 repetitions=3 big_gallery=20000 thread_repetitions=1
else
  rounds=15 gallery=10000 min_time=0.3 repetitions=9 big_gallery=100000 thread_repetitions=3
fi
log=$dir/bench-results.txt
: >"$log"

echo "=== machine"
{
  echo "cores: $(nproc); CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
  echo "kernel: $(uname -sr); JDK: $("$java" -version 2>&1 | head -2 | tail -1)"
} | tee -a "$log"

echo "=== trace scope (Google Benchmark)"
"$b/bin/qv_trace_bench" --benchmark_color=false --benchmark_min_time="$min_time" \
  --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true 2>&1 | tee -a "$log" | grep -E '^(ratio|counts)'

echo "=== reader call gate (Google Benchmark)"
"$b/bin/qv_reader_gate_bench" --benchmark_color=false --benchmark_min_time="$min_time" \
  --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true 2>&1 | tee -a "$log" | grep -E '^ratio'

echo "=== identification over $gallery templates (Google Benchmark, embedded JVM)"
LD_LIBRARY_PATH="$b/lib" "$b/bin/qv_bench_identify" --benchmark_color=false --gallery="$gallery" --benchmark_min_time="$min_time" \
  --benchmark_filter='^(QvmxIdentify|PinFloor|LibraryAlone/)' 2>&1 | tee -a "$log" | grep -E '^(ratio|QvmxIdentify /)'

echo "=== identification on every core: $big_gallery templates, one thread / the library's threads"
LD_LIBRARY_PATH="$b/lib" "$b/bin/qv_bench_identify" --benchmark_color=false --gallery="$big_gallery" \
  --benchmark_min_time="$min_time" --benchmark_repetitions="$thread_repetitions" --benchmark_enable_random_interleaving=true \
  --benchmark_filter='^LibraryAlone' 2>&1 | tee -a "$log" | grep -E '^ratio'

echo "=== natives against bare JNI and JNA (Java, $rounds rounds)"
"${java_env[@]}" "$java" "${java_args[@]}" -Dbench.rounds="$rounds" com.quenvora.kovirel.bench.Bench 2>&1 | tee -a "$log"

echo "=== WSQ against the JVM's PNG decoder (Java, $rounds rounds), and its memory"
"${java_env[@]}" "$java" "${java_args[@]}" -Dbench.rounds="$rounds" -Dbench.wsq=tests/data/wsq/sample.wsq \
  com.quenvora.kovirel.bench.WsqBench 2>&1 | tee -a "$log"
LD_LIBRARY_PATH="$b/lib" "$b/bin/qv_wsq_memory" tests/data/wsq/sample.wsq 2>&1 | tee -a "$log"

# Interpreted: the JIT's own malloc'ed arenas come and go by megabytes and would drown the
# 64 KiB the goal allows; the natives run the same either way.
echo "=== memory: mixed calls"
calls=1000000
[[ $mode == quick ]] && calls=200000
"${java_env[@]}" "$java" -Xint -XX:NativeMemoryTracking=summary "${java_args[@]}" -Dmemory.calls="$calls" \
  com.quenvora.kovirel.bench.MemoryRun 2>&1 | tee -a "$log"

echo "=== trc3dump: summary against decoding, 1,000,000 records (Google Benchmark)"
"$b/bin/qv_tracetool_bench" --benchmark_color=false --benchmark_min_time="$min_time" \
  --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true 2>&1 | tee -a "$log" | grep -E '^ratio'

echo "=== a capture over libfprint's virtual image device: through the module / direct libfprint"
fprint_rounds=9
[[ $mode == quick ]] && fprint_rounds=3
LD_LIBRARY_PATH="$b/lib/fprint:$b/lib" "$b/bin/qv_fprint_capture_bench" --rounds="$fprint_rounds" --captures=15 2>&1 |
  grep -v 'CRITICAL\|^$' | tee -a "$log" | grep -E '^(ratio|median)'

echo "=== goals"
goals=$(grep -E ' (met|MISSED)( |$)' "$log" | grep -vE '^(memory:|every goal|[0-9]+ goal)' | sed -E 's/ +/ /g')
echo "$goals"
met=$(grep -cE ' met( |$)' <<<"$goals")
missed=$(grep -cE ' MISSED( |$)' <<<"$goals")
echo "goals: $met met, $missed missed (all output in $log)"
