#!/usr/bin/python3
"""Text order measured on letters, for the scripts whose words the harness cannot count.

The harness's reference text is MuPDF's: it keeps right-to-left text as drawn (reversed when a
TeX engine drew it left to right) and finds no space between words set as tightly as justified
Arabic is. A DOCX that holds that text in reading order, its words apart, shares no word with
it. Here both sides are reduced to their letters and digits (NFKC, case folded, spaces and
punctuation left out), cut into overlapping runs of four, and compared with the harness's edit
distance against poppler's reading of the PDF (pdftotext, which puts right-to-left text in
reading order, and reads vertical columns down). Reversed letters share no run; a missing space
costs nothing.

    bench/wide-corpus/letter_order.py --corpus DIR --docx DIR [--tags rtl,cjk] [--files a.pdf,...]
        [--harness ../shared/eval] [--jobs N]

Prints one line per file (similarity, 1 is the PDF's order) and the median per tag.
"""
import argparse
import concurrent.futures
import os
import re
import statistics
import subprocess
import sys
import unicodedata

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LETTERS = re.compile(r"[^\W_]")
RUN = 4  # letters per token: enough for runs to be told apart, few enough for typos to cost little


def letter_runs(text):
    letters = LETTERS.findall(unicodedata.normalize("NFKC", text).casefold())
    return ["".join(letters[i:i + RUN]) for i in range(max(0, len(letters) - RUN + 1))]


def poppler_text(pdf):
    done = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True,
                          timeout=600)
    return done.stdout.decode("utf-8", "replace")


def similarity(harness, pdf, docx):
    if not os.path.exists(docx):
        return 0.0
    _, text = harness.docx_analyse(docx)
    ref, out = letter_runs(poppler_text(pdf)), letter_runs(text or "")
    if not ref:
        return None
    return 1 - harness.word_edit_distance(ref, out) / max(len(ref), len(out))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--docx", required=True)
    ap.add_argument("--tags", default="rtl,cjk")
    ap.add_argument("--files", default="")
    ap.add_argument("--harness", default=os.path.join(ROOT, "..", "shared", "eval"))
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    a = ap.parse_args()
    sys.path.insert(0, a.harness)
    import score as harness

    tags = {}
    with open(os.path.join(a.corpus, "manifest.tsv")) as f:
        next(f)
        for line in f:
            cols = line.rstrip("\n").split("\t")
            tags[cols[0]] = cols[4].split(",")
    wanted = set(a.tags.split(","))
    files = a.files.split(",") if a.files else sorted(
        name for name, t in tags.items() if wanted & set(t))
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        scores = list(pool.map(
            lambda name: similarity(harness, os.path.join(a.corpus, name),
                                    os.path.join(a.docx, name[:-4] + ".docx")), files))
    by_tag = {}
    for name, s in zip(files, scores):
        print(f"{name}\t{'-' if s is None else f'{s:.3f}'}")
        for t in tags.get(name, []):
            if s is not None and (not a.files and t in wanted or a.files):
                by_tag.setdefault(t, []).append(s)
    for t, values in sorted(by_tag.items()):
        print(f"median {t}: {statistics.median(values):.3f} ({len(values)} files)")


if __name__ == "__main__":
    main()
