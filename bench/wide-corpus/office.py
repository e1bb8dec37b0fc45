#!/usr/bin/python3
"""Office documents whose structure is known: DOCX written here (headings, nested lists, tables
with a repeated header row, footnotes, headers and footers, two-column sections, landscape
sections, pictures, several fonts), some turned into ODT, all printed to PDF by LibreOffice. Each
PDF gets a `<stem>.truth.json` beside it: what a converter should find again.

    bench/wide-corpus/office.py OUT_DIR [COUNT]

The same COUNT gives the same documents (a seeded generator).
"""
import copy
import io
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

from docx import Document
from docx.enum.section import WD_ORIENT
from docx.enum.text import WD_ALIGN_PARAGRAPH
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
from docx.shared import Cm, Pt
from PIL import Image, ImageDraw

FONTS = ["Carlito", "Caladea", "Liberation Serif", "Liberation Sans", "DejaVu Sans",
         "DejaVu Serif", "Liberation Mono"]
WORDS = ("le la les un une des et ou mais donc rapport projet analyse résultat étude client "
         "service qualité données période mesure système réseau budget équipe réunion contrat "
         "article annexe objectif méthode calcul valeur marché production document version "
         "the of and report project analysis result study customer quality data period "
         "measure system network budget team meeting contract annex method value").split()


def sentence(rng, low=6, high=16):
    words = [rng.choice(WORDS) for _ in range(rng.randint(low, high))]
    return words[0].capitalize() + " " + " ".join(words[1:]) + "."


def paragraph_text(rng, sentences=(2, 6)):
    return " ".join(sentence(rng) for _ in range(rng.randint(*sentences)))


def picture(rng):
    image = Image.new("RGB", (320, 200), (rng.randint(180, 255), rng.randint(180, 255), 255))
    draw = ImageDraw.Draw(image)
    for _ in range(6):
        x0, y0 = rng.randint(0, 280), rng.randint(0, 160)
        draw.rectangle([x0, y0, x0 + rng.randint(10, 60), y0 + rng.randint(10, 40)],
                       fill=(rng.randint(0, 200), rng.randint(0, 200), rng.randint(0, 200)))
    data = io.BytesIO()
    image.save(data, "PNG")
    data.seek(0)
    return data


def add_footnote(document, paragraph, text, footnotes):
    """python-docx writes no footnotes: add the part's entry and the reference by hand."""
    part = document.part
    notes = footnotes.setdefault("part", None)
    if notes is None:
        from docx.opc.constants import RELATIONSHIP_TYPE as RT
        from docx.opc.packuri import PackURI
        from docx.opc.part import Part
        xml = ('<w:footnotes xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
               '<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>'
               '<w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>'
               '</w:footnotes>')
        notes = Part(PackURI("/word/footnotes.xml"),
                     "application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml",
                     xml.encode(), part.package)
        part.relate_to(notes, RT.FOOTNOTES)
        footnotes["part"] = notes
        footnotes["items"] = []
    note_id = len(footnotes["items"]) + 1
    footnotes["items"].append((note_id, text))
    run = paragraph.add_run()
    reference = OxmlElement("w:footnoteReference")
    reference.set(qn("w:id"), str(note_id))
    properties = OxmlElement("w:rPr")
    style = OxmlElement("w:vertAlign")
    style.set(qn("w:val"), "superscript")
    properties.append(style)
    run._r.append(properties)
    run._r.append(reference)


def finish_footnotes(footnotes):
    if not footnotes.get("part"):
        return
    from xml.sax.saxutils import escape
    body = "".join(
        f'<w:footnote w:id="{i}"><w:p><w:r><w:rPr><w:vertAlign w:val="superscript"/></w:rPr>'
        f'<w:footnoteRef/></w:r><w:r><w:t xml:space="preserve"> {escape(t)}</w:t></w:r></w:p></w:footnote>'
        for i, t in footnotes["items"])
    blob = footnotes["part"].blob.decode()
    footnotes["part"]._blob = blob.replace("</w:footnotes>", body + "</w:footnotes>").encode()


def set_columns(section, count):
    cols = section._sectPr.find(qn("w:cols"))
    if cols is None:
        cols = OxmlElement("w:cols")
        section._sectPr.append(cols)
    cols.set(qn("w:num"), str(count))
    cols.set(qn("w:space"), "708")


def repeat_header(row):
    properties = row._tr.get_or_add_trPr()
    header = OxmlElement("w:tblHeader")
    properties.append(header)


def make_document(rng, index):
    document = Document()
    font = rng.choice(FONTS)
    document.styles["Normal"].font.name = font
    document.styles["Normal"].font.size = Pt(rng.choice([10, 11, 12]))
    truth = {"font": font, "headings": [], "list_items": 0, "nested_items": 0, "tables": [],
             "footnotes": [],
             "header": None, "footer": None, "columns": False, "landscape": False, "pictures": 0}
    section = document.sections[0]
    section.page_width, section.page_height = Cm(21), Cm(29.7)
    if rng.random() < 0.6:
        text = f"Rapport {index} — {rng.choice(WORDS)}"
        section.header.paragraphs[0].text = text
        truth["header"] = text
    if rng.random() < 0.6:
        text = f"Document interne {index}"
        section.footer.paragraphs[0].text = text
        truth["footer"] = text
    footnotes = {}
    document.add_heading(f"Titre du document {index}", level=0)
    for chapter in range(rng.randint(2, 5)):
        title = f"{chapter + 1}. {sentence(rng, 2, 5)[:-1]}"
        document.add_heading(title, level=1)
        truth["headings"].append([1, title])
        for _ in range(rng.randint(1, 3)):
            paragraph = document.add_paragraph(paragraph_text(rng))
            if rng.random() < 0.3:
                paragraph.alignment = WD_ALIGN_PARAGRAPH.JUSTIFY
            if rng.random() < 0.25:
                note = sentence(rng, 4, 10)
                add_footnote(document, paragraph, note, footnotes)
                truth["footnotes"].append(note)
        kind = rng.choice(["bullets", "numbers", "nested", "table", "picture", "sub", "long_table"])
        if kind in ("bullets", "numbers", "nested"):
            style = "List Bullet" if kind == "bullets" else "List Number"
            for item in range(rng.randint(3, 6)):
                document.add_paragraph(sentence(rng, 3, 9), style=style)
                truth["list_items"] += 1
                if kind == "nested" and item == 1:
                    for _ in range(2):
                        document.add_paragraph(sentence(rng, 3, 7), style="List Number 2")
                        truth["list_items"] += 1
                        truth["nested_items"] += 1
        elif kind in ("table", "long_table"):
            rows = rng.randint(3, 6) if kind == "table" else rng.randint(40, 70)
            cols = rng.randint(2, 5)
            table = document.add_table(rows=rows, cols=cols)
            table.style = "Table Grid"
            for c in range(cols):
                table.cell(0, c).text = rng.choice(WORDS).capitalize()
            for r in range(1, rows):
                for c in range(cols):
                    table.cell(r, c).text = (str(rng.randint(1, 9999)) if c else
                                             rng.choice(WORDS))
            if kind == "long_table":
                repeat_header(table.rows[0])
            truth["tables"].append({"rows": rows, "cols": cols, "header_repeats": kind == "long_table"})
        elif kind == "picture":
            document.add_picture(picture(rng), width=Cm(rng.choice([6, 8, 12])))
            truth["pictures"] += 1
        else:
            title = sentence(rng, 2, 4)[:-1]
            document.add_heading(title, level=2)
            truth["headings"].append([2, title])
            document.add_paragraph(paragraph_text(rng))
    if rng.random() < 0.3:
        new = document.add_section()
        set_columns(new, 2)
        truth["columns"] = True
        title = "Annexe en deux colonnes"
        document.add_heading(title, level=1)
        truth["headings"].append([1, title])
        for _ in range(4):
            document.add_paragraph(paragraph_text(rng, (3, 6)))
    elif rng.random() < 0.3:
        new = document.add_section()
        new.orientation = WD_ORIENT.LANDSCAPE
        new.page_width, new.page_height = Cm(29.7), Cm(21)
        truth["landscape"] = True
        title = "Annexe au format paysage"
        document.add_heading(title, level=1)
        truth["headings"].append([1, title])
        document.add_paragraph(paragraph_text(rng))
    finish_footnotes(footnotes)
    return document, truth


def main():
    out = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    os.makedirs(out, exist_ok=True)
    rng = random.Random(20261221)
    work = tempfile.mkdtemp()
    try:
        sources = []
        for index in range(count):
            document, truth = make_document(rng, index + 1)
            stem = f"office-{index + 1:03d}"
            path = os.path.join(work, stem + ".docx")
            document.save(path)
            if index % 4 == 3:  # a quarter go through ODT, as LibreOffice users write them
                subprocess.run(["soffice", f"-env:UserInstallation=file://{work}/profile",
                                "--headless", "--convert-to", "odt", "--outdir", work, path],
                               check=True, capture_output=True)
                os.remove(path)
                path = os.path.join(work, stem + ".odt")
                truth["source"] = "odt"
            else:
                truth["source"] = "docx"
            sources.append(path)
            with open(os.path.join(out, stem + ".truth.json"), "w") as f:
                json.dump(truth, f, ensure_ascii=False, indent=1)
        subprocess.run(["soffice", f"-env:UserInstallation=file://{work}/profile", "--headless",
                        "--convert-to", "pdf", "--outdir", out] + sources,
                       check=True, capture_output=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    manifest = os.path.join(out, "manifest.tsv")
    if os.path.exists(manifest):  # beside the Debian PDFs: the harness reads their tags
        import fitz
        with open(manifest, "a") as f:
            for index in range(count):
                stem = f"office-{index + 1:03d}"
                with open(os.path.join(out, stem + ".truth.json")) as t:
                    truth = json.load(t)
                tags = ["office"] + (["columns"] if truth["columns"] else []) + \
                    (["tables-ruled"] if truth["tables"] else []) + \
                    (["images"] if truth["pictures"] else [])
                pages = fitz.open(os.path.join(out, stem + ".pdf")).page_count
                f.write(f"{stem}.pdf\tmade-here\tbench/wide-corpus/office.py\tCC0\t"
                        f"{','.join(tags)}\t{pages}\t\n")
    print(f"{count} office PDFs in {out}")


if __name__ == "__main__":
    main()
