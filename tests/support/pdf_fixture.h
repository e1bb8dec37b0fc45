#pragma once
// The one builder of the PDFs tests make: a file from its objects with an exact
// cross-reference table, and on top of it pages of text in the base-14 fonts F1 (Helvetica),
// F2 (Helvetica-Bold), F3 (Helvetica-Oblique), F4 (Times-Roman), F5 (Helvetica whose codes 0x80
// and 0x81 read as "✓" and "□", symbols WinAnsiEncoding lacks) and F6 (Helvetica whose codes
// 0x80 and 0x81 read as U+F0B7 and U+F0A7, the private-use bullets of symbol fonts), with an
// optional RGB image Im1 and URI link annotations.

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamsel::test {

// The usual first line, and the one with a comment of high bytes that marks a file as binary.
inline constexpr std::string_view pdf_header = "%PDF-1.4\n";
inline constexpr std::string_view binary_pdf_header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";

// A PDF whose objects are numbered from 1 in the order given; object 1 is the catalog.
// `trailer` adds entries to the trailer dictionary (an /Info, an /ID, an /Encrypt).
inline std::string pdf_from_objects(const std::vector<std::string>& objects,
                                    const std::string& trailer = {},
                                    std::string_view header = pdf_header) {
    std::string pdf(header);
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); i++) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " +
           (trailer.empty() ? "" : trailer + " ") + ">>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
    return pdf;
}

// A stream object holding `data`, with the entries `dict` besides its length.
inline std::string stream_object(const std::string& data, const std::string& dict = {}) {
    return "<< " + (dict.empty() ? "" : dict + " ") + "/Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream";
}

struct PdfLink {
    double x0, y0, x1, y1;  // PDF user space (origin bottom-left)
    std::string uri;
};

struct PdfPage {
    PdfPage(std::string content_, double width_ = 612, double height_ = 792)
        : content(std::move(content_)), width(width_), height(height_) {}
    std::string content;
    double width = 612, height = 792;
    std::vector<PdfLink> links;
    int rotate = 0;  // degrees clockwise the page is shown turned (/Rotate)
};

// Pages with one content stream each; `trailer` as for pdf_from_objects.
inline std::string build_pdf(const std::vector<PdfPage>& pages, bool with_image = false,
                             const std::string& trailer = {}) {
    std::vector<std::string> objects;  // object i+1
    auto add = [&](std::string body) {
        objects.push_back(std::move(body));
        return static_cast<int>(objects.size());
    };
    add("<< /Type /Catalog /Pages 2 0 R >>");
    add("");  // pages, filled below
    const char* fonts[] = {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Times-Roman"};
    std::string font_dict;
    for (int i = 0; i < 4; i++) {
        int id = add(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + fonts[i] +
                     " /Encoding /WinAnsiEncoding >>");
        font_dict += "/F" + std::to_string(i + 1) + " " + std::to_string(id) + " 0 R ";
    }
    // Fonts whose two codes read as the given characters (hexadecimal UTF-16).
    auto symbols_font = [&](const std::string& name, const char* first, const char* second) {
        const std::string cmap =
            "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /" + name +
            " def /CMapType 2 def 1 begincodespacerange <00> <FF> endcodespacerange "
            "2 beginbfchar <80> <" +
            first + "> <81> <" + second +
            "> endbfchar "
            "endcmap CMapName currentdict /CMap defineresource pop end end";
        int to_unicode = add(stream_object(cmap));
        return add(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
            "/WinAnsiEncoding /ToUnicode " +
            std::to_string(to_unicode) + " 0 R >>");
    };
    font_dict += "/F5 " + std::to_string(symbols_font("Symbols", "2713", "25A1")) + " 0 R ";
    font_dict += "/F6 " + std::to_string(symbols_font("PrivateBullets", "F0B7", "F0A7")) + " 0 R ";
    std::string xobjects;
    if (with_image) {
        // 2x2 pixels: red, green, blue, white.
        std::string pixels("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12);
        int id = add(stream_object(
            pixels,
            "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
            "/BitsPerComponent 8"));
        xobjects = "/XObject << /Im1 " + std::to_string(id) + " 0 R >> ";
    }
    std::string kids;
    for (const PdfPage& page : pages) {
        int content = add(stream_object(page.content));
        std::string annots;
        for (const PdfLink& l : page.links) {
            int id =
                add("<< /Type /Annot /Subtype /Link /Rect [" + std::to_string(l.x0) + " " +
                    std::to_string(l.y0) + " " + std::to_string(l.x1) + " " + std::to_string(l.y1) +
                    "] /Border [0 0 0] /A << /S /URI /URI (" + l.uri + ") >> >>");
            annots += std::to_string(id) + " 0 R ";
        }
        int id = add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(page.width) +
                     " " + std::to_string(page.height) + "] /Resources << /Font << " + font_dict +
                     ">> " + xobjects + ">> /Contents " + std::to_string(content) + " 0 R" +
                     (annots.empty() ? "" : " /Annots [" + annots + "]") +
                     (page.rotate ? " /Rotate " + std::to_string(page.rotate) : "") + " >>");
        kids += std::to_string(id) + " 0 R ";
    }
    objects[1] =
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    return pdf_from_objects(objects, trailer);
}

// A line of text at (x, y) in font F`font` of `size` points.
inline std::string text_at(double x, double y, const std::string& text, int font = 1,
                           double size = 11) {
    return "BT /F" + std::to_string(font) + " " + std::to_string(size) + " Tf " +
           std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

}  // namespace tamsel::test
