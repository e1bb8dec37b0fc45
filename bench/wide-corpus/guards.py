#!/usr/bin/python3
"""Per-file guards over a converted corpus: every file that breaks, not a median. Renders each
DOCX with LibreOffice and lists the files whose page count changes (and those past 1.2×), whose
pages hold less than half of the PDF page's words, whose text goes missing, whose pictures are
blank or black, whose text keeps U+FFFD or presentation-form characters; for office documents
with a `.truth.json`, how much of their structure came back, element by element: headings (by
their text, and by their level), list items (and those nested under another, where the truth
counts them), tables (by their rows and columns), repeated
header rows (marked once, their repeats gone), footnotes, header, footer.

    bench/wide-corpus/guards.py --corpus DIR --docx DIR [--out REPORT.md] [--jobs N]

The DOCX folder holds `<stem>.docx` per PDF (bench/docx_identity.sh writes one).
"""
import argparse
import collections
import concurrent.futures
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import zipfile

import fitz
from PIL import Image

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
# Han, kana and Hangul run on without spaces (TeX breaks their lines anywhere): one character is
# one word there, a run of letters between spaces elsewhere.
WIDE = "[\u1100-\u11FF\u3040-\u30FF\u3130-\u318F\u3400-\u4DBF\u4E00-\u9FFF\uA960-\uA97F" \
       "\uAC00-\uD7FF\uF900-\uFAFF\U00020000-\U0003FFFF]"
TOKEN = re.compile(f"{WIDE}|(?:(?!{WIDE})[^\\W_])+")
# Arabic and Latin presentation forms, which a word processor cannot search or reshape.
PRESENTATION = re.compile("[\uFB00-\uFB4F\uFB50-\uFDFF\uFE70-\uFEFF]")
HALF_PAGE_MIN_WORDS = 20  # a page with fewer words says little about a page that lost some
# Hebrew, Arabic, Syriac, Thaana... and their presentation forms.
RIGHT_TO_LEFT = re.compile("[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]")
TATWEEL = "\u0640"


def tokens(text):
    """The words of `text`, each side (the PDF's own text, the DOCX's) normalised alike; a word of
    right-to-left script counts letter by letter. A PDF's own text of such script is often in the
    order it was drawn (left to right), without the spaces between its words or with spaces
    inside them where glyphs were set apart, and holds the tatweels that stretched its joints:
    its words say nothing of what the DOCX kept, its letters do."""
    words = TOKEN.findall(unicodedata.normalize("NFKC", text).casefold().replace(TATWEEL, ""))
    out = []
    for word in words:
        if RIGHT_TO_LEFT.search(word):
            out.extend(word)
        else:
            out.append(word)
    return out


def roundtrip(docx_files, out_dir, worker, seconds=120, seconds_per_file=30):
    """Renders the DOCX files to PDF in out_dir with LibreOffice, a profile of its own per worker."""
    profile = f"file://{out_dir}/profile-{worker}"
    try:
        subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--norestore",
                        "--convert-to", "pdf", "--outdir", out_dir] + docx_files,
                       capture_output=True, timeout=seconds + seconds_per_file * len(docx_files))
    except subprocess.TimeoutExpired:
        pass


def docx_texts(package):
    from xml.etree import ElementTree as ET
    texts = {}
    for name in package.namelist():
        if re.match(r"word/(document|footnotes|header\d*|footer\d*)\.xml$", name):
            texts[name] = shown_text(ET.fromstring(package.read(name)))
    return texts


def shown_text(element):
    """The text as the word processor shows it: a paragraph's runs run on into one another
    (a superscript "2" stays part of "x2"), tabs and breaks part words, paragraphs end lines."""
    out = []

    def walk(e):
        if e.tag == W + "t":
            out.append(e.text or "")
        elif e.tag in (W + "tab", W + "br", W + "cr"):
            out.append(" ")
        if e.tag == W + "p":
            out.append("\n")
        for child in e:
            walk(child)
        if e.tag == W + "p":
            out.append("\n")

    walk(element)
    return "".join(out)


def picture_faults(package):
    faults = []
    for name in package.namelist():
        if not name.startswith("word/media/"):
            continue
        try:
            image = Image.open(io.BytesIO(package.read(name))).convert("RGBA")
            # What the reader sees: transparent parts show the white page.
            page = Image.new("RGBA", image.size, (255, 255, 255, 255))
            image = Image.alpha_composite(page, image).convert("L")
        except Exception:
            faults.append(f"{os.path.basename(name)} unreadable")
            continue
        image.thumbnail((64, 64))
        low, high = image.getextrema()
        if high < 16:
            faults.append(f"{os.path.basename(name)} black")
        elif low > 245:
            faults.append(f"{os.path.basename(name)} blank")
    return faults


def paragraph_text(p):
    return " ".join(tokens("".join(t.text or "" for t in p.iter(W + "t"))))


def structure_of(package):
    """What the DOCX holds: its headings (level, text), list items, tables (rows, columns,
    header rows marked, first row's text) and footnotes."""
    from xml.etree import ElementTree as ET
    body = ET.fromstring(package.read("word/document.xml"))
    found = {"headings": [], "list_items": 0, "nested_items": 0, "tables": [], "footnotes": 0}
    for p in body.iter(W + "p"):
        style = p.find(f"{W}pPr/{W}pStyle")
        name = style.get(W + "val", "") if style is not None else ""
        if re.match(r"(?i)heading|titre", name):
            level = re.search(r"\d+$", name)
            found["headings"].append((int(level.group()) if level else 0, paragraph_text(p)))
        numbering = p.find(f"{W}pPr/{W}numPr")
        if numbering is not None:
            found["list_items"] += 1
            level = numbering.find(W + "ilvl")
            found["nested_items"] += int(level is not None and level.get(W + "val", "0") != "0")
    for table in body.iter(W + "tbl"):
        rows = table.findall(W + "tr")
        first = rows[0] if rows else None
        found["tables"].append({
            "rows": len(rows),
            "cols": len(table.findall(f"{W}tblGrid/{W}gridCol")),
            "header_rows": sum(1 for r in rows if r.find(f"{W}trPr/{W}tblHeader") is not None),
            "first_row": " ".join(paragraph_text(p) for p in first.iter(W + "p")) if first is not None else "",
        })
    if "word/footnotes.xml" in package.namelist():
        notes = ET.fromstring(package.read("word/footnotes.xml"))
        found["footnotes"] = sum(1 for n in notes.iter(W + "footnote")
                                 if n.get(W + "type") not in ("separator", "continuationSeparator"))
    return found


def pages_showing(ref_pages, text):
    """How many pages of the source hold the words of `text` in a row."""
    words = text.split()
    if not words:
        return 0
    return sum(1 for page in ref_pages
               if any(page[i:i + len(words)] == words for i in range(len(page) - len(words) + 1)))


def structure_found(found, truth, ref_pages):
    """Per element of the source, (found, in the source): headings by their text and by their
    level too, list items, tables by their shape, and of the tables the PDF shows over several
    pages with their header row again, those whose header row is marked once and whose repeats
    are gone."""
    truth_headings = [(level, " ".join(tokens(text))) for level, text in truth["headings"]]
    texts = collections.Counter(t for _, t in found["headings"])
    by_text = sum((collections.Counter(t for _, t in truth_headings) & texts).values())
    by_level = sum((collections.Counter(truth_headings) & collections.Counter(found["headings"])).values())
    tables = found["tables"]
    matched, repeated, repeated_kept, used = 0, 0, 0, set()
    for t in truth["tables"]:
        k = next((i for i, f in enumerate(tables) if i not in used
                  and (f["rows"], f["cols"]) == (t["rows"], t["cols"])), None)
        if k is not None:
            used.add(k)
            matched += 1
        # A header the PDF shows once (the table fits on one page) says nothing of repeats.
        header = tables[k]["first_row"] if k is not None else None
        if t["header_repeats"] and (header is None or pages_showing(ref_pages, header) > 1):
            repeated += 1
            repeated_kept += int(header is not None and tables[k]["header_rows"] == 1)
    out = {
        "headings": (by_text, len(truth_headings), len(found["headings"])),
        "heading_levels": (by_level, len(truth_headings), len(found["headings"])),
        "list_items": (min(found["list_items"], truth["list_items"]), truth["list_items"],
                       found["list_items"]),
        "tables": (matched, len(truth["tables"]), len(tables)),
        "repeated_headers": (repeated_kept, repeated, repeated_kept),
        "footnotes": (min(found["footnotes"], len(truth["footnotes"])), len(truth["footnotes"]),
                      found["footnotes"]),
    }
    if "nested_items" in truth:  # items under another, at a deeper level of their list
        out["nested_items"] = (min(found["nested_items"], truth["nested_items"]),
                               truth["nested_items"], found["nested_items"])
    return out


def judge(stem, corpus, docx_dir, rendered):
    pdf_path = os.path.join(corpus, stem + ".pdf")
    docx_path = os.path.join(docx_dir, stem + ".docx")
    row = {"file": stem, "faults": []}
    if not os.path.exists(docx_path):
        row["faults"].append("no DOCX")
        return row
    source = fitz.open(pdf_path)
    ref_pages = [tokens(page.get_text("text")) for page in source]
    with zipfile.ZipFile(docx_path) as package:
        texts = docx_texts(package)
        row["faults"] += picture_faults(package)
        everything = " ".join(texts.values())
        bad = everything.count("\uFFFD")
        if bad:
            row["faults"].append(f"{bad} U+FFFD")
        forms = len(PRESENTATION.findall(everything))
        if forms:
            row["faults"].append(f"{forms} presentation forms")
        truth_path = os.path.join(corpus, stem + ".truth.json")
        if os.path.exists(truth_path):
            with open(truth_path) as f:
                truth = json.load(f)
            row["structure"] = structure_found(structure_of(package), truth, ref_pages)
            header = int(any(n.startswith("word/header") for n in texts))
            footer = int(any(n.startswith("word/footer") for n in texts))
            has_header, has_footer = int(truth["header"] is not None), int(truth["footer"] is not None)
            row["structure"]["header"] = (min(header, has_header), has_header, header)
            row["structure"]["footer"] = (min(footer, has_footer), has_footer, footer)
            missed = [key for key, (got, total, _) in row["structure"].items() if got < total]
            if missed:
                row["faults"].append("structure missed: " + ", ".join(missed))
    ref = collections.Counter(t for page in ref_pages for t in page)
    out = collections.Counter(tokens(everything))
    if sum(ref.values()):
        recall = sum((ref & out).values()) / sum(ref.values())
        row["recall"] = round(recall, 3)
        if recall < 0.9:
            row["faults"].append(f"text missing (recall {recall:.2f})")
    round_trip = os.path.join(rendered, stem + ".pdf")
    if not os.path.exists(round_trip):
        row["faults"].append("LibreOffice could not render it")
        return row
    shown = fitz.open(round_trip)
    row["pages"] = (len(source), len(shown))
    if len(shown) != len(source):
        ratio = len(shown) / len(source)
        row["faults"].append(f"pages {len(source)} → {len(shown)}" + (" (over 1.2×)" if ratio > 1.2 else ""))
    thin = [i + 1 for i in range(min(len(source), len(shown)))
            if len(ref_pages[i]) >= HALF_PAGE_MIN_WORDS
            and len(tokens(shown[i].get_text("text"))) < len(ref_pages[i]) / 2]
    if thin:
        row["faults"].append(f"{len(thin)} pages with less than half their words (first: {thin[:5]})")
    return row


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--docx", required=True)
    ap.add_argument("--out", default=None)
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    a = ap.parse_args()
    locked = set()
    manifest = os.path.join(a.corpus, "manifest.tsv")
    if os.path.exists(manifest):  # files that need a password the converter was not given
        with open(manifest) as f:
            locked = {l.split("\t")[0][:-4] for l in f if "needs-password" in l}
    stems = sorted(f[:-4] for f in os.listdir(a.corpus) if f.endswith(".pdf") and f[:-4] not in locked)
    rendered = tempfile.mkdtemp()
    try:
        docx = [os.path.join(a.docx, s + ".docx") for s in stems if os.path.exists(os.path.join(a.docx, s + ".docx"))]
        chunks = [docx[i::a.jobs] for i in range(a.jobs)]
        with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
            list(pool.map(lambda w: roundtrip(chunks[w], rendered, w) if chunks[w] else None, range(a.jobs)))
        with concurrent.futures.ProcessPoolExecutor(a.jobs) as pool:
            rows = list(pool.map(judge, stems, [a.corpus] * len(stems), [a.docx] * len(stems),
                                 [rendered] * len(stems)))
    finally:
        shutil.rmtree(rendered, ignore_errors=True)
    report(rows, a.out)


def report(rows, out_path):
    lines = ["# Per-file guards", ""]
    paged = [r for r in rows if "pages" in r]
    exact = sum(1 for r in paged if r["pages"][0] == r["pages"][1])
    over = sum(1 for r in paged if r["pages"][1] > 1.2 * r["pages"][0])
    pictures = sum(1 for r in rows if any(f.endswith(("black", "blank")) for f in r["faults"]))
    replacement = sum(1 for r in rows if any("U+FFFD" in f or "presentation" in f for f in r["faults"]))
    thin = sum(1 for r in rows if any("less than half" in f for f in r["faults"]))
    missing = sum(1 for r in rows if any("text missing" in f for f in r["faults"]))
    lines += [f"- files: {len(rows)}; rendered: {len(paged)}",
              f"- page count exact: {exact} of {len(paged)} ({100 * exact / max(len(paged), 1):.0f} %); over 1.2×: {over}",
              f"- files with a blank or black picture: {pictures}",
              f"- files with U+FFFD or presentation forms: {replacement}",
              f"- files with a page holding less than half its words: {thin}",
              f"- files with text missing (recall < 0.9): {missing}", ""]
    structured = [r for r in rows if "structure" in r]
    if structured:
        lines += ["## Structure of the office documents (found / in the source, summed)", ""]
        for key in ["headings", "heading_levels", "list_items", "nested_items", "tables",
                    "repeated_headers", "footnotes", "header", "footer"]:
            if not any(key in r["structure"] for r in structured):
                continue
            counted = [r["structure"][key] for r in structured if key in r["structure"]]
            found = sum(c[0] for c in counted)
            total = sum(c[1] for c in counted)
            extra = sum(max(0, c[2] - c[1]) for c in counted)
            lines.append(f"- {key}: {found} of {total} found" + (f", {extra} more than the source" if extra else ""))
        lines.append("")
    lines += ["## Files with a fault", "", "| file | faults |", "|---|---|"]
    lines += [f"| {r['file']} | {'; '.join(r['faults'])} |" for r in rows if r["faults"]]
    text = "\n".join(lines) + "\n"
    if out_path:
        with open(out_path, "w") as f:
            f.write(text)
    sys.stdout.write(text[:text.index("## Files with a fault")])


if __name__ == "__main__":
    main()
