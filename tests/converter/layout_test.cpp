// Layout on page models made here: what it builds from lines at known places.

#include "converter/layout/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/fit/metrics.h"

using namespace tamsel::converter;

namespace {

// A line of Arial text whose first character starts at x, on the baseline y (page points, y
// downwards), its characters placed by the metrics the engine measures with.
Line text_line(double x, double y, const std::u32string& text, double size = 10,
               bool bold = false) {
    Span span;
    span.text = text;
    span.size = size;
    span.font = bold ? "Arial-BoldMT" : "ArialMT";
    span.bold = bold;
    span.baseline = y;
    double at = x;
    for (char32_t c : text) {
        span.char_x.push_back(at);
        at += advance_em("Arial", bold, false, c) * size;
    }
    span.box = Rect{x, y - 0.8 * size, at, y + 0.2 * size};
    Line line;
    line.box = span.box;
    line.baseline = y;
    line.spans.push_back(std::move(span));
    return line;
}

PageModel page_of(std::vector<Line> lines) {
    PageModel page;
    page.width = 400;  // a narrow page: the lines below fill its measure
    page.height = 792;
    page.lines = std::move(lines);
    return page;
}

// The paragraphs with text of the laid out page, in order.
std::vector<Paragraph> text_paragraphs(const PageModel& page) {
    Document document;
    lay_out_page(page, document);
    std::vector<Paragraph> out;
    for (const Section& s : document.sections)
        for (const Block& b : s.blocks)
            if (const auto* p = std::get_if<Paragraph>(&b); p && !p->runs.empty())
                out.push_back(*p);
    return out;
}

}  // namespace

// The passes after layout read a paragraph's facts instead of guessing them from its text.
TEST(LayoutFacts, ParagraphsCarryTheirLineCountSizeAndWeight) {
    const PageModel page = page_of({
        text_line(72, 100, U"A short bold title", 14, true),
        text_line(72, 140, U"Running text that fills the measure of its column, line after"),
        text_line(72, 152, U"line, running text that fills the measure of its column, line"),
        text_line(72, 164, U"after line."),
    });
    const std::vector<Paragraph> paragraphs = text_paragraphs(page);
    ASSERT_EQ(paragraphs.size(), 2u);
    EXPECT_EQ(paragraphs[0].facts.lines, 1);
    EXPECT_EQ(paragraphs[0].facts.main_size, 14);
    EXPECT_TRUE(paragraphs[0].facts.mostly_bold);
    EXPECT_EQ(paragraphs[1].facts.lines, 3);
    EXPECT_EQ(paragraphs[1].facts.main_size, 10);
    EXPECT_FALSE(paragraphs[1].facts.mostly_bold);
}

// Where the text after a list marker starts, measured on the page, whatever the marker.
TEST(LayoutFacts, ListMarkerEndIsWhereTheItemsTextStarts) {
    struct Case {
        const char* what;
        std::vector<Line> lines;  // the item's first row
        double marker_end;        // from the column's left edge (72)
    };
    Line bullet = text_line(72, 100, U"\u2022");
    Line after_bullet = text_line(90, 100, U"An item set apart from its bullet");
    const Case cases[] = {
        {"bullet and text in one line", {text_line(72, 100, U"\u2022   An item")}, -2},
        {"bullet as a piece of its own", {bullet, after_bullet}, 18},
        {"number", {text_line(72, 100, U"12. An item")}, -2},
        {"no marker", {text_line(72, 100, U"Plain text")}, -1},
    };
    for (const Case& k : cases) {
        const std::vector<Paragraph> paragraphs = text_paragraphs(page_of(k.lines));
        ASSERT_EQ(paragraphs.size(), 1u) << k.what;
        double expected = k.marker_end;
        if (expected == -2) {  // after the marker and its spaces in the one line
            const Span& span = k.lines.front().spans.front();
            const size_t text_start = span.text.find(U'A');
            expected = span.char_x[text_start] - 72;
        }
        EXPECT_NEAR(paragraphs[0].facts.marker_end, expected, 0.01) << k.what;
    }
}
