#!/usr/bin/env python3
"""Converts every PDF of a corpus with tamsel-convert, one file at a time on one core, and
prints pages per second and peak memory beside MuPDF's own text extraction of the same files
(mutool draw -F stext), the floor no converter built on MuPDF can beat."""

import argparse
import os
import subprocess
import sys
import tempfile
import time


def run(argv):
    """Wall seconds and peak resident MiB of a command, pinned to one core."""
    start = time.monotonic()
    proc = subprocess.Popen(["taskset", "-c", "0", *argv], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    return time.monotonic() - start, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status)


def page_count(pdf):
    out = subprocess.run(["mutool", "info", pdf], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--converter", default=os.path.join(here, "..", "build", "engine", "bin", "tamsel-convert"))
    parser.add_argument("--corpus", default=os.path.join(here, "..", "..", "shared", "corpus"))
    parser.add_argument("--repeat", type=int, default=3, help="runs per file; the fastest counts")
    args = parser.parse_args()

    pdfs = sorted(os.path.join(args.corpus, f) for f in os.listdir(args.corpus) if f.endswith(".pdf"))
    rows, total_pages, engine_s, floor_s, engine_rss, floor_rss = [], 0, 0.0, 0.0, [], []
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "out.docx")
        for pdf in pdfs:
            pages = page_count(pdf)
            e = min((run([args.converter, pdf, "-o", out]) for _ in range(args.repeat)), key=lambda r: r[0])
            f = min((run(["mutool", "draw", "-q", "-F", "stext", "-o", "/dev/null", pdf]) for _ in range(args.repeat)),
                    key=lambda r: r[0])
            if e[2] != 0 or pages == 0:
                rows.append((os.path.basename(pdf), pages, None, f[0], None, f[1]))
                continue
            total_pages += pages
            engine_s += e[0]
            floor_s += f[0]
            engine_rss.append(e[1])
            floor_rss.append(f[1])
            rows.append((os.path.basename(pdf), pages, e[0], f[0], e[1], f[1]))

    print(f"{'file':45} {'pages':>5} {'engine s':>9} {'stext s':>8} {'ratio':>6} {'engine MB':>9} {'stext MB':>8}")
    for name, pages, es, fs, em, fm in rows:
        if es is None:
            print(f"{name:45} {pages:5} {'failed':>9} {fs:8.3f}")
        else:
            print(f"{name:45} {pages:5} {es:9.3f} {fs:8.3f} {es / fs:6.2f} {em:9.1f} {fm:8.1f}")
    engine_rss.sort()
    floor_rss.sort()
    print()
    print(f"engine: {total_pages / engine_s:.1f} pages/s, peak RSS median {engine_rss[len(engine_rss) // 2]:.1f} MB,"
          f" max {engine_rss[-1]:.1f} MB")
    print(f"mutool draw -F stext: {total_pages / floor_s:.1f} pages/s, peak RSS median {floor_rss[len(floor_rss) // 2]:.1f} MB")
    print(f"engine time / stext time: {engine_s / floor_s:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
