// The lines extraction reads off a page: letters that the PDF draws one under the other in one
// line of text are the lines they show, while a subscript or an accent under a letter stays on
// its letter's line; the spaces of a line as extraction keeps them.

#include "converter/extract/page_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/extract/extract.h"
#include "converter/model/characters.h"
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

namespace {

// A line of the given spans' texts, each character 5 points on from the last.
converter::Line line_of(const std::vector<std::u32string>& texts) {
    converter::Line line;
    double x = 0;
    for (const std::u32string& text : texts) {
        converter::Span span;
        span.text = text;
        span.size = 10;
        for (size_t i = 0; i < text.size(); i++, x += 5) span.char_x.push_back(x);
        line.spans.push_back(span);
    }
    return line;
}

std::vector<std::string> texts_of(const converter::Line& line) {
    std::vector<std::string> out;
    for (const converter::Span& span : line.spans) {
        EXPECT_EQ(span.char_x.size(), span.text.size());
        out.push_back(converter::to_utf8(span.text));
    }
    return out;
}

}  // namespace

TEST(PageText, SpreadChineseAndJapaneseLoseTheSpacesInTheirGapsOnly) {
    struct Case {
        const char* what;
        std::vector<std::u32string> spans;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"kana spread over the measure", {U"ト ン ボ が 指 定 さ れ"}, {"トンボが指定され"}},
        {"across a change of font", {U"と き「 ", U"だ け 」"}, {"とき「", "だけ」"}},
        {"Chinese", {U"中 文 排 版"}, {"中文排版"}},
        {"beside Latin words: kept", {U"は pLaTeX 本体で"}, {"は pLaTeX 本体で"}},
        {"Korean words: kept", {U"한국어 문서"}, {"한국어 문서"}},
        {"a wide gap of several spaces: kept", {U"氏名   住所"}, {"氏名   住所"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        converter::Line line = line_of(c.spans);
        converter::drop_spread_spaces(line);
        EXPECT_EQ(texts_of(line), c.kept);
    }
}
