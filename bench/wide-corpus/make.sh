#!/usr/bin/env bash
# Builds the wide corpus that judges the engine on documents it was not tuned on: PDFs from the
# pinned Debian packages of packages.txt (manuals, slides, papers, French, CJK, right-to-left,
# Cyrillic documentation), at most PER_PACKAGE files each, with a manifest.tsv the fidelity
# harness reads. The same pins give the same files.
#   bench/wide-corpus/make.sh OUT_DIR [PER_PACKAGE] [MAX_PAGES]   (OFFICE_COUNT=40 office PDFs too)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$(mkdir -p "$1" && cd "$1" && pwd)"
per_package="${2:-30}"
max_pages="${3:-200}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

tags_of() {
    case "$1" in
        texlive-lang-arabic) echo rtl ;;
        texlive-lang-japanese | texlive-lang-chinese | texlive-lang-korean) echo cjk ;;
        texlive-lang-french | auto-multiple-choice-doc-pdf) echo french ;;
        texlive-lang-cyrillic) echo cyrillic ;;
        debian-refcard) echo columns ;;
        texlive-latex-recommended-doc | texlive-humanities-doc | texlive-fonts-recommended-doc) echo paper ;;
        *) echo report ;;
    esac
}

(cd "$work" && grep -v -E '^\s*(#|$)' "$here/packages.txt" | xargs apt-get download -q >/dev/null 2>&1)
printf 'file\tsource\tsource_path\tlicense\ttags\tpages\tpassword\n' > "$out/manifest.tsv"
for deb in "$work"/*.deb; do
    package="$(dpkg-deb -f "$deb" Package)"
    version="$(dpkg-deb -f "$deb" Version)"
    tree="$work/x-$package"
    dpkg-deb -x "$deb" "$tree"
    mapfile -t found < <(cd "$tree" && find . -name '*.pdf' -o -name '*.pdf.gz' | LC_ALL=C sort)
    taken=0
    # Spread the picks over the package's files rather than taking the first ones by name.
    step=$(( (${#found[@]} + per_package - 1) / per_package )); [ "$step" -lt 1 ] && step=1
    for ((i = 0; i < ${#found[@]} && taken < per_package; i += step)); do
        path="${found[$i]#./}"
        name="$package--$(basename "${path%.gz}" | tr -c 'A-Za-z0-9._\n-' '_')"
        [ -e "$out/$name" ] && continue  # the same document twice (compressed, or in two folders)
        case "$path" in
            *.gz) gunzip -c "$tree/$path" > "$out/$name" ;;
            *) cp "$tree/$path" "$out/$name" ;;
        esac
        pages="$(mutool show "$out/$name" trailer/Root/Pages/Count 2>/dev/null | tr -dc 0-9)"
        if [ -z "$pages" ] || [ "$pages" -gt "$max_pages" ]; then rm -f "$out/$name"; continue; fi
        tags="$(tags_of "$package")"; [ "$pages" -ge 100 ] && tags="$tags,long"
        printf '%s\tdebian:%s %s\t%s\t(Debian package)\t%s\t%s\t\n' \
            "$name" "$package" "$version" "$path" "$tags" "$pages" >> "$out/manifest.tsv"
        taken=$((taken + 1))
    done
done
# Office documents printed to PDF, whose structure is known (their .truth.json).
/usr/bin/python3 "$here/office.py" "$out" "${OFFICE_COUNT:-40}" >/dev/null
echo "$(($(wc -l < "$out/manifest.tsv") - 1)) PDFs in $out"
