#!/usr/bin/env bash
# The main job: install what is missing, build the Linux form, run the Java demo.
# --reader fprint runs its reader part over the libfprint library (real readers) instead of
# the simulator; other arguments go to the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build build/linux --target qvkovirel_jni qvmx qvfpdd qvfprint qvkovirel_jar qvkovirel_demo
bash build/linux/examples/run-demo.sh "$@"
