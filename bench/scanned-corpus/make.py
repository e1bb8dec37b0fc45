#!/usr/bin/python3
"""A scanned corpus made from text PDFs: each page rendered to a picture at 200 and 300 dpi,
clean or as a poor office scan (noise, a 1–3° skew, one page turned upside down), wrapped as an
image-only PDF. The text of the original is kept beside it as `<stem>.reference.txt` (and in rows,
`<stem>.reference-rows.txt`), and a
manifest.tsv tags each file, so that the OCR is scored against what the page really says.

    bench/scanned-corpus/make.py OUT_DIR [--corpus DIR] [--max-pages 4]

The same inputs give the same files (a seeded generator).
"""
import argparse
import io
import os
import random
import sys

import fitz
import numpy
from PIL import Image, ImageFilter

HERE = os.path.dirname(os.path.abspath(__file__))
# Text documents of the public corpus in scripts the OCR knows (Latin), one to a few pages each.
SOURCES = ["pypdf-trivial-lo-writer", "pypdf-pdflatex-4-pages", "pypdf-multicolumn",
           "plumber-2023-06-20-PV", "signed-attestation", "deb-R-intro", "p2d-demo",
           "pdfjs-tracemonkey", "pymupdf-symbol-list", "plumber-nics-background-checks",
           "deb-refcard-fr-a4", "pypdf-lo-form"]


def harness():
    sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "shared", "eval"))
    import score
    return score


def render(page, dpi):
    pixmap = page.get_pixmap(dpi=dpi, colorspace=fitz.csGRAY, alpha=False)
    return Image.frombytes("L", (pixmap.width, pixmap.height), pixmap.samples)


def degrade(image, rng, skew, turn):
    """An office scanner's faults: a slight blur, speckle noise, a skew, maybe upside down."""
    image = image.filter(ImageFilter.GaussianBlur(0.6))
    pixels = numpy.asarray(image, dtype=numpy.int16)
    noise = numpy.random.default_rng(rng.randint(0, 1 << 30)).normal(0, 18, pixels.shape)
    pixels = numpy.clip(pixels + noise, 0, 255).astype(numpy.uint8)
    image = Image.fromarray(pixels)
    image = image.rotate(skew, resample=Image.BICUBIC, expand=False, fillcolor=255)
    if turn:
        image = image.rotate(180)
    return image


def image_pdf(pages, size_points, dpi, out_path):
    document = fitz.open()
    for image, (width, height) in zip(pages, size_points):
        page = document.new_page(width=width, height=height)
        data = io.BytesIO()
        # 1-bit for a clean black-and-white scan would lose the grey noise: keep 8-bit, as JPEG
        # the way scanners write it.
        image.save(data, "JPEG", quality=80, dpi=(dpi, dpi))
        page.insert_image(page.rect, stream=data.getvalue())
    document.save(out_path, garbage=3, deflate=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--corpus", default=os.path.join(HERE, "..", "..", "..", "shared", "corpus"))
    ap.add_argument("--max-pages", type=int, default=4)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    rng = random.Random(20261221)
    rows = []
    for stem in SOURCES:
        path = os.path.join(a.corpus, stem + ".pdf")
        if not os.path.exists(path):
            continue
        source = fitz.open(path)
        count = min(len(source), a.max_pages)
        reference = "\n".join(source[i].get_text("text") for i in range(count))
        # The text in rows too (lines top to bottom, words left to right), the harness's other
        # reading order: tables and forms read row by row.
        kept = fitz.open(path)
        kept.select(list(range(count)))
        rows_reference = harness().pdf_text_rows(kept)
        sizes = [(source[i].rect.width, source[i].rect.height) for i in range(count)]
        for dpi in (200, 300):
            for noisy in (False, True):
                name = f"{stem}-{dpi}dpi-{'noisy' if noisy else 'clean'}"
                turned = rng.randrange(count) if noisy else -1
                pages = []
                for i in range(count):
                    image = render(source[i], dpi)
                    if noisy:
                        image = degrade(image, rng, rng.choice([-1, 1]) * rng.uniform(1, 3), i == turned)
                    pages.append(image)
                image_pdf(pages, sizes, dpi, os.path.join(a.out, name + ".pdf"))
                with open(os.path.join(a.out, name + ".reference.txt"), "w") as f:
                    f.write(reference)
                with open(os.path.join(a.out, name + ".reference-rows.txt"), "w") as f:
                    f.write(rows_reference)
                tags = ["scanned", f"dpi{dpi}", "noisy" if noisy else "clean"]
                rows.append(f"{name}.pdf\tmade-here\t{stem}.pdf\tCC0\t{','.join(tags)}\t{count}\t")
    with open(os.path.join(a.out, "manifest.tsv"), "w") as f:
        f.write("file\tsource\tsource_path\tlicense\ttags\tpages\tpassword\n")
        f.write("\n".join(rows) + "\n")
    print(f"{len(rows)} scanned PDFs in {a.out}")


if __name__ == "__main__":
    main()
