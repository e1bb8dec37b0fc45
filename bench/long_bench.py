#!/usr/bin/env python3
"""Long documents: generated PDFs of 500, 1000 and 2000 pages, of text only and mixed (text, a
ruled table, the same logo on every page, a picture of each page's own and a chart drawn in
curves), converted by tamsel-convert with every core and with one, beside MuPDF's own text
extraction (mutool draw -F stext). Prints each run's wall time, time per page and peak memory:
the time should grow with the pages, the memory should not.

    bench/long_bench.py [--converter tamsel-convert] [--pages 500 1000 2000] [--kinds text mixed]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
import zlib

WORDS = ("le la les un une des de du et en au aux pour par sur dans avec sans sous entre vers "
         "document page texte ligne colonne tableau image figure lecture calcul mesure valeur "
         "temps mémoire fichier résultat rapport chapitre section paragraphe exemple suite").split()


def pdf_of(objects):
    """A PDF of `objects` (bytes, numbered from 1; the first is the catalog)."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def stream(data, extra=b""):
    packed = zlib.compress(data, 6)
    return b"<< " + extra + b" /Filter /FlateDecode /Length %d >>\nstream\n" % len(packed) + packed + b"\nendstream"


def image(width, height, seed):
    pixels = bytes(((x * 3 + y * 5 + seed * 17) % 256) for y in range(height) for x in range(width) for _ in range(3))
    return stream(pixels, b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                          b"/BitsPerComponent 8" % (width, height))


def text_lines(page, count, top, size=10):
    out = []
    for line in range(count):
        words = [WORDS[(page * 7 + line * 13 + w * 3) % len(WORDS)] for w in range(12)]
        out.append(b"BT /F1 %d Tf 72 %d Td (%s) Tj ET\n" % (size, top - line * (size + 4),
                                                             " ".join(words).encode("latin-1")))
    return b"".join(out)


def page_content(kind, page):
    head = b"BT /F2 16 Tf 72 740 Td (Chapitre %d) Tj ET\n" % (page + 1)
    foot = b"BT /F1 9 Tf 300 40 Td (%d) Tj ET\n" % (page + 1)
    if kind == "text":
        return head + text_lines(page, 46, 715) + foot
    body = text_lines(page, 18, 715)
    # A ruled table of 5 rows and 3 columns.
    table = b"0 G 0.5 w\n"
    for r in range(6):
        table += b"72 %d m 432 %d l S\n" % (440 - r * 18, 440 - r * 18)
    for c in range(4):
        table += b"%d 440 m %d 350 l S\n" % (72 + c * 120, 72 + c * 120)
    for r in range(5):
        for c in range(3):
            table += b"BT /F1 9 Tf %d %d Td (case %d.%d) Tj ET\n" % (78 + c * 120, 427 - r * 18, r, c)
    chart = b""
    for arc in range(8):
        chart += b"%.2f 0.3 0.6 RG 1.5 w 72 %d m 180 %d 300 %d 430 %d c S\n" % (
            arc / 8, 120 + arc * 12, 300 - arc * 9 + page % 7, 100 + arc * 5, 200 + arc * 10)
    pictures = b"q 60 0 0 30 480 745 cm /Logo Do Q\nq 100 0 0 100 460 120 cm /Own Do Q\n"
    return head + body + table + chart + pictures + text_lines(page + 1, 6, 90, 9) + foot


def generated(kind, pages):
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"]
    logo = None
    if kind == "mixed":
        objects.append(image(120, 60, 0))
        logo = len(objects)
    kids = []
    for page in range(pages):
        xobjects = b""
        if kind == "mixed":
            objects.append(image(64, 64, page + 1))
            xobjects = b"/XObject << /Logo %d 0 R /Own %d 0 R >>" % (logo, len(objects))
        objects.append(stream(page_content(kind, page)))
        content = len(objects)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
                       b"/F2 4 0 R >> " + xobjects + b" >> /Contents %d 0 R >>" % content)
        kids.append(b"%d 0 R" % len(objects))
    objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % pages
    return pdf_of(objects)


def run(argv):
    """Wall seconds, peak resident MiB and exit code of a command."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    return time.monotonic() - start, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status)


def knows_jobs(converter):
    out = subprocess.run([converter, "--help"], capture_output=True, text=True).stdout
    return "--jobs" in out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--converter", default=os.path.join(here, "..", "build", "release", "bin", "tamsel-convert"))
    parser.add_argument("--pages", type=int, nargs="+", default=[500, 1000, 2000])
    parser.add_argument("--kinds", nargs="+", default=["text", "mixed"])
    parser.add_argument("--workers", type=int, default=os.cpu_count(), help="all the cores")
    args = parser.parse_args()

    jobs_option = knows_jobs(args.converter)
    print(f"{'document':14} {'pages':>5} {'run':>12} {'wall s':>7} {'ms/page':>7} {'peak MiB':>8}")
    with tempfile.TemporaryDirectory() as scratch:
        for kind in args.kinds:
            for pages in args.pages:
                pdf = os.path.join(scratch, f"{kind}-{pages}.pdf")
                with open(pdf, "wb") as f:
                    f.write(generated(kind, pages))
                out = os.path.join(scratch, "out.docx")
                runs = [(f"{args.workers} workers", [args.converter, "--jobs", str(args.workers), pdf, "-o", out]),
                        ("1 worker", [args.converter, "--jobs", "1", pdf, "-o", out]),
                        ("stext", ["mutool", "draw", "-q", "-F", "stext", "-o", "/dev/null", pdf])]
                if not jobs_option:  # a converter from before --jobs: one worker
                    runs = [("engine", [args.converter, pdf, "-o", out]), runs[2]]
                for name, argv in runs:
                    seconds, mib, code = run(argv)
                    shown = f"{seconds:7.2f}" if code == 0 else " failed"
                    print(f"{kind:14} {pages:5} {name:>12} {shown} {1000 * seconds / pages:7.2f} {mib:8.1f}",
                          flush=True)
                os.remove(pdf)
    return 0


if __name__ == "__main__":
    sys.exit(main())
