// Scans made here: a PDF written by the test is rendered to a picture and wrapped as an
// image-only PDF, as a scanner would, then converted. What the user must get back is text that
// reflows, in reading order; a PDF with a real text layer is never read from its picture.

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "converter/convert.h"
#include "converter/extract/ocr_render.h"
#include "support/docx_package.h"
#include "support/files.h"
#include "support/pdf_fixture.h"

namespace fs = std::filesystem;
using tamsel::test::build_pdf;
using tamsel::test::PdfPage;
using tamsel::test::text_at;

namespace {

class Scans : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    tamsel::test::TempFolder folder_{"tamsel-ocr"};
};

// An image-only PDF showing each page of `source_pdf` as a grey picture at `dpi`, with `drawn`
// painted over it (vector drawings).
std::string scan_of(const std::string& source_pdf, float dpi, const std::string& drawn = "") {
    std::unique_ptr<tamsel_ocr_document, void (*)(tamsel_ocr_document*)> doc(
        tamsel_ocr_open(source_pdf.c_str(), 256u << 20), tamsel_ocr_close);
    if (!doc) throw std::runtime_error("cannot open " + source_pdf);
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int page = 0;; page++) {
        float width = 0, height = 0;
        if (!tamsel_ocr_page_size(doc.get(), page, &width, &height)) break;
        int w = 0, h = 0, stride = 0;
        std::unique_ptr<unsigned char, void (*)(void*)> rgb(
            tamsel_ocr_render_rgb(doc.get(), page, dpi, &w, &h, &stride), tamsel_ocr_free);
        std::string gray;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                gray.push_back(static_cast<char>(rgb.get()[y * stride + x * 3]));
        uLongf size = compressBound(gray.size());
        std::string packed(size, '\0');
        compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(gray.data()), gray.size(), 6);
        packed.resize(size);
        objects.push_back(tamsel::test::stream_object(
            packed, "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                        std::to_string(h) +
                        " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode"));
        int image = static_cast<int>(objects.size());
        std::string content = "q " + std::to_string(width) + " 0 0 " + std::to_string(height) +
                              " 0 0 cm /I Do Q\n" + drawn;
        objects.push_back(tamsel::test::stream_object(content));
        int contents = static_cast<int>(objects.size());
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) +
                          " " + std::to_string(height) + "] /Resources << /XObject << /I " +
                          std::to_string(image) + " 0 R >> >> /Contents " +
                          std::to_string(contents) + " 0 R >>");
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    int count = 0;
    for (const std::string& o : objects) count += o.starts_with("<< /Type /Page ");
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>";
    return tamsel::test::pdf_from_objects(objects);
}

// The text of each body paragraph of the DOCX, in document order.
std::vector<std::string> paragraphs_of(const std::string& docx) {
    std::string body = tamsel::test::read_package(docx).at("word/document.xml");
    std::vector<std::string> out;
    std::regex paragraph("<w:p[ >][\\s\\S]*?</w:p>"), text("<w:t[^>]*>([^<]*)</w:t>");
    for (std::sregex_iterator p(body.begin(), body.end(), paragraph), end; p != end; ++p) {
        std::string joined, xml = p->str();
        for (std::sregex_iterator t(xml.begin(), xml.end(), text); t != end; ++t)
            joined += (*t)[1].str();
        if (!joined.empty()) out.push_back(joined);
    }
    return out;
}

// Lines of a paragraph set full width, as a word processor wraps them: the last one short.
const std::vector<std::string> kLetter = {
    "Nous vous remercions de votre lettre du douze mars concernant le contrat de",
    "location de la maison du quartier de la gare, que nous avons lue avec attention et",
    "dont nous partageons les conclusions sur les travaux a prevoir avant la fin de",
    "l'hiver prochain."};
// Two columns of fourteen lines each, set as a newsletter would: enough lines that the
// columns show as columns, and words that tell which column they come from.
std::vector<std::string> column_lines(const std::string& first, const std::string& last,
                                      const std::vector<std::string>& words) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < 14; i++) {
        std::string line;
        for (size_t k = 0; k < 5; k++) line += words[(i * 5 + k) % words.size()] + " ";
        lines.push_back(line);
    }
    lines.front() = first + " " + lines.front();
    lines.back() += last;
    return lines;
}
const std::vector<std::string> kLeft =
    column_lines("Ouverture", "Gauchefin",
                 {"nous", "vous", "remercions", "de", "votre", "lettre", "du", "douze", "mars",
                  "sur", "le", "contrat"});
const std::vector<std::string> kRight =
    column_lines("Droitedebut", "Cloture",
                 {"veuillez", "trouver", "la", "copie", "du", "bail", "avec", "notre", "facture",
                  "pour", "avril"});

std::string column(const std::vector<std::string>& lines, double x, double size = 12) {
    std::string content;
    for (size_t i = 0; i < lines.size(); i++)
        content += text_at(x, 700 - size * 1.3 * static_cast<double>(i), lines[i], 1, size);
    return content;
}

struct Converted {
    std::vector<std::string> paragraphs;
    int recognised_pages = 0;
};

Converted convert_scan(const std::string& pdf, const std::string& docx,
                       tamsel::converter::OcrMode mode = tamsel::converter::OcrMode::automatic) {
    Converted result;
    tamsel::converter::ConvertOptions options;
    options.ocr = mode;
    options.recognition_progress = [&](int done, int) { result.recognised_pages = done; };
    tamsel::converter::convert(pdf, docx, options);
    tamsel::test::keep_file_for_schema_check(docx);
    result.paragraphs = paragraphs_of(docx);
    return result;
}

}  // namespace

TEST_F(Scans, ScannedLetterComesBackAsOneParagraphThatReflows) {
    tamsel::test::write_file(path("letter.pdf"), build_pdf({PdfPage(column(kLetter, 72, 11))}));
    tamsel::test::write_file(path("scan.pdf"), scan_of(path("letter.pdf"), 200));
    Converted c = convert_scan(path("scan.pdf"), path("scan.docx"));
    EXPECT_EQ(c.recognised_pages, 1);
    std::string all;
    for (const std::string& p : c.paragraphs) all += p + "\n";
    // Four lines of one sentence: one paragraph, no line breaks, the words whole.
    EXPECT_EQ(c.paragraphs.size(), 1u) << all;
    EXPECT_NE(all.find("concernant le contrat de location de la maison"), std::string::npos) << all;
    EXPECT_EQ(tamsel::test::read_package(path("scan.docx")).count("word/media/image1.png"), 0u)
        << "the scan itself does not stay behind the text";
}

TEST_F(Scans, TwoColumnScanReadsDownTheLeftColumnFirst) {
    tamsel::test::write_file(path("columns.pdf"),
                             build_pdf({PdfPage(column(kLeft, 60, 11) + column(kRight, 320, 11))}));
    tamsel::test::write_file(path("scan.pdf"), scan_of(path("columns.pdf"), 300));
    Converted c = convert_scan(path("scan.pdf"), path("scan.docx"));
    std::string all;
    for (const std::string& p : c.paragraphs) all += p + " ";
    size_t left_end = all.find("Gauchefin"), right_start = all.find("Droitedebut");
    ASSERT_NE(left_end, std::string::npos) << all;
    ASSERT_NE(right_start, std::string::npos) << all;
    EXPECT_LT(left_end, right_start) << all;
    EXPECT_LT(all.find("Ouverture"), left_end) << all;
    EXPECT_LT(right_start, all.find("Cloture")) << all;
}

TEST_F(Scans, PageWithATextLayerIsNeverReadFromItsPicture) {
    // Text and a picture: the text layer is the document's own, whatever the picture shows.
    tamsel::test::write_file(
        path("text.pdf"),
        build_pdf({PdfPage(column(kLetter, 72, 11) + "q 200 0 0 200 200 300 cm /Im1 Do Q\n")},
                  true));
    Converted c = convert_scan(path("text.pdf"), path("text.docx"));
    EXPECT_EQ(c.recognised_pages, 0);
    ASSERT_FALSE(c.paragraphs.empty());
}

TEST_F(Scans, NeverKeepsTheScanAsAPicture) {
    tamsel::test::write_file(path("letter.pdf"), build_pdf({PdfPage(column(kLetter, 72, 11))}));
    tamsel::test::write_file(path("scan.pdf"), scan_of(path("letter.pdf"), 150));
    Converted c =
        convert_scan(path("scan.pdf"), path("scan.docx"), tamsel::converter::OcrMode::never);
    EXPECT_EQ(c.recognised_pages, 0);
    EXPECT_TRUE(c.paragraphs.empty());
    auto parts = tamsel::test::read_package(path("scan.docx"));
    bool picture = false;
    for (const auto& [name, data] : parts) picture |= name.starts_with("word/media/");
    EXPECT_TRUE(picture);
}

// A page without text is read from its picture, but its vector drawings stay with what
// recognition reads: a page of rules alone keeps its rules.
TEST_F(Scans, DrawingsOfAPageWithoutTextStay) {
    const std::string rules =
        "1 w 72 600 m 300 600 l S 72 400 m 540 400 l S 320 200 m 540 200 l S\n";
    const auto lines_drawn = [](const std::string& docx) {
        const std::string body = tamsel::test::read_package(docx).at("word/document.xml");
        size_t count = 0;
        for (size_t at = body.find("prst=\"line\""); at != std::string::npos;
             at = body.find("prst=\"line\"", at + 1))
            count++;
        return count;
    };
    tamsel::test::write_file(path("rules.pdf"), build_pdf({PdfPage(rules)}));
    tamsel::test::write_file(path("letter.pdf"), build_pdf({PdfPage(column(kLetter, 72, 11))}));
    tamsel::test::write_file(path("scan.pdf"), scan_of(path("letter.pdf"), 200, rules));
    struct Case {
        const char* what;
        const char* pdf;
        const char* text;  // that recognition reads
    };
    const Case cases[] = {
        {"rules alone", "rules.pdf", nullptr},
        {"rules over a scanned letter", "scan.pdf", "concernant le contrat"},
    };
    for (const Case& c : cases) {
        const std::string docx = path(std::string(c.pdf) + ".docx");
        Converted read = convert_scan(path(c.pdf), docx);
        EXPECT_EQ(read.recognised_pages, 1) << c.what;
        EXPECT_EQ(lines_drawn(docx), 3u) << c.what;
        if (!c.text) continue;
        std::string all;
        for (const std::string& p : read.paragraphs) all += p + "\n";
        EXPECT_NE(all.find(c.text), std::string::npos) << c.what << ": " << all;
    }
}

// A typewritten page comes back in a typewriter font at the size of its pitch, so that its lines
// keep the length they have on the scan; a page set in a proportional font keeps its own.
TEST_F(Scans, TypewrittenScanComesBackInATypewriterFont) {
    const std::string courier = tamsel::test::pdf_from_objects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
         "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Courier "
         "/Encoding /WinAnsiEncoding >>",
         tamsel::test::stream_object(column(kLetter, 50, 10))});
    tamsel::test::write_file(path("typewritten.pdf"), courier);
    tamsel::test::write_file(path("printed.pdf"), build_pdf({PdfPage(column(kLetter, 72, 11))}));
    struct Case {
        const char* pdf;
        bool typewriter;
    };
    for (const Case& c : {Case{"typewritten.pdf", true}, Case{"printed.pdf", false}}) {
        const std::string scan = path(std::string("scan-") + c.pdf);
        tamsel::test::write_file(scan, scan_of(path(c.pdf), 200));
        Converted read = convert_scan(scan, scan + ".docx");
        ASSERT_EQ(read.recognised_pages, 1) << c.pdf;
        const std::string body = tamsel::test::read_package(scan + ".docx").at("word/document.xml");
        const bool courier_new = body.find("w:ascii=\"Courier New\"") != std::string::npos;
        EXPECT_EQ(courier_new, c.typewriter) << c.pdf;
        // Courier's letters advance 0.6 em: 10 points of pitch 6.
        if (c.typewriter) {
            EXPECT_NE(body.find("<w:sz w:val=\"20\"/>"), std::string::npos) << c.pdf;
        }
    }
}
