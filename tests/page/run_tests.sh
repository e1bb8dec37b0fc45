#!/usr/bin/env bash
# Runs the page tests in Chromium, installing their npm packages first when they are missing or
# older than the lock file, so that a fresh clone needs nothing more.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in node npm; do
    command -v "$tool" >/dev/null || { echo "Tests de la page : « $tool » est introuvable (voir scripts/packages.txt)." >&2; exit 1; }
done
[ -x "${CHROMIUM:-/usr/bin/chromium}" ] || { echo "Tests de la page : Chromium est introuvable (paquet chromium)." >&2; exit 1; }
if [ ! -f "$here/node_modules/.package-lock.json" ] || [ "$here/package-lock.json" -nt "$here/node_modules/.package-lock.json" ]; then
    npm ci --prefix "$here" --no-audit --no-fund --loglevel=error
fi
exec node "$here/page.test.js"
