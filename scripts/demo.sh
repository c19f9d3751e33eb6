#!/usr/bin/env bash
# The main job: install what is missing, build the Linux form, run the Java demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build build/linux --target qvkovirel_jni qvmx qvfpdd qvkovirel_jar qvkovirel_demo
bash build/linux/examples/run-demo.sh "$@"
