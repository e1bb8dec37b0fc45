#!/usr/bin/env bash
# Fresh machine to passing tests: installs what is missing, builds, runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
# Warnings are errors here, as in CI; a plain build (run.sh, a distribution's) only shows them.
"$root/scripts/build.sh" -DTAMSEL_WERROR=ON
build="${TAMSEL_BUILD_DIR:-$root/build/release}"
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
# The Debian package: built, checked, and in CI installed and used (scripts/check-package.sh).
"$root/scripts/check-package.sh" "$build"
# The same core and tests under AddressSanitizer and UBSan, then a short run of each fuzzer.
"$root/tests/reliability/sanitized-ci.sh"
