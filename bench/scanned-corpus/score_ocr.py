#!/usr/bin/python3
"""Scores text recognition on the scanned corpus: converts each image-only PDF with
tamsel-convert and compares the DOCX's text with the original's (`<stem>.reference.txt`), with
the fidelity harness's tokens: word recall and word-sequence similarity, per file and per kind
(dpi, clean or noisy).

    bench/scanned-corpus/score_ocr.py TAMSEL_CONVERT [--corpus DIR] [--harness score.py] [--jobs N]
"""
import argparse
import collections
import concurrent.futures
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def harness(path):
    sys.path.insert(0, os.path.dirname(os.path.abspath(path)))
    import score
    return score


def one(args):
    harness_path, convert, pdf, extra = args
    h = harness(harness_path)
    stem = os.path.splitext(os.path.basename(pdf))[0]
    work = tempfile.mkdtemp()
    try:
        out = os.path.join(work, stem + ".docx")
        start = time.monotonic()
        done = subprocess.run([convert, pdf, "-o", out] + extra, capture_output=True)
        seconds = time.monotonic() - start
        if done.returncode or not os.path.exists(out):
            return stem, None, None, seconds
        text = h.docx_analyse(out)[1] or ""
    finally:
        shutil.rmtree(work, ignore_errors=True)
    got = h.tokenize(text)
    seq = 0
    # As the harness does: the better of the two reading orders, MuPDF's and rows.
    for suffix in (".reference.txt", ".reference-rows.txt"):
        path = os.path.join(os.path.dirname(pdf), stem + suffix)
        if not os.path.exists(path):
            continue
        with open(path) as f:
            # A word the PDF hyphenates at a line end is one word; the converter joins it too.
            ref = h.tokenize(re.sub(r"(\w)-\n(\w)", r"\1\2", f.read()))
        if suffix == ".reference.txt":
            recall = sum((collections.Counter(ref) & collections.Counter(got)).values()) / max(len(ref), 1)
        seq = max(seq, 1 - h.word_edit_distance(ref, got) / max(len(ref), len(got), 1))
    return stem, recall, seq, seconds


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("convert")
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--harness", default=os.path.join(HERE, "..", "..", "..", "shared", "eval", "score.py"))
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("extra", nargs="*", help="more tamsel-convert arguments (after --)")
    a = ap.parse_args()
    pdfs = sorted(os.path.join(a.corpus, f) for f in os.listdir(a.corpus) if f.endswith(".pdf"))
    with concurrent.futures.ProcessPoolExecutor(a.jobs) as pool:
        rows = list(pool.map(one, [(a.harness, os.path.abspath(a.convert), p, a.extra) for p in pdfs]))
    kinds = collections.defaultdict(list)
    print(f"{'file':48} recall  seq    seconds")
    for stem, recall, seq, seconds in rows:
        if recall is None:
            print(f"{stem[:48]:48} failed")
            continue
        print(f"{stem[:48]:48} {recall:.3f}  {seq:.3f}  {seconds:6.1f}")
        kinds[stem.rsplit("-", 2)[-2] + " " + stem.rsplit("-", 1)[-1]].append((recall, seq))
    for kind, values in sorted(kinds.items()):
        print(f"{kind:12} median recall {statistics.median(v[0] for v in values):.3f}, "
              f"median text sequence {statistics.median(v[1] for v in values):.3f} ({len(values)} files)")


if __name__ == "__main__":
    main()
