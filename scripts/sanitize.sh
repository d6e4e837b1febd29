#!/usr/bin/env bash
# Builds the machine and engine (no JUCE) with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan/ and runs their tests there, all but the long CPU exerciser (label exerciser).
# Tests labelled "threads" (the audio thread against another thread) then run under
# ThreadSanitizer (clang) in build-tsan/; only they and what they link are built there.
# Exits non-zero on any failure or sanitizer report.
#
#   scripts/sanitize.sh              ASan+UBSan, then TSan when there are threaded tests
#   scripts/sanitize.sh --plugin     the same, with the plug-in, bank and host tests under ASan too
#   JOBS=2 scripts/sanitize.sh       parallel build and test jobs (default: nproc)
#   ASAN_BUILD=dir TSAN_BUILD=dir    other build folders (default: build-asan, build-tsan)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-$(nproc)}"
plugin=OFF
[ "${1:-}" = "--plugin" ] && plugin=ON
start=$SECONDS

# -O1 keeps the instrumented tests quick; no NDEBUG, so asserts stay on.
common=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g"
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g")

# Leaks fail the run; stacks are symbolised; every report ends the process with an error.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

asan="${ASAN_BUILD:-$here/build-asan}"
status=0
cmake -S "$here" -B "$asan" "${common[@]}" -DWQ10_BUILD_PLUGIN=$plugin "-DWQ10_SANITIZE=address,undefined"
# Test discovery runs each test program once at build time, so a sanitizer report can stop
# the build; keep going and run every test that did build, then fail.
cmake --build "$asan" --parallel "$jobs" -- -k 0 || status=1
built=$SECONDS
ctest --test-dir "$asan" --output-on-failure --no-tests=error --parallel "$jobs" -LE exerciser || status=1
echo "sanitize: ASan+UBSan build $((built - start)) s, tests $((SECONDS - built)) s"

# ThreadSanitizer only pays for itself where threads meet; build it only when such tests exist.
if grep -rqs --include=CMakeLists.txt -E 'LABELS[^)]*threads' "$here/tests"; then
  tsan_start=$SECONDS
  tsan="${TSAN_BUILD:-$here/build-tsan}"
  # A folder configured with another compiler cannot switch in place.
  if [ -f "$tsan/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$tsan/CMakeCache.txt"; then
    rm -rf "$tsan/CMakeCache.txt" "$tsan/CMakeFiles"
  fi
  cmake -S "$here" -B "$tsan" "${common[@]}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DWQ10_BUILD_PLUGIN=ON -DWQ10_SANITIZE=thread
  cmake --build "$tsan" --parallel "$jobs" --target wq10_threads -- -k 0 || status=1
  TSAN_OPTIONS="$TSAN_OPTIONS:suppressions=$here/tests/threads-processor/tsan-suppressions.txt" \
    ctest --test-dir "$tsan" --output-on-failure --no-tests=error --parallel "$jobs" -L threads || status=1
  echo "sanitize: TSan build and tests $((SECONDS - tsan_start)) s"
else
  echo "sanitize: no tests labelled threads, ThreadSanitizer run skipped"
fi
echo "sanitize: done in $((SECONDS - start)) s$([ $status -ne 0 ] && echo ', FAILED')"
exit $status
