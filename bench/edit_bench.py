#!/usr/bin/python3
"""Editing benchmark: a converted document must behave like a normal one when edited. Adds a
sentence to a few body paragraphs of each DOCX of a folder (each edit in its own copy), renders
the original and every copy with LibreOffice, and lists the documents where an edit leaves a page
nearly empty or pushes the document on by more than one page.

    bench/edit_bench.py --docx DIR [--edits N] [--sample K] [--out REPORT.md] [--jobs N]

--sample K keeps every K-th document (sorted by name), for a quicker run on a large corpus.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import statistics
import sys
import tempfile
import zipfile

import fitz

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "wide-corpus"))
import guards  # noqa: E402  (its LibreOffice round trip)

SENTENCE = " This sentence was added to the paragraph to see how the page flows after an edit."
MIN_WORDS = 12  # a paragraph edited holds at least this many words
# A page is nearly empty when it holds fewer words than this share of the document's median
# page (and fewer than NEARLY_EMPTY_WORDS at most).
NEARLY_EMPTY_SHARE = 0.15
NEARLY_EMPTY_WORDS = 12
BODY_P = re.compile(rb"<w:p[ >].*?</w:p>", re.S)
TEXT = re.compile(rb"<w:t(?: [^>]*)?>([^<]*)</w:t>")


def body_paragraphs(xml):
    """Spans of the body's own paragraphs (not in tables, text boxes or notes) and their words."""
    body = xml.find(b"<w:body>")
    out = []
    depth_table = 0
    pos = body
    # Paragraphs inside tables and text boxes are skipped: a sentence added there grows a cell.
    for m in BODY_P.finditer(xml, body):
        before = xml[pos:m.start()]
        depth_table += before.count(b"<w:tbl>") - before.count(b"</w:tbl>")
        pos = m.start()
        chunk = m.group(0)
        if depth_table > 0 or b"<w:txbxContent" in chunk or b"<w:p>" in chunk[5:] or b"<w:p " in chunk[5:]:
            continue
        words = len(b" ".join(TEXT.findall(chunk)).split())
        if words >= MIN_WORDS:
            out.append((m.start(), m.end(), words))
    return out


def edited_copy(src, dst, paragraph):
    start, end, _ = paragraph
    with zipfile.ZipFile(src) as package:
        xml = package.read("word/document.xml")
        chunk = xml[start:end]
        last = None
        for last in TEXT.finditer(chunk):
            pass
        if last is None:
            return False
        tag_end = chunk.rfind(b">", 0, last.start(1)) + 1
        opening = chunk[last.start():tag_end]
        if b"xml:space" not in opening:
            opening = b'<w:t xml:space="preserve">'
        new_chunk = chunk[:last.start()] + opening + last.group(1) + SENTENCE.encode() + b"</w:t>" + chunk[last.end():]
        xml = xml[:start] + new_chunk + xml[end:]
        with zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as out:
            for item in package.infolist():
                out.writestr(item, xml if item.filename == "word/document.xml" else package.read(item.filename))
    return True


def render(files, out_dir, worker):
    if files:  # the time this benchmark has always allowed its renders
        guards.roundtrip(files, out_dir, worker, seconds=180, seconds_per_file=60)


def page_words(pdf):
    try:
        with fitz.open(pdf) as doc:
            return [len(page.get_text("text").split()) for page in doc]
    except Exception:
        return None


def nearly_empty(words, median):
    limit = min(NEARLY_EMPTY_WORDS, NEARLY_EMPTY_SHARE * median)
    return sum(1 for w in words if w < limit)


def judge(stem, edits, rendered):
    before = page_words(os.path.join(rendered, stem + ".pdf"))
    row = {"file": stem, "edits": 0, "faults": []}
    if not before:
        row["faults"].append("LibreOffice could not render it")
        return row
    median = statistics.median(before)
    empty_before = nearly_empty(before, median)
    for e in range(edits):
        after = page_words(os.path.join(rendered, f"{stem}.edit{e}.pdf"))
        if after is None:
            continue
        row["edits"] += 1
        if nearly_empty(after, median) > empty_before:
            row["faults"].append(f"edit {e + 1}: a page nearly empty ({len(before)} → {len(after)} pages)")
        elif len(after) - len(before) > 1:
            row["faults"].append(f"edit {e + 1}: {len(before)} → {len(after)} pages")
    return row


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--docx", required=True)
    ap.add_argument("--edits", type=int, default=2, help="paragraphs edited per document")
    ap.add_argument("--sample", type=int, default=1)
    ap.add_argument("--out", default=None)
    ap.add_argument("--jobs", type=int, default=4)
    a = ap.parse_args()
    stems = sorted(f[:-5] for f in os.listdir(a.docx) if f.endswith(".docx"))[::a.sample]
    work = tempfile.mkdtemp(prefix="edit-bench-")
    try:
        to_render, planned = [], {}
        for stem in stems:
            src = os.path.join(a.docx, stem + ".docx")
            original = os.path.join(work, stem + ".docx")
            shutil.copy(src, original)
            to_render.append(original)
            with zipfile.ZipFile(src) as package:
                paragraphs = body_paragraphs(package.read("word/document.xml"))
            # Spread over the document: the paragraphs at 1/(n+1), 2/(n+1)... of the list.
            chosen = [paragraphs[len(paragraphs) * (k + 1) // (a.edits + 1)]
                      for k in range(a.edits)] if len(paragraphs) >= a.edits else paragraphs
            planned[stem] = 0
            for e, paragraph in enumerate(chosen):
                copy = os.path.join(work, f"{stem}.edit{e}.docx")
                if edited_copy(src, copy, paragraph):
                    to_render.append(copy)
                    planned[stem] = e + 1
        rendered = os.path.join(work, "pdf")
        os.makedirs(rendered)
        chunks = [to_render[i::a.jobs] for i in range(a.jobs)]
        with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
            list(pool.map(lambda w: render(chunks[w], rendered, w), range(a.jobs)))
        rows = [judge(stem, planned[stem], rendered) for stem in stems]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    report(rows, a.out)


def report(rows, out_path):
    edited = [r for r in rows if r["edits"]]
    empty = [r for r in edited if any("nearly empty" in f for f in r["faults"])]
    pushed = [r for r in edited if any(f.endswith("pages") and "nearly" not in f for f in r["faults"])]
    lines = ["# Editing benchmark", "",
             f"- documents: {len(rows)}; edited: {len(edited)}; edits: {sum(r['edits'] for r in edited)}",
             f"- documents where an edit leaves a page nearly empty: {len(empty)}",
             f"- documents where an edit pushes more than one page: {len(pushed)}", "",
             "| file | faults |", "|---|---|"]
    lines += [f"| {r['file']} | {'; '.join(r['faults'])} |" for r in rows if r["faults"]]
    text = "\n".join(lines) + "\n"
    if out_path:
        with open(out_path, "w") as f:
            f.write(text)
    sys.stdout.write("\n".join(lines[:5]) + "\n")


if __name__ == "__main__":
    main()
