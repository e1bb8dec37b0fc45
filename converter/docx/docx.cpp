/*
 * Assembles the package by writing one part after another into a zip on top of a sink. The body is
 * streamed while the font family names in it are collected, and the styles, numbering, headers and
 * footers are built as strings so that they can be scanned as well. Fonts are therefore settled
 * only after those parts, and the font table, its relationships, the font files and the settings
 * follow from that result. The path overload wraps the same work in a file that is committed at
 * the end.
 */
#include "converter/docx/docx.h"

#include "converter/docx/body.h"
#include "converter/docx/ooxml.h"
#include "converter/docx/parts.h"
#include "converter/docx/zip_writer.h"

namespace tamsel::converter {

std::string document_xml(const Document& document) {
    return docx::body_xml(document);
}

void write_docx(const Document& document, Sink& sink) {
    using docx::ZipWriter;
    ZipWriter zip(sink);
    auto xml = [&](std::string_view name, const std::string& part) {
        zip.add(name, part, ZipWriter::Method::deflate);
    };
    xml("[Content_Types].xml", docx::content_types_xml(document));
    xml("_rels/.rels", docx::package_rels_xml());
    const std::string styles = docx::styles_xml(document);
    const docx::OptionalParts optional = docx::optional_parts(document);
    // Stays empty when the part is absent; the scan for families further down then gets an empty
    // string.
    const std::string numbering = optional.numbering ? docx::numbering_xml(document.lists) : "";
    const std::string header =
        optional.header ? docx::header_footer_xml(document, "w:hdr", document.header) : "";
    const std::string footer =
        optional.footer ? docx::header_footer_xml(document, "w:ftr", document.footer) : "";
    // The body, the largest part by far, goes into the package as it is written.
    docx::FamilyNames families;
    zip.begin("word/document.xml");
    // Each piece is scanned and then written, so the whole body need not be held in memory. Pieces
    // are whole blocks, so a family name is not cut between two calls.
    docx::write_body_xml(document, [&](std::string_view piece) {
        families.add(piece);
        zip.write(piece);
    });
    zip.end();
    xml("word/_rels/document.xml.rels", docx::document_rels_xml(document));
    xml("word/styles.xml", styles);
    if (optional.numbering) xml("word/numbering.xml", numbering);
    if (optional.header) xml("word/header1.xml", header);
    if (optional.footer) xml("word/footer1.xml", footer);
    // The first page's parts hold no paragraphs.
    if (optional.first_header)
        xml("word/header2.xml", docx::header_footer_xml(document, "w:hdr", {}));
    if (optional.first_footer)
        xml("word/footer2.xml", docx::header_footer_xml(document, "w:ftr", {}));
    std::vector<std::string> own;  // pages' own headers and footers
    for (size_t i = 0; i < optional.page_headers; i++)
        own.push_back(docx::header_footer_xml(document, "w:hdr", document.page_headers[i]));
    for (size_t i = 0; i < optional.page_footers; i++)
        own.push_back(docx::header_footer_xml(document, "w:ftr", document.page_footers[i]));
    // own holds the headers first, then the footers, so a footer's index is counted from the end
    // of the headers. With two headers and one footer, own[2] is footer 0.
    for (size_t i = 0; i < own.size(); i++)
        xml("word/" +
                docx::page_part_name(i < optional.page_headers,
                                     i < optional.page_headers ? i : i - optional.page_headers),
            own[i]);
    for (const std::string* part : {&styles, &numbering, &header, &footer}) families.add(*part);
    for (const std::string& part : own) families.add(part);
    const std::vector<std::string> names = families.sorted();
    // Needs the complete list of names, hence its place after the scans. The table, its
    // relationships and the files below all use this one list.
    const std::vector<docx::FontPart> fonts = docx::font_parts(document, names);
    xml("word/fontTable.xml", docx::font_table_xml(names, fonts));
    if (!fonts.empty()) xml("word/_rels/fontTable.xml.rels", docx::font_table_rels_xml(fonts));
    for (const docx::FontPart& font : fonts)
        zip.add("word/fonts/" + font.name, docx::obfuscated(font.font->bytes, font.key),
                ZipWriter::Method::deflate);
    if (optional.footnotes) xml("word/footnotes.xml", docx::footnotes_xml(document));
    // Depends on fonts, so it cannot move above font_parts. A negative page_background counts as
    // no background.
    xml("word/settings.xml", docx::settings_xml(!fonts.empty(), page_background(document) >= 0));
    xml("docProps/core.xml", docx::core_xml());
    xml("docProps/app.xml", docx::app_xml());
    // PNG and JPEG data is already compressed, so deflating it again would cost time for next to
    // no gain.
    for (size_t i = 0; i < document.images.size(); i++)
        zip.add("word/media/" + docx::image_name(document.images[i], i), image_bytes(document, i),
                ZipWriter::Method::store);
    zip.finish();
}

void write_docx(const Document& document, const std::string& path) {
    FileSink file(path);
    write_docx(document, file);
    // Reached only if the whole package was written; an exception above leaves the file
    // uncommitted.
    file.commit();
}

}  // namespace tamsel::converter
