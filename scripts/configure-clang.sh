#!/usr/bin/env bash
# Configures a clang sanitizer build folder: by default AddressSanitizer + UBSan with the
# libFuzzer harnesses on, the one build that scripts/sanitize.sh tests in and scripts/fuzz.sh
# fuzzes from, so the two never compile the plug-in twice; settings given after the folder
# come later and win (sanitize.sh's ThreadSanitizer folder: -DWQ10_SANITIZE=thread -DWQ10_FUZZ=OFF).
#
#   scripts/configure-clang.sh <folder> [-D... more cmake settings]
#
# -O1 keeps the instrumented tests quick and the fuzzers fast enough; no NDEBUG, so asserts stay on.
# Line tables are all a sanitizer report needs for its stacks, and compile far quicker than -g.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"
shift
# A folder configured with another compiler cannot switch in place.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
  -DWQ10_FUZZ=ON "-DWQ10_SANITIZE=address,undefined" "$@"
