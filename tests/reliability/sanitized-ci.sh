#!/usr/bin/env bash
# CI step: the core and its tests built with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang, without Qt), every test run there, then each fuzz target for a short bounded time.
# TAMSEL_FUZZ_SECONDS (default 25) sets that time; 0 skips the fuzzing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${TAMSEL_ASAN_BUILD_DIR:-$root/build/asan}"
seconds="${TAMSEL_FUZZ_SECONDS:-25}"

debug_flags="${TAMSEL_DEBUG_FLAGS:--O2 -g -DNDEBUG}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$debug_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$debug_flags" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTAMSEL_FUZZ=ON -DTAMSEL_BUILD_APP=OFF
cmake --build "$build" -j "$(nproc)"

# Leaks count as faults; UBSan already stops at the first one (-fno-sanitize-recover).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 600)

if [ "$seconds" != 0 ]; then
    TAMSEL_FUZZ_SEED="${TAMSEL_FUZZ_SEED:-1}" "$root/tests/fuzz/run-fuzzers.sh" "$build" "$seconds"
fi
