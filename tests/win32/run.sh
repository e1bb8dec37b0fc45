#!/usr/bin/env bash
# Cross-builds the Windows code with MinGW and runs its tests under Wine, without a display: in
# a Wine prefix of its own in a temporary folder, switched to Wine's null graphics driver.
# Usage: run.sh BUILD_DIR [CMAKE_OPTION...]. Exits 77 (skipped) when MinGW or Wine is missing;
# in CI (CI=true) that is a failure instead, since scripts/install-deps.sh installs both.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:?usage: run.sh BUILD_DIR [CMAKE_OPTION...]}"
shift

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null || missing+=(wine)
[ -f /usr/src/googletest/googletest/CMakeLists.txt ] || missing+=(googletest)
if [ ${#missing[@]} -gt 0 ]; then
    reason="${missing[*]} not installed (scripts/install-deps.sh installs them)"
    if [ "${CI:-}" = true ]; then
        echo "Windows tests cannot run in CI: $reason"
        exit 1
    fi
    echo "Windows tests skipped: $reason"
    exit 77
fi

cmake -S "$here" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "$@"
cmake --build "$build" -j "$(nproc)"

export WINEPREFIX
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/tamsel-wine.XXXXXX")"
# The prefix's wineserver is ours; it goes with the prefix.
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
export WINEDEBUG=-all
# No Mono or Gecko install prompts in a new prefix; no display to reach; no menu entries or file
# associations exported to the host for what the tests register.
export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
# The first call creates the prefix (wineboot, about 10 s). Its desktop process started with the
# default driver: wait until the prefix has shut down, so that the tests start on the null one.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
wineserver -w

ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)" </dev/null
