// Drawn figures found on page models made here.

#include "converter/analyse/figures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tamsel::converter;

namespace {

Line label(double x, double y, const std::u32string& text, double size = 8) {
    Span span;
    span.text = text;
    span.size = size;
    span.font = "CMR8";
    span.baseline = y;
    for (size_t i = 0; i < text.size(); i++) span.char_x.push_back(x + 0.5 * size * double(i));
    span.box = Rect{x, y - 0.7 * size, x + 0.5 * size * double(text.size()), y + 0.2 * size};
    Line line;
    line.box = span.box;
    line.baseline = y;
    line.spans.push_back(std::move(span));
    return line;
}

// A small page that is a plotted curve alone: the curve's strokes over most of it, its axis
// numbers in a column left of it and its title above.
PageModel chart_page() {
    PageModel page;
    page.width = 170;
    page.height = 185;
    for (double x = 22; x < 164; x += 14) page.shapes.push_back(Rect{x, 19, x + 14, 160});
    page.lines.push_back(label(80, 12, U"fT"));
    for (int k = 0; k <= 9; k++)
        page.lines.push_back(label(12, 163 - 15.6 * k, std::u32string(1, U'0' + k)));
    page.lines.push_back(label(90, 175, U"x"));
    return page;
}

}  // namespace

TEST(Figures, AChartAloneOnItsPageTakesItsLabelsIn) {
    const std::vector<Rect> figures = find_figures(chart_page());
    ASSERT_EQ(figures.size(), 1u);
    for (const Line& l : chart_page().lines) {
        EXPECT_LE(figures[0].x0, l.box.x0);
        EXPECT_LE(figures[0].y0, l.box.y0);
        EXPECT_GE(figures[0].y1, l.box.y1);
    }
}

// Over most of the page with running text on it, the same drawing is the page's border.
TEST(Figures, ADrawingOverAPageOfTextIsNoFigure) {
    PageModel page = chart_page();
    page.lines.clear();
    for (int k = 0; k < 4; k++)
        page.lines.push_back(label(30, 40 + 10 * k, U"words of running text", 8));
    EXPECT_TRUE(find_figures(page).empty());
}
