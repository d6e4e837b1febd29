#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang with ASan and UBSan) in build-fuzz/ (or $FUZZ_BUILD) and runs each
# one for a bounded time, starting from its committed seeds in tests/fuzz/corpus/.
# Exits non-zero when a fuzzer finds a crash, a leak, a sanitizer report, a broken
# invariant or an input slower than 30 s; the input is left as build-fuzz/tests/fuzz/<harness>-crash-*.
#
#   scripts/fuzz.sh              each fuzzer 60 s (CI)
#   scripts/fuzz.sh 3600         the long run: each fuzzer an hour
#   JOBS=2 scripts/fuzz.sh 60    build jobs, and fuzzers side by side (default: nproc; at most 3 fuzzers)
#   FUZZ_BUILD=/tmp/f scripts/fuzz.sh   another build folder (a second run beside a long one)
#
# Inputs found on the way stay in build-fuzz/tests/fuzz/work/<harness>/ and seed the next run;
# to keep a finding for good, copy it into tests/fuzz/corpus/<kind>/ (the replay tests then run it).
# A single input replays with: build-fuzz/tests/fuzz/<harness> <file>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
jobs="${JOBS:-$(nproc)}"
fuzzers=$jobs
[ "$fuzzers" -gt 3 ] && fuzzers=3
build="${FUZZ_BUILD:-$here/build-fuzz}"
start=$SECONDS

# The bank and host state harnesses need JUCE, so the plug-in folders are configured; only the
# fuzzers and the libraries they link are built.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g" \
  -DWQ10_BUILD_PLUGIN=ON -DWQ10_FUZZ=ON "-DWQ10_SANITIZE=address,undefined" "-DWQ10_FUZZ_SECONDS=$seconds"
cmake --build "$build" --parallel "$jobs" --target wq10_fuzz_snapshot wq10_fuzz_midi wq10_fuzz_bank wq10_fuzz_state
built=$SECONDS

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "$fuzzers" -L fuzz || status=1
echo "fuzz: build $((built - start)) s, fuzzing $((SECONDS - built)) s"
# Executions and new inputs per harness, from the fuzzers' final statistics.
awk '/^[0-9]+\/[0-9]+ Test: fuzz\./ {t = $NF}
     /^stat::number_of_executed_units/ {printf "%s: %s executions", t, $2}
     /^stat::new_units_added/ {printf ", %s new inputs\n", $2}' "$build/Testing/Temporary/LastTest.log"
exit $status
