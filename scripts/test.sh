#!/usr/bin/env bash
# The CI run: installs what is missing, builds everything (gcc, Release) in build/ and runs every
# test; then scripts/sanitize.sh builds everything once more with clang ASan+UBSan in build-asan/
# and runs every test there but the CPU exerciser and the fuzzers, and the "threads" tests under
# TSan in build-tsan/; then scripts/fuzz.sh runs each fuzzer for a minute from build-asan/.
# Exits non-zero when anything fails. Prints each phase's wall time and CPU time (user+sys of
# everything it ran) at the end; JOBS=n sets build and test jobs (default: nproc).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build"
jobs="${JOBS:-$(nproc)}"

# CPU seconds (user+sys) of all finished child processes so far; `times` must run in this
# shell itself, not in a pipe's subshell, so it goes through a file.
times_file="$(mktemp)"
trap 'rm -f "$times_file"' EXIT
cpu_now=0
cpu() {
  times > "$times_file"
  cpu_now=$(tail -n 1 "$times_file" | awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, a, /[ms]/); t += a[1] * 60 + a[2] } printf "%d", t }')
}
phases=""
last=$SECONDS
cpu
last_cpu=$cpu_now
phase() {
  local now=$SECONDS
  cpu
  phases+="${phases:+, }$1 $((now - last)) s (cpu $((cpu_now - last_cpu)) s)"
  last=$now
  last_cpu=$cpu_now
}

bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWQ10_BUILD_PLUGIN=ON
phase "setup and configure"
cmake --build "$build" --parallel "$jobs"
phase "build"
ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "$jobs"
phase "tests"
# Everything under AddressSanitizer and UBSan (and the threads tests under TSan), then each
# fuzzer for a minute from the same ASan build.
JOBS="$jobs" bash "$here/scripts/sanitize.sh"
phase "sanitizers"
JOBS="$jobs" FUZZ_BUILD="$here/build-asan" bash "$here/scripts/fuzz.sh" 60
phase "fuzzers"
echo "$phases"
