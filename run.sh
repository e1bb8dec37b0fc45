#!/usr/bin/env bash
# Fresh machine to running program: installs what is missing, builds, starts PDF Tamsel.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "${TAMSEL_BUILD_DIR:-$root/build/release}/bin/pdf-tamsel"
