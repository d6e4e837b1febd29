#!/usr/bin/env bash
# Installs what is missing, builds everything (Release) and runs every test.
# Exits non-zero when anything fails.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build"
jobs="$(nproc)"
start=$SECONDS

bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWQ10_BUILD_PLUGIN=ON
configured=$SECONDS
cmake --build "$build" --parallel "$jobs"
built=$SECONDS
ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "$jobs"
tested=$SECONDS
# The machine and engine under AddressSanitizer and UBSan, then each fuzzer for a minute.
JOBS="$jobs" bash "$here/scripts/sanitize.sh"
JOBS="$jobs" bash "$here/scripts/fuzz.sh" 60
checked=$SECONDS
echo "setup and configure $((configured - start)) s, build $((built - configured)) s, tests $((tested - built)) s, sanitizers and fuzzers $((checked - tested)) s"
