#!/usr/bin/env bash
# Fuzzing, longer than CI does it: builds the libFuzzer targets (clang, ASan+UBSan) into
# build/fuzz and runs each for SECONDS (default 600) at once, seeded with the whole corpus.
# Prints executions, speed and corpus size per target; inputs that break one go to
# build/fuzz/fuzz/crashes/ (keep each in tests/fuzz/regressions/<target>/ once it is fixed).
# Usage: bench/fuzz.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAMSEL_FUZZ_BUILD_DIR:-$root/build/fuzz}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DTAMSEL_FUZZ=ON -DTAMSEL_BUILD_APP=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tamsel-fuzz-payload tamsel-fuzz-metadata tamsel-fuzz-convert \
    tamsel-fuzz-passes
exec "$root/tests/fuzz/run-fuzzers.sh" "$build" "${1:-600}" 2048
