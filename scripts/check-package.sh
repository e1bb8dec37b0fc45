#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it as a user would get it: lintian
# and desktop-file-validate without errors, the program's page beside the executable its
# /usr/bin link leads to, and tamsel-convert converting a PDF.
#
# In CI (CI=true, or TAMSEL_INSTALL_PACKAGE=1) the package is installed with apt-get on this
# machine, tamsel-convert is run from the search path, and the package is removed again.
# Elsewhere the package is only unpacked into a temporary folder and its tools run from there,
# so that a developer's ./test.sh does not replace what the machine has installed.
# Usage: check-package.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)"
pdf="$root/tests/fixtures/two-pages-table.pdf"

rm -f "$build"/pdf-tamsel_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/pdf-tamsel_*.deb)"
echo "Paquet : $(basename "$deb"), $(du -h "$deb" | cut -f1)"

work="$(mktemp -d "${TMPDIR:-/tmp}/tamsel-package.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Errors fail; warnings (no manual page) are shown.
lintian --fail-on error "$deb"
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/pdf-tamsel.desktop"
for size in 16 32 48 256; do
    test -s "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/pdf-tamsel.png"
done
test -s "$work/root/usr/share/icons/hicolor/scalable/apps/pdf-tamsel.svg"

# The link in bin/ leads to the program, whose folder holds the page.
program="$(readlink -f "$work/root/usr/bin/pdf-tamsel")"
test "$program" = "$work/root/usr/lib/pdf-tamsel/pdf-tamsel"
test -s "$(dirname "$program")/interface/index.html"

# Text recognition is a private module in the program's folder, which the tools find from bin/.
module="$work/root/usr/lib/pdf-tamsel/modules/tamsel-ocr.so"
test -s "$module"
# A page without text: converting it loads the module.
picture_pdf="$work/picture.pdf"
python3 - "$picture_pdf" <<'PY'
import sys
objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
           b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"]
content = b"0.5 g 72 72 200 200 re f"
objects.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
out, offsets = bytearray(b"%PDF-1.4\n"), []
for number, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY

# A converted PDF is a DOCX package holding the PDF's text.
check_docx() {
    python3 - "$1" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as docx:
    text = docx.read("word/document.xml").decode()
assert "Bonjour le monde" in text, "the PDF's text is missing from the DOCX"
PY
}

if [ "${CI:-}" = true ] || [ "${TAMSEL_INSTALL_PACKAGE:-}" = 1 ]; then
    export DEBIAN_FRONTEND=noninteractive
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y -q "$deb" >/dev/null
    test "$(command -v tamsel-convert)" = /usr/bin/tamsel-convert
    (cd "$work" && tamsel-convert "$pdf" -o "$work/installed.docx")
    check_docx "$work/installed.docx"
    tamsel-meta "$pdf" | grep -q '"title"'
    (cd "$work" && tamsel-convert "$picture_pdf" -o "$work/installed-picture.docx")
    test -s "$work/installed-picture.docx"
    test -s /usr/lib/pdf-tamsel/interface/index.html
    "${sudo_cmd[@]}" apt-get remove -y -q pdf-tamsel >/dev/null
    test ! -e /usr/bin/tamsel-convert
    echo "Paquet installé par apt-get, tamsel-convert lancé depuis le PATH, paquet retiré"
else
    "$work/root/usr/bin/tamsel-convert" "$pdf" -o "$work/unpacked.docx"
    check_docx "$work/unpacked.docx"
    LD_DEBUG=files "$work/root/usr/bin/tamsel-convert" "$picture_pdf" -o "$work/picture.docx" \
        2>"$work/loaded.txt"
    grep -q "file=$module " "$work/loaded.txt"
    test -s "$work/picture.docx"
    echo "Paquet vérifié dépaqueté (installation par apt-get en CI, ou TAMSEL_INSTALL_PACKAGE=1)"
fi
