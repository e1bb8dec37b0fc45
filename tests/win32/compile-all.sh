#!/usr/bin/env bash
# Compiles every C and C++ source outside toolkit/ (whose Qt half is built for Windows by the
# Windows recipe), tests/ and bench/ with the MinGW cross compiler, so that a call Windows does
# not have (mkstemps, posix_spawn, M_PI...) is caught the day it is written.
#
# MuPDF, FreeType, HarfBuzz, libzip, zlib, libcurl, nlohmann/json, pugixml, expat, Tesseract, Leptonica, libpng and
# libjpeg are not built for MinGW on Debian, so this is a syntax and type check (-fsyntax-only),
# nothing is linked. Their headers are the Linux
# ones, but only theirs: each is linked into a folder of its own that comes after MinGW's system
# headers, so the C library, POSIX and Windows declarations are MinGW's alone. These headers
# test the platform by the compiler's own macros (_WIN32), as on Windows.
#
# Usage: compile-all.sh [-Werror]. Exits 77 (skipped) without MinGW, a failure in CI (CI=true).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cxx=x86_64-w64-mingw32-g++-posix
cc=x86_64-w64-mingw32-gcc-posix

if ! command -v "$cxx" >/dev/null; then
    echo "Windows compile check skipped: g++-mingw-w64-x86-64-posix not installed"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi

headers="$(mktemp -d "${TMPDIR:-/tmp}/tamsel-mingw-headers.XXXXXX")"
trap 'rm -rf "$headers"' EXIT
link_header() {  # NAME: the first of /usr/include and its multiarch folder that has it
    for folder in /usr/include /usr/include/x86_64-linux-gnu; do
        if [ -e "$folder/$1" ]; then
            ln -s "$folder/$1" "$headers/$1"
            return
        fi
    done
    echo "compile-all.sh: $1 not found (scripts/install-deps.sh installs it)" >&2
    exit 1
}
for name in mupdf nlohmann curl zip.h zipconf.h zlib.h zconf.h pugixml.hpp pugiconfig.hpp expat.h \
    expat_external.h tesseract leptonica png.h pngconf.h pnglibconf.h jpeglib.h jconfig.h jmorecfg.h; do
    link_header "$name"
done
for name in ft2build.h freetype; do ln -s "/usr/include/freetype2/$name" "$headers/$name"; done
# HarfBuzz (the Arabic widths' generator) includes its own headers by their bare names.
ln -s /usr/include/harfbuzz "$headers/harfbuzz"

cd "$root"
# Files in the tree (new ones too, unless ignored), outside the folders named above.
mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- '*.c' '*.cpp' |
    grep -v -E '^(toolkit|tests|bench)/' | sort -u)
[ ${#sources[@]} -gt 0 ] || { echo "compile-all.sh: no sources found" >&2; exit 1; }

common=(-fsyntax-only -Wall -Wextra "$@" -I"$root" -idirafter "$headers" -idirafter "$headers/harfbuzz"
    -DWIN32_LEAN_AND_MEAN -DNOMINMAX
    -DTAMSEL_UPDATE_HOST='"update.example"' -DTAMSEL_UPDATE_PUBLISHER='"PDF Tamsel"')
export cxx cc
compile() {
    case "$1" in
    *.c) "$cc" -std=c11 "${@:2}" "$1" ;;
    *) "$cxx" -std=c++20 "${@:2}" "$1" ;;
    esac
}
export -f compile
failed=0
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -I{} bash -c 'compile "$@"' _ {} "${common[@]}" ||
    failed=1
if [ $failed -ne 0 ]; then
    echo "Windows compile check: some of the ${#sources[@]} sources do not compile for Windows"
    exit 1
fi
echo "Windows compile check: ${#sources[@]} sources compile for Windows"
