#!/usr/bin/env bash
# Converts every PDF of a corpus and prints one line per file: its name and the SHA-256 of the
# DOCX (or "failed"). Two runs' outputs compared with diff show which files a change altered.
#   bench/docx_identity.sh TAMSEL_CONVERT CORPUS_DIR OUT_DIR > hashes.txt
set -uo pipefail
convert="$1" corpus="$2" out="$3"
mkdir -p "$out"
for pdf in "$corpus"/*.pdf; do
    name="$(basename "$pdf" .pdf)"
    if "$convert" "$pdf" -o "$out/$name.docx" >/dev/null 2>&1; then
        echo "$name $(sha256sum < "$out/$name.docx" | cut -c1-16)"
    else
        echo "$name failed"
    fi
done
