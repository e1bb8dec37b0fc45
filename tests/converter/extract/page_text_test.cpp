// The lines extraction reads off a page: letters that the PDF draws one under the other in one
// line of text are the lines they show, while a subscript or an accent under a letter stays on
// its letter's line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/extract/extract.h"
#include "support/files.h"
#include "support/pdf_fixture.h"

using namespace tamsel;

namespace {

struct ReadLine {
    std::string text;
    double baseline;
};

std::vector<ReadLine> lines_of(const std::string& content) {
    test::TempFolder folder("tamsel-page-text");
    const auto pdf = folder.write("in.pdf", test::build_pdf({test::PdfPage(content)}));
    converter::PdfReader reader(pdf.string());
    std::vector<ReadLine> lines;
    for (const converter::Line& line : reader.extract_page(0).lines) {
        std::string text;
        for (const converter::Span& span : line.spans)
            for (char32_t c : span.text) text += static_cast<char>(c);
        lines.push_back({text, line.baseline});
    }
    return lines;
}

}  // namespace

TEST(PageText, LettersStackedInOneLineOfTextAreLinesOfTheirOwn) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        // A word set letter under letter, each closer to the next than its size, then a word
        // to the right of the last: MuPDF reads one line.
        {"stacked",
         "BT /F1 40 Tf 72 700 Td (L) Tj 0 -30 Td (E) Tj 0 -30 Td (T) Tj 0 -30 Td (TRE) Tj ET\n",
         {"L", "E", "T", "TRE"}},
        // An accent set under its letter (a dieresis drawn 12 points lower) is no letter.
        {"accent below", "BT /F1 20 Tf 72 700 Td (z) Tj 0 -12 Td (\\250) Tj ET\n", {"z\xA8"}},
        {"subscript",
         "BT /F1 20 Tf 72 700 Td (x) Tj /F1 14 Tf -6 Ts (2) Tj 0 Ts /F1 20 Tf ( y) Tj ET\n",
         {"x2 y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ReadLine> lines = lines_of(c.content);
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); i++) {
            EXPECT_EQ(lines[i].text, c.lines[i]);
            // Baselines from the top of the page: 792 - 700 for the first, each next 30 lower.
            EXPECT_NEAR(lines[i].baseline, 92 + 30 * static_cast<double>(i), 0.5);
        }
    }
}
