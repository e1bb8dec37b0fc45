#!/usr/bin/python3
"""ODT beside DOCX: converts every PDF of a corpus to ODT (and DOCX) with tamsel-convert, renders
both with LibreOffice and prints, per file and in total, the page count ratio and the text order
against the PDF, with the fidelity harness's own measures (its tokens and word-sequence
similarity on the document's text in document order).

    bench/odt_bench.py TAMSEL_CONVERT [--corpus DIR] [--harness score.py] [--jobs N] [--files a,b]
                       [--every N] [--formats docx,odt] [--keep DIR]

--every N takes every Nth PDF of the corpus in name order (a sample of a large corpus that stays
the same from run to run); --keep DIR keeps each document and its rendering there, to be looked at.
"""
import argparse
import concurrent.futures
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SHARED = os.path.join(HERE, "..", "..", "shared")


def load_harness(path):
    sys.path.insert(0, os.path.dirname(os.path.abspath(path)))
    import score
    return score


def odt_text(path):
    """Paragraphs and headings of content.xml in document order, as the harness reads a DOCX."""
    import zipfile
    from xml.etree import ElementTree as ET
    T = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"
    root = ET.fromstring(zipfile.ZipFile(path).read("content.xml"))

    def flat(node):
        parts = [node.text or ""]
        for child in node:
            if child.tag in (T + "s", T + "tab", T + "line-break"):
                parts.append(" ")
            elif child.tag != T + "note-citation":
                parts.append(flat(child))
            parts.append(child.tail or "")
        return "".join(parts)

    return "\n".join(flat(p) for p in root.iter() if p.tag in (T + "p", T + "h"))


def text_order(h, reference_pdf, document, shown_pdf):
    ref = h.open_pdf(reference_pdf)
    out = h.open_pdf(shown_pdf)
    text = odt_text(document) if document.endswith(".odt") else h.docx_analyse(document)[1]
    shown = h.tokenize(text or "")
    best = 0.0
    for text in (h.pdf_text(ref), h.pdf_text_rows(ref)):
        tokens = h.tokenize(text)
        if not tokens:
            return None, ref.page_count, out.page_count
        distance = h.word_edit_distance(tokens, shown)
        best = max(best, 1 - distance / max(len(tokens), len(shown)))
    return best, ref.page_count, out.page_count


def one(args):
    harness_path, convert, pdf, work, formats, keep = args
    h = load_harness(harness_path)
    stem = os.path.splitext(os.path.basename(pdf))[0]
    folder = tempfile.mkdtemp(dir=work)
    row = {"file": stem}
    for fmt in ("docx", "odt"):
        row[fmt] = None
        if fmt not in formats:
            row[fmt] = ""  # not asked for
            continue
        out = os.path.join(folder, f"{stem}.{fmt}")
        done = subprocess.run([convert, pdf, "--format", fmt, "-o", out], capture_output=True,
                              timeout=600)
        if done.returncode or not os.path.exists(out):
            row[fmt] = None
            continue
        shown, _, _ = h.lo_to_pdf(out, os.path.join(folder, fmt), os.path.join(folder, "lo"), 300)
        if not shown:
            row[fmt] = None
            continue
        seq, ref_pages, out_pages = text_order(h, pdf, out, shown)
        row[fmt] = {"seq": seq, "ratio": out_pages / ref_pages}
        if keep:
            shutil.copy(out, keep)
            shutil.copy(shown, os.path.join(keep, f"{stem}.{fmt}.pdf"))
    shutil.rmtree(folder, ignore_errors=True)
    return row


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("convert")
    ap.add_argument("--corpus", default=os.path.join(SHARED, "corpus"))
    ap.add_argument("--harness", default=os.path.join(SHARED, "eval", "score.py"))
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--files", default="")
    ap.add_argument("--every", type=int, default=1)
    ap.add_argument("--formats", default="docx,odt")
    ap.add_argument("--keep", default="")
    a = ap.parse_args()
    formats = a.formats.split(",")
    if a.keep:
        os.makedirs(a.keep, exist_ok=True)
    locked = set()
    manifest = os.path.join(a.corpus, "manifest.tsv")
    if os.path.exists(manifest):
        with open(manifest) as f:
            locked = {l.split("\t")[0] for l in f if "needs-password" in l}
    names = a.files.split(",") if a.files else sorted(
        f for f in os.listdir(a.corpus) if f.endswith(".pdf") and f not in locked)[::a.every]
    work = tempfile.mkdtemp()
    try:
        jobs = [(a.harness, os.path.abspath(a.convert), os.path.join(a.corpus, n), work, formats,
                 os.path.abspath(a.keep) if a.keep else "") for n in names]
        with concurrent.futures.ProcessPoolExecutor(a.jobs) as pool:
            rows = list(pool.map(one, jobs))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    def cell(r):
        if r == "":
            return "-".ljust(16)
        if r is None:
            return "failed".ljust(16)
        seq = "  -  " if r["seq"] is None else f"{r['seq']:.3f}"
        return f"{seq} {r['ratio']:5.2f}x".ljust(16)

    print(f"{'file':40} {'DOCX order/pages':16} {'ODT order/pages':16}")
    for r in rows:
        print(f"{r['file'][:40]:40} {cell(r['docx'])} {cell(r['odt'])}")
    for fmt in formats:
        done = [r[fmt] for r in rows if r[fmt]]
        seqs = [d["seq"] for d in done if d["seq"] is not None]
        within = sum(1 for d in done if 1 / 1.2 <= d["ratio"] <= 1.2)
        print(f"{fmt.upper()}: {len(done)} of {len(rows)} rendered; text order median "
              f"{statistics.median(seqs) if seqs else 0:.3f}; page count within 1.2x on "
              f"{within} of {len(rows)} ({100 * within / max(len(rows), 1):.0f} %)")


if __name__ == "__main__":
    main()
