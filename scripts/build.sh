#!/usr/bin/env bash
# Configures and builds into build/release (or $TAMSEL_BUILD_DIR): a development build, where
# the web engine's remote debugging may be turned on (TAMSEL_DEVTOOLS).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAMSEL_BUILD_DIR:-$root/build/release}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSEL_DEVTOOLS=ON "$@"
cmake --build "$build" -j "$(nproc)"
