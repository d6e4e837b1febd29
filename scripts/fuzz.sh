#!/usr/bin/env bash
# Runs each libFuzzer harness (clang with ASan and UBSan) for a bounded time, starting from its
# committed seeds in tests/fuzz/corpus/. The harnesses come from build-fuzz/ (or $FUZZ_BUILD),
# configured like scripts/sanitize.sh's build-asan/ (scripts/configure-clang.sh), and built
# there when missing; CI passes FUZZ_BUILD=build-asan, where sanitize.sh has just built them.
# Exits non-zero when a fuzzer finds a crash, a leak, a sanitizer report, a broken
# invariant or an input slower than 30 s; the input is left as <build>/tests/fuzz/<harness>-crash-*.
#
#   scripts/fuzz.sh              each fuzzer 60 s (CI)
#   scripts/fuzz.sh 3600         the long run: each fuzzer an hour
#   JOBS=2 scripts/fuzz.sh 60    build jobs, and fuzzers side by side (default: nproc; at most 3 fuzzers)
#   FUZZ_BUILD=/tmp/f scripts/fuzz.sh   another build folder (a second run beside a long one)
#
# Inputs found on the way stay in <build>/tests/fuzz/work/<harness>/ and seed the next run;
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
# fuzzers and the libraries they link are built (nothing, in a folder sanitize.sh has built).
bash "$here/scripts/configure-clang.sh" "$build" -DWQ10_BUILD_PLUGIN=ON "-DWQ10_FUZZ_SECONDS=$seconds"
cmake --build "$build" --parallel "$jobs" --target wq10_fuzz_snapshot wq10_fuzz_midi wq10_fuzz_bank wq10_fuzz_state
built=$SECONDS

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$here/tests/fuzz/ubsan-suppressions.txt"
export LSAN_OPTIONS="suppressions=$here/tests/fuzz/lsan-suppressions.txt:print_suppressions=0"
status=0
ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "$fuzzers" -L fuzz || status=1
echo "fuzz: build $((built - start)) s, fuzzing $((SECONDS - built)) s"
# Executions and new inputs per harness, from the fuzzers' final statistics.
awk '/^[0-9]+\/[0-9]+ Test: fuzz\./ {t = $NF}
     /^stat::number_of_executed_units/ {printf "%s: %s executions", t, $2}
     /^stat::new_units_added/ {printf ", %s new inputs\n", $2}' "$build/Testing/Temporary/LastTest.log"
exit $status
