#!/usr/bin/env python3
"""Fonts of converted documents, per corpus file: the share of the PDF's text whose DOCX font is
the PDF's own family (over all text, and over the text in families readers have), and the share
of runs carrying letter spacing (w:spacing in w:rPr).

    bench/font_bench.py CONVERTER CORPUS_DIR [OUT_DIR]
"""
import collections, os, re, subprocess, sys, tempfile, zipfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
ALIASES = {"helvetica": "arial", "times": "timesnewroman", "timesroman": "timesnewroman",
           "courier": "couriernew", "arialmt": "arial", "couriernewps": "couriernew"}


def known_families():
    source = open(os.path.join(HERE, "..", "converter", "analyse", "fonts.cpp")).read()
    # The families written under their own name: those readers have a twin of.
    return {key(m) for m in re.findall(r'\{"([^"]+)", "[0-9A-F]{20}".*, true\},', source)}


def key(name):
    return name.replace(" ", "").lower()


def pdf_family(name):
    if len(name) > 7 and name[6] == "+" and name[:6].isupper() and name[:6].isalpha():
        name = name[7:]
    name = re.split(r"[,-]", name)[0]
    for suffix in ("PSMT", "MT", "PS"):
        if len(name) > 4 and name.endswith(suffix):
            name = name[: -len(suffix)]
            break
    k = key(name)
    return ALIASES.get(k, k)


def pdf_text(pdf):
    out = subprocess.run(["mutool", "draw", "-q", "-F", "stext", "-o", "-", pdf],
                         capture_output=True).stdout
    counts = collections.Counter()
    try:
        root = ET.fromstring(out)
    except ET.ParseError:
        return counts
    for font in root.iter("font"):
        n = sum(1 for c in font.iter("char") if c.get("c", " ").strip())
        counts[pdf_family(font.get("name", ""))] += n
    return counts


def docx_text(docx):
    counts, runs, spaced = collections.Counter(), 0, 0
    with zipfile.ZipFile(docx) as z:
        for name in z.namelist():
            if not re.match(r"word/(document|header\d|footer\d)\.xml$", name):
                continue
            root = ET.fromstring(z.read(name))
            for r in root.iter(W + "r"):
                text = "".join(t.text or "" for t in r.iter(W + "t"))
                if not text:
                    continue
                runs += 1
                rpr = r.find(W + "rPr")
                fonts = rpr.find(W + "rFonts") if rpr is not None else None
                family = key(fonts.get(W + "ascii", "")) if fonts is not None else ""
                counts[family] += sum(1 for c in text if not c.isspace())
                if rpr is not None and rpr.find(W + "spacing") is not None:
                    spaced += 1
    return counts, runs, spaced


def main():
    converter, corpus = sys.argv[1], sys.argv[2]
    out = sys.argv[3] if len(sys.argv) > 3 else tempfile.mkdtemp(prefix="font-bench-")
    known = known_families()
    total = collections.Counter()
    print(f"{'file':40} {'own%':>6} {'known%':>7} {'spaced runs':>12}")
    for name in sorted(os.listdir(corpus)):
        if not name.endswith(".pdf"):
            continue
        pdf, docx = os.path.join(corpus, name), os.path.join(out, name[:-4] + ".docx")
        if subprocess.run([converter, pdf, "-o", docx], capture_output=True).returncode:
            print(f"{name:40} conversion failed")
            continue
        in_pdf = pdf_text(pdf)
        in_docx, runs, spaced = docx_text(docx)
        own = sum(min(n, in_docx[f]) for f, n in in_pdf.items())
        known_text = sum(n for f, n in in_pdf.items() if f in known)
        own_known = sum(min(n, in_docx[f]) for f, n in in_pdf.items() if f in known)
        all_text = sum(in_pdf.values())
        pct = lambda a, b: f"{100 * a / b:5.1f}" if b else "    -"
        print(f"{name[:40]:40} {pct(own, all_text):>6} {pct(own_known, known_text):>7} "
              f"{spaced:5}/{runs:<5} {pct(spaced, runs)}")
        total.update(own=own, all=all_text, own_known=own_known, known=known_text,
                     runs=runs, spaced=spaced)
    print(f"{'all':40} {100 * total['own'] / max(1, total['all']):5.1f} "
          f"{100 * total['own_known'] / max(1, total['known']):7.1f} "
          f"{total['spaced']:5}/{total['runs']:<5} "
          f"{100 * total['spaced'] / max(1, total['runs']):5.1f}")


if __name__ == "__main__":
    main()
