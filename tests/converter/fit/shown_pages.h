#pragma once
// Pages as the word processor shows them: a DOCX rendered to PDF by LibreOffice, and the lines
// of text MuPDF reads on the pages of a PDF, so that a test can hold the shown page against the
// page it came from.

#include <filesystem>
#include <string>
#include <vector>

namespace tamsel::test {

struct TextLine {
    int page = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // points, y from the top of the page
    double baseline = 0, size = 0;
    std::string text;  // UTF-8, spaces as read
};

struct PdfText {
    int pages = -1;  // -1: MuPDF could not read the file
    std::vector<TextLine> lines;

    // The lines of `page` from top to bottom, left to right.
    std::vector<TextLine> on_page(int page) const;
    // The rows of `page`: its lines on one baseline joined, left to right (a reader's line,
    // however the PDF's maker split it into pieces).
    std::vector<TextLine> rows(int page) const;
    // The words of `page` in that order, one space between them.
    std::string words(int page) const;
};

PdfText read_pdf_text(const std::filesystem::path& pdf);

// Whether soffice is on the PATH.
bool libreoffice_installed();

// Renders each DOCX to a PDF of the same name in `out`, with one start of LibreOffice, whose
// settings live in `profile`. Throws std::runtime_error with its output when it fails.
void render_with_libreoffice(const std::vector<std::filesystem::path>& docx,
                             const std::filesystem::path& out,
                             const std::filesystem::path& profile);

}  // namespace tamsel::test
