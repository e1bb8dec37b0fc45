#!/usr/bin/env bash
# Seconds per page of text recognition, on one core and on all of them, beside Tesseract's own
# command line on the same pictures (each page rendered at 300 dpi, read with the same
# languages, one core).
#   bench/scanned-corpus/ocr_speed.sh TAMSEL_CONVERT SCANNED_PDF...
set -euo pipefail
convert="$1"; shift
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
languages="$(tesseract --list-langs 2>/dev/null | tail -n +2 | grep -v -E '^(osd|equ)$' |
    sort | awk '{l = l (l ? "+" : "") $0} END {print l}')"
pages=0 cli=0 one=0 all=0
seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N); echo "$end - $start" | bc; }
for pdf in "$@"; do
    n="$(mutool show "$pdf" trailer/Root/Pages/Count)"
    pages=$((pages + n))
    mutool draw -q -r 300 -c gray -o "$work/page-%d.png" "$pdf" 2>/dev/null
    for png in "$work"/page-*.png; do
        cli="$(echo "$cli + $(seconds env OMP_THREAD_LIMIT=1 tesseract "$png" - -l "$languages")" | bc)"
    done
    rm -f "$work"/page-*.png
    one="$(echo "$one + $(seconds taskset -c 0 "$convert" "$pdf" -o "$work/out.docx")" | bc)"
    all="$(echo "$all + $(seconds "$convert" "$pdf" -o "$work/out.docx")" | bc)"
done
printf 'pages: %d, languages: %s, cores: %d\n' "$pages" "$languages" "$(nproc)"
printf 'tesseract command line, one core: %.2f s/page\n' "$(echo "$cli / $pages" | bc -l)"
printf 'tamsel-convert, one core:        %.2f s/page (%.2f× the command line)\n' \
    "$(echo "$one / $pages" | bc -l)" "$(echo "$one / $cli" | bc -l)"
printf 'tamsel-convert, all cores:       %.2f s/page (%.1f× faster than on one core)\n' \
    "$(echo "$all / $pages" | bc -l)" "$(echo "$one / $all" | bc -l)"
