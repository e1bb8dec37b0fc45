#!/usr/bin/env bash
# Fresh machine to passing tests: installs what is missing, builds, runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
# Warnings are errors here, as in CI; a plain build (run.sh, a distribution's) only shows them.
# Line tables only (-g1): backtraces keep file and line, and the two build trees stay small
# enough for a CI disk (every test binary links MuPDF statically, fonts included).
export TAMSEL_DEBUG_FLAGS="-O2 -g1 -DNDEBUG"
"$root/scripts/build.sh" -DTAMSEL_WERROR=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$TAMSEL_DEBUG_FLAGS" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$TAMSEL_DEBUG_FLAGS"
build="${TAMSEL_BUILD_DIR:-$root/build/release}"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
# The Debian package: built, checked, and in CI installed and used (scripts/check-package.sh).
"$root/scripts/check-package.sh" "$build"
# The same core and tests under AddressSanitizer and UBSan, then a short run of each fuzzer.
"$root/tests/reliability/sanitized-ci.sh"
