#!/usr/bin/env bash
# Builds everything (the machine, the engine, the plug-in, its editor, the test host and the
# fuzz harnesses) with clang AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/
# and runs every test there but the long CPU exerciser, the fuzzers (labels exerciser, fuzz)
# and the level sweeps that render every preset (FactoryLevels, ExtraBankSound; the Release
# run has them): unit, integration and host tests, the host tests loading the instrumented bundle.
# scripts/fuzz.sh then fuzzes from the same folder (FUZZ_BUILD=build-asan) without building.
# Tests labelled "threads" (the audio thread against another thread) then run under
# ThreadSanitizer (clang) in build-tsan/; only they and what they link are built there.
# Exits non-zero on any failure or sanitizer report, leaks included.
#
#   scripts/sanitize.sh              ASan+UBSan of everything, then TSan when there are threaded tests
#   scripts/sanitize.sh --core       the machine and engine only, in build-asan-core/ (quick), then TSan
#   JOBS=2 scripts/sanitize.sh       parallel build and test jobs (default: nproc)
#   ASAN_BUILD=dir TSAN_BUILD=dir    other build folders
#
# Reports in code that is not ours (JUCE, system libraries) are suppressed line by line, each
# with its reason, in tests/fuzz/lsan-suppressions.txt and tests/fuzz/ubsan-suppressions.txt.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-$(nproc)}"
plugin=ON
asan="${ASAN_BUILD:-$here/build-asan}"
if [ "${1:-}" = "--core" ]; then
  plugin=OFF
  asan="${ASAN_BUILD:-$here/build-asan-core}"
fi
start=$SECONDS

# Leaks fail the run; stacks are symbolised; every report ends the process with an error.
# Stack use after return stays off: it slows the DSP and emulator tests by a quarter, which the
# CI time on two cores cannot spare (ASAN_OPTIONS=detect_stack_use_after_return=1 for a deeper look).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$here/tests/fuzz/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$here/tests/fuzz/ubsan-suppressions.txt"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

status=0
bash "$here/scripts/configure-clang.sh" "$asan" -DWQ10_BUILD_PLUGIN=$plugin
# Test discovery runs each test program once at build time, so a sanitizer report can stop
# the build; keep going and run every test that did build, then fail.
cmake --build "$asan" --parallel "$jobs" -- -k 0 || status=1
built=$SECONDS
# The instrumented editor tests drive real X input at a third of the speed; a test whose click
# was lost runs once more (a sanitizer report still prints, and fails both runs when it recurs).
ctest --test-dir "$asan" --output-on-failure --no-tests=error --parallel "$jobs" -LE 'exerciser|fuzz' \
  -E '^(Sets/FactoryLevels|Shards/ExtraBankSound)\.' --repeat until-pass:2 || status=1
echo "sanitize: ASan+UBSan build $((built - start)) s, tests $((SECONDS - built)) s"

# ThreadSanitizer only pays for itself where threads meet; build it only when such tests exist.
if grep -rqs --include=CMakeLists.txt -E 'LABELS[^)]*threads' "$here/tests"; then
  tsan_start=$SECONDS
  tsan="${TSAN_BUILD:-$here/build-tsan}"
  bash "$here/scripts/configure-clang.sh" "$tsan" -DWQ10_BUILD_PLUGIN=ON -DWQ10_FUZZ=OFF -DWQ10_SANITIZE=thread
  cmake --build "$tsan" --parallel "$jobs" --target wq10_threads -- -k 0 || status=1
  TSAN_OPTIONS="$TSAN_OPTIONS:suppressions=$here/tests/threads-processor/tsan-suppressions.txt" \
    ctest --test-dir "$tsan" --output-on-failure --no-tests=error --parallel "$jobs" -L threads || status=1
  echo "sanitize: TSan build and tests $((SECONDS - tsan_start)) s"
else
  echo "sanitize: no tests labelled threads, ThreadSanitizer run skipped"
fi
echo "sanitize: done in $((SECONDS - start)) s$([ $status -ne 0 ] && echo ', FAILED')"
exit $status
