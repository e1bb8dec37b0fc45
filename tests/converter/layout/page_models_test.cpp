// Layout on page models made here: what it builds from lines at known places.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "converter/fit/metrics.h"
#include "converter/fit/word_processor.h"
#include "converter/layout/layout.h"
#include "converter/model/characters.h"
#include "support/cjk_lines.h"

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

double text_width(const std::u32string& text, double size = 10) {
    double width = 0;
    for (char32_t c : text) width += advance_em("Arial", false, false, c) * size;
    return width;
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

// A drawn figure is kept as the picture extraction rendered of it, its labels over it at their
// place; layout takes the figures from those pictures and finds none of its own, so that paths
// with no picture leave their text in the flow.
TEST(LayoutFigures, LabelsStayOverTheRenderedFigureOnly) {
    const Rect chart{100, 200, 400, 400};
    PageModel page = page_of({
        text_line(72, 100, U"Running text above the chart, a line of the page's flow."),
        text_line(200, 300, U"label"),
    });
    for (int i = 0; i < 10; i++)  // the plotted curve: slanted pieces across the chart
        page.shapes.push_back(Rect{110.0 + 28 * i, 210.0 + 15 * i, 140.0 + 28 * i, 240.0 + 15 * i});
    struct Case {
        const char* what;
        bool rendered;
        size_t text_boxes;
    };
    for (const Case& k : {Case{"rendered", true, 1}, Case{"paths only", false, 0}}) {
        PageModel p = page;
        if (k.rendered) {
            PageImage figure;
            figure.box = chart;
            figure.figure = true;
            figure.bytes = "picture";
            p.images.push_back(figure);
        }
        Document document;
        lay_out_page(p, document);
        size_t boxes = 0, label_in_flow = 0;
        for (const Section& s : document.sections)
            for (const Block& b : s.blocks)
                if (const auto* para = std::get_if<Paragraph>(&b)) {
                    boxes += para->text_boxes.size();
                    for (const tamsel::converter::Run& r : para->runs)
                        label_in_flow += r.text == U"label";
                }
        EXPECT_EQ(boxes, k.text_boxes) << k.what;
        EXPECT_EQ(label_in_flow, k.rendered ? 0u : 1u) << k.what;
    }
}

namespace {

// The first run holding `word`, or null.
const tamsel::converter::Run* run_with(const Document& document, const std::u32string& word) {
    for (const Section& s : document.sections)
        for (const Block& b : s.blocks)
            if (const auto* p = std::get_if<Paragraph>(&b))
                for (const tamsel::converter::Run& r : p->runs)
                    if (r.text.find(word) != std::u32string::npos) return &r;
    return nullptr;
}

Rule rule_at(double x0, double y0, double x1, double y1) {
    return Rule{Rect{x0, y0, x1, y1}, 0};
}

}  // namespace

// What is drawn with a span (a band behind it, a rule under or through it), how it is set
// (raised and smaller) and what it is written with (a symbol font's bullet) reach its run.
TEST(LayoutRuns, SpansCarryTheirMarksIntoTheirRuns) {
    using tamsel::converter::Run;
    struct Case {
        const char* what;
        std::function<void(PageModel&)> draw;
        std::u32string word;
        std::function<bool(const Run&)> holds;
    };
    const Line line = text_line(72, 100, U"Marked words on a line");  // 10 pt, box 92..102
    const Case cases[] = {
        {"highlighter band",
         [](PageModel& p) {
             p.fills.push_back(PageFill{Rect{70, 91, 200, 103}, 0xFFFF00});
         },
         U"Marked", [](const Run& r) { return r.style.shading == 0xFFFF00; }},
        {"white band is paper",
         [](PageModel& p) {
             p.fills.push_back(PageFill{Rect{70, 91, 200, 103}, 0xFFFFFF});
         },
         U"Marked", [](const Run& r) { return r.style.shading == -1; }},
        {"box far taller than the line",
         [](PageModel& p) {
             p.fills.push_back(PageFill{Rect{60, 60, 300, 140}, 0xFFFF00});
         },
         U"Marked", [](const Run& r) { return r.style.shading == -1; }},
        {"rule under the baseline",
         [](PageModel& p) { p.rules.push_back(rule_at(72, 101, p.lines[0].box.x1, 101.6)); },
         U"Marked", [](const Run& r) { return r.style.underline && !r.style.strike; }},
        {"rule through the letters",
         [](PageModel& p) { p.rules.push_back(rule_at(72, 97, p.lines[0].box.x1, 97.6)); },
         U"Marked", [](const Run& r) { return r.style.strike && !r.style.underline; }},
        {"symbol font's bullet",
         [](PageModel& p) { p.lines[0] = text_line(72, 100, U"\uF0B7 Marked words on a line"); },
         U"Marked", [](const Run& r) { return r.text.front() == U'\u2022'; }},
        {"raised and smaller",
         [](PageModel& p) {
             Line note = text_line(200, 96, U"12", 6);
             p.lines[0].spans.push_back(note.spans.front());
             p.lines[0].box.include(note.box);
         },
         U"12",
         [](const Run& r) {
             return r.style.vert_align == tamsel::converter::VertAlign::superscript &&
                    r.style.size == std::min(10.0, 6 / word_processor::script_size_ratio);
         }},
    };
    for (const Case& k : cases) {
        PageModel page = page_of({line});
        k.draw(page);
        Document document;
        lay_out_page(page, document);
        const Run* run = run_with(document, k.word);
        ASSERT_NE(run, nullptr) << k.what;
        EXPECT_TRUE(k.holds(*run)) << k.what;
    }
}

// A paragraph's alignment comes from the edges its rows share, a single row's from its place
// in the column (set by the widest line).
// Pieces of one row of Chinese or Japanese a narrow gap apart (spread characters, a reading
// overhanging them) read on without a space; a wider gap, or Korean, keeps one.
TEST(LayoutRuns, PiecesOfChineseAndJapaneseReadOnWithoutASpace) {
    struct Case {
        const char* what;
        std::u32string left, right;
        double gap;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"kanji and kana, half an em apart", U"漢字", U"かな", 5, "漢字かな"},
        {"Chinese and its punctuation", U"中文", U"，排版", 4, "中文，排版"},
        {"over an em apart", U"漢字", U"かな", 12, "漢字 かな"},
        {"Korean", U"한국", U"문서", 5, "한국 문서"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Line left = tamsel::test::cjk_line(72, 100, c.left, 10);
        const Line right = tamsel::test::cjk_line(left.box.x1 + c.gap, 100, c.right, 10);
        const std::vector<Paragraph> paragraphs = text_paragraphs(page_of({left, right}));
        ASSERT_EQ(paragraphs.size(), 1u);
        std::u32string text;
        for (const tamsel::converter::Run& r : paragraphs[0].runs)
            text += (r.tab_before ? U"\t" : U"") + r.text;
        EXPECT_EQ(to_utf8(text), c.text);
    }
}

TEST(LayoutParagraphs, AlignmentFollowsTheRowsEdges) {
    const Line measure =
        text_line(72, 100, U"Running text that fills the measure of its column, line after");
    struct Case {
        const char* what;
        std::vector<Line> lines;
        Align align;
    };
    const double x1 = measure.box.x1;
    const Case cases[] = {
        {"centred line",
         {text_line((72 + x1 - text_width(U"A centred line")) / 2, 140, U"A centred line")},
         Align::center},
        {"flush right",
         {text_line(x1 - text_width(U"Flush right"), 140, U"Flush right")},
         Align::right},
        {"ragged", {text_line(72, 140, U"A short line at the left")}, Align::left},
        {"a table's row of three pieces with even gaps",
         {text_line(100, 140, U"YES"), text_line((72 + x1) / 2, 140, U"12 NO"),
          text_line(x1 - 28 - text_width(U"40"), 140, U"40")},
         Align::left},
        {"justified",
         {text_line(72, 140, U"line, running text that fills the measure of its column, line"),
          text_line(72, 152, U"line, running text that fills the measure of its column, line"),
          text_line(72, 164, U"and its end.")},
         Align::justify},
    };
    for (const Case& k : cases) {
        std::vector<Line> lines{measure};
        lines.insert(lines.end(), k.lines.begin(), k.lines.end());
        const std::vector<Paragraph> paragraphs = text_paragraphs(page_of(lines));
        ASSERT_EQ(paragraphs.size(), 2u) << k.what;
        EXPECT_EQ(static_cast<int>(paragraphs[1].align), static_cast<int>(k.align)) << k.what;
    }
}

// Right-to-left text is stored as drawn; its paragraph reads from its start.
TEST(LayoutParagraphs, RightToLeftTextIsPutInReadingOrder) {
    const std::vector<Paragraph> paragraphs = text_paragraphs(
        page_of({text_line(72, 100, U"\u05DD\u05D5\u05DC\u05E9")}));  // drawn: "שלום" reversed
    ASSERT_EQ(paragraphs.size(), 1u);
    EXPECT_TRUE(paragraphs[0].rtl);
    ASSERT_EQ(paragraphs[0].runs.size(), 1u);
    EXPECT_EQ(paragraphs[0].runs[0].text, U"\u05E9\u05DC\u05D5\u05DD");
}

// Columns of running text are read one after the other in a section of columns; a lone line at
// the end of a column stays in it, and so does one that runs on over the gutter (an overfull
// line); a few short lines side by side are rows, not columns.
TEST(LayoutReadingOrder, ColumnsHoldRunningTextOnly) {
    // The right column starts at 330; the overfull line ends 3 points past that.
    auto column_lines = [](double x, double top, int count, const std::u32string& name,
                           int overfull = -1) {
        std::vector<Line> lines;
        for (int i = 0; i < count; i++) {
            std::u32string text =
                name + U" column words, line " + std::u32string(1, U'a' + i) + U" of the text";
            if (i == overfull)
                while (x + text_width(text) < 333) text += U"-";
            lines.push_back(text_line(x, top + 12.0 * i, text));
        }
        return lines;
    };
    struct Case {
        const char* what;
        int left, right;         // lines in each column
        double left_top;         // the left column's first baseline (the right one's: 150)
        size_t column_sections;  // sections in two columns
        bool heading = false;    // a heading tops the left column beside the right's first line
        int overfull = -1;       // this line of the left column runs into the right one
    };
    const Case cases[] = {
        {"two columns", 8, 8, 150, 1},
        {"a lone line ends the left column", 9, 8, 150, 1},
        {"a lone line starts the left column", 9, 8, 138, 1},
        {"three short lines a side", 3, 3, 150, 0},
        {"two lines run over into the right column", 9, 2, 146, 1},
        {"two pieces of the left column's rows", 9, 2, 150, 0},
        {"a heading beside the lines that ran over", 9, 2, 168, 1, true},
        {"a lone line beside a heading", 8, 1, 168, 0, true},
        {"an overfull line of the left column", 9, 9, 150, 1, false, 6},
    };
    for (const Case& k : cases) {
        std::vector<Line> lines{text_line(200, 110, U"A Title Across The Page", 16)};
        if (k.heading) lines.push_back(text_line(72, 151, U"Heading Of The Column", 13, true));
        for (Line& l : column_lines(72, k.left_top, k.left, U"left", k.overfull))
            lines.push_back(l);
        for (Line& l : column_lines(330, 150, k.right, U"right")) lines.push_back(l);
        PageModel page = page_of(lines);
        page.width = 612;
        Document document;
        lay_out_page(page, document);
        size_t in_columns = 0, lines_outside = 0;  // column lines outside the columns
        std::u32string text;
        for (const Section& s : document.sections) {
            in_columns += s.columns.size() == 2;
            for (const Block& b : s.blocks)
                if (const auto* p = std::get_if<Paragraph>(&b))
                    for (const tamsel::converter::Run& r : p->runs) {
                        text += r.text + U"\n";
                        if (s.columns.size() != 2 && r.text.find(U"column") != std::u32string::npos)
                            lines_outside++;
                    }
        }
        EXPECT_EQ(in_columns, k.column_sections) << k.what;
        if (k.column_sections == 0) continue;
        EXPECT_EQ(lines_outside, 0u) << k.what;
        const std::u32string last_left =
            U"left column words, line " + std::u32string(1, U'a' + k.left - 1);
        EXPECT_LT(text.find(U"A Title"), text.find(U"left column words, line a")) << k.what;
        EXPECT_LT(text.find(last_left), text.find(U"right column words, line a")) << k.what;
        if (k.heading) {
            EXPECT_NE(text.find(U"Heading Of The Column\n"), std::u32string::npos) << k.what;
        }
    }
}

// Three columns whose middle one holds only the row at its top that ran over from the left one
// (a reference card's last section): still three columns, read in order. A row of its own lower
// down in the middle is no column of text.
TEST(LayoutReadingOrder, AMiddleColumnMayHoldOnlyWhatRanOverAtItsTop) {
    auto column_lines = [](double x, double top, int count, const std::u32string& name) {
        std::vector<Line> lines;
        for (int i = 0; i < count; i++)
            lines.push_back(
                text_line(x, top + 12.0 * i,
                          name + U" words, line " + std::u32string(1, U'a' + i) + U" of the text"));
        return lines;
    };
    struct Case {
        const char* what;
        double middle_top;       // baseline of the middle column's row
        size_t column_sections;  // sections in three columns
    };
    const Case cases[] = {
        {"a row at the middle column's top", 150, 1},
        {"a row low in the middle column", 240, 0},
    };
    for (const Case& k : cases) {
        std::vector<Line> lines;
        for (Line& l : column_lines(40, 150, 10, U"left")) lines.push_back(l);
        lines.push_back(text_line(230, k.middle_top, U"run (x)"));
        lines.push_back(text_line(280, k.middle_top, U"middle words"));
        for (Line& l : column_lines(420, 150, 10, U"right")) lines.push_back(l);
        PageModel page = page_of(lines);
        page.width = 612;
        Document document;
        lay_out_page(page, document);
        size_t in_columns = 0;
        std::u32string text;
        for (const Section& s : document.sections) {
            in_columns += s.columns.size() == 3;
            for (const Block& b : s.blocks)
                if (const auto* p = std::get_if<Paragraph>(&b))
                    for (const tamsel::converter::Run& r : p->runs) text += r.text + U"\n";
        }
        EXPECT_EQ(in_columns, k.column_sections) << k.what;
        if (k.column_sections == 0) continue;
        EXPECT_LT(text.find(U"left words, line j"), text.find(U"run (x)")) << k.what;
        EXPECT_LT(text.find(U"middle words"), text.find(U"right words, line a")) << k.what;
    }
}

// A tally: names on the left, and beside them, across a column many times as wide, the short
// pieces of each row (votes, counts) set wherever their ruled boxes put them. Rows, not columns.
TEST(LayoutReadingOrder, PiecesOfRowsBesideAColumnReadAsRows) {
    std::vector<Line> lines;
    for (int i = 0; i < 20; i++) {
        const std::u32string n(1, U'a' + i);
        const double y = 150 + 12.0 * i;
        lines.push_back(text_line(40, y, U"Name " + n + U" of the list of names"));
        lines.push_back(text_line(200 + 20.0 * i, y, U"#" + n + U"#"));
    }
    PageModel page = page_of(lines);
    page.width = 612;
    Document document;
    lay_out_page(page, document);
    std::u32string text;
    for (const Section& s : document.sections) {
        EXPECT_NE(s.columns.size(), 2u);
        for (const Block& b : s.blocks)
            if (const auto* p = std::get_if<Paragraph>(&b))
                for (const tamsel::converter::Run& r : p->runs) text += r.text + U" ";
    }
    for (char32_t c = U'a'; c < U'a' + 19; c++)
        EXPECT_LT(text.find(U"#" + std::u32string(1, c)),
                  text.find(U"Name " + std::u32string(1, c + 1)))
            << to_utf8(text);
}

// A hyphen at a line's end splits a word unless the document writes the compound elsewhere, or
// writes both pieces as words but never the joined one.
TEST(Vocabulary, LineEndHyphensFollowTheDocumentsWords) {
    struct Case {
        std::u32string before, after, elsewhere;
        bool keeps;
    };
    const Case cases[] = {
        {U"a short exam", U"ple of it", U"an example", false},
        {U"the teams co", U"operate well", U"they co-operate", true},
        {U"a method well", U"known here", U"well and known", true},
        {U"the conver", U"sion of it", U"", false},
    };
    for (const Case& k : cases) {
        const PageModel page = page_of({text_line(72, 100, k.elsewhere)});
        const DocumentWords words = collect_words({page});
        EXPECT_EQ(keeps_line_end_hyphen(k.before, k.after, &words), k.keeps)
            << std::string(k.before.begin(), k.before.end());
    }
}

// Pieces a little above or below each other on one line (a word set in another font that MuPDF
// gives its own baseline) are one row: one paragraph.
TEST(LayoutRows, PiecesOnNearBaselinesAreOneRow) {
    const Line first = text_line(72, 100, U"Water is written");
    const Line second = text_line(first.box.x1, 101.5, U" H2O in formulas");
    EXPECT_EQ(text_paragraphs(page_of({first, second})).size(), 1u);
}

// A long centred line wraps onto the centred line below it.
TEST(LayoutParagraphs, LongCentredLinesWrapIntoOneParagraph) {
    const Line measure =
        text_line(72, 100, U"Running text that fills the measure of its column, line after");
    const std::u32string long_line = U"A long centred line of a title that";
    const std::u32string short_line = U"wraps under it";
    const double x1 = measure.box.x1, centre = (72 + x1) / 2;
    const std::vector<Paragraph> paragraphs = text_paragraphs(page_of({
        measure,
        text_line(centre - text_width(long_line) / 2, 140, long_line),
        text_line(centre - text_width(short_line) / 2, 152, short_line),
    }));
    ASSERT_EQ(paragraphs.size(), 2u);
    EXPECT_EQ(paragraphs[1].facts.lines, 2);
}

// A picture with text beside it in its column is anchored, the text flowing around it.
TEST(LayoutPictures, PictureBesideTextIsAnchoredWithTextAroundAndOneOverTextBehindIt) {
    struct Case {
        const char* what;
        Rect box;
        Placement placement;
    } cases[] = {
        {"beside the lines", Rect{250, 90, 320, 160}, Placement::square},
        // Wrapping the text around it would push these lines below it, and the page after them.
        {"over the end of the lines", Rect{150, 90, 220, 160}, Placement::behind},
    };
    for (const Case& k : cases) {
        PageModel page = page_of({});
        for (int i = 0; i < 6; i++)
            page.lines.push_back(text_line(72, 100 + 12.0 * i, U"Text beside the picture, line"));
        PageImage picture;
        picture.box = k.box;
        picture.bytes = "picture";
        page.images.push_back(picture);
        Document document;
        lay_out_page(page, document);
        std::vector<Placement> placements;
        for (const Section& s : document.sections)
            for (const Block& b : s.blocks)
                if (const auto* p = std::get_if<Paragraph>(&b))
                    for (const Drawing& d : p->drawings) placements.push_back(d.placement);
        ASSERT_EQ(placements.size(), 1u) << k.what;
        EXPECT_EQ(placements[0], k.placement) << k.what;
    }
}

namespace {

// The page's paragraphs that hold text, found by their first word.
const Paragraph* paragraph_with(const Document& document, const std::u32string& word) {
    const tamsel::converter::Run* run = run_with(document, word);
    for (const Section& s : document.sections)
        for (const Block& b : s.blocks)
            if (const auto* p = std::get_if<Paragraph>(&b))
                if (!p->runs.empty() && &p->runs.front() <= run && run <= &p->runs.back()) return p;
    return nullptr;
}

}  // namespace

// LibreOffice lowers every column by the space before the first column's first paragraph: each
// column starts with an empty line of the gap's height instead, which carries the column break.
TEST(LayoutColumns, ColumnsStartWithALineThatHoldsTheGapAboveThem) {
    std::vector<Line> lines{text_line(200, 110, U"A Title Across The Page", 16)};
    for (int i = 0; i < 8; i++) {
        const std::u32string n(1, U'a' + i);
        lines.push_back(text_line(72, 170 + 12.0 * i, U"left column words, line " + n + U" of it"));
        lines.push_back(
            text_line(330, 170 + 12.0 * i, U"right column words, line " + n + U" of it"));
    }
    PageModel page = page_of(lines);
    page.width = 612;
    Document document;
    lay_out_page(page, document);
    const Section* columns = nullptr;
    for (const Section& s : document.sections)
        if (s.columns.size() == 2) columns = &s;
    ASSERT_NE(columns, nullptr);
    size_t breaks = 0;
    for (size_t b = 0; b < columns->blocks.size(); b++) {
        const Paragraph& p = std::get<Paragraph>(columns->blocks[b]);
        if (!p.runs.empty()) {
            EXPECT_FALSE(p.column_break_before);
            continue;
        }
        EXPECT_GT(p.line_spacing, 30);  // the gap under the title
        const Paragraph& next = std::get<Paragraph>(columns->blocks[b + 1]);
        EXPECT_EQ(next.space_before, 0);
        breaks += p.column_break_before;
    }
    EXPECT_EQ(breaks, 1u);
}

// Lines the word processor stacks lower than the PDF has them (set closer than their pitch) at
// the foot of a page would push it onto another: the gaps above shrink to make room.
TEST(LayoutPage, GapsShrinkWhenTheEndWouldOverflow) {
    auto gap_before_second = [](bool stacked) {
        std::vector<Line> lines{text_line(72, 40, U"first"), text_line(72, 120, U"second"),
                                text_line(72, 200, U"third")};
        if (stacked)
            for (int i = 0; i < 4; i++) lines.push_back(text_line(72, 276 + 4.0 * i, U"stacked"));
        else
            lines.push_back(text_line(72, 288, U"last"));
        PageModel page = page_of(lines);
        page.height = 300;
        Document document;
        lay_out_page(page, document);
        const Paragraph* second = paragraph_with(document, U"second");
        return second ? second->space_before : -1;
    };
    const double apart = gap_before_second(false), stacked = gap_before_second(true);
    EXPECT_GT(apart, 60);
    EXPECT_LT(stacked, apart - 5);
}

// A ruled table's grid is no drawing, though extraction may render it as a figure (a short
// table with sparse rows looks like one): the table shows, and no picture of it.
TEST(LayoutTables, RuledTableRenderedAsAFigureIsATableOnly) {
    PageModel page = page_of({});
    page.width = 612;
    for (double x : {100.0, 250.0, 400.0}) page.strokes.push_back(PageStroke{x, 100, x, 190, 1, 0});
    for (double y : {100.0, 130.0, 160.0, 190.0})
        page.strokes.push_back(PageStroke{100, y, 400, y, 1, 0});
    for (int r = 0; r < 3; r++)
        for (double x : {110.0, 260.0})
            page.lines.push_back(
                text_line(x, 120 + 30.0 * r, U"cell " + std::u32string(1, U'a' + r)));
    for (bool rendered : {false, true}) {
        PageModel p = page;
        if (rendered) {
            PageImage figure;
            figure.box = Rect{99, 99, 401, 191};
            figure.figure = true;
            figure.bytes = "rendering";
            p.images.push_back(figure);
        }
        Document document;
        lay_out_page(p, document);
        size_t tables = 0;
        for (const Section& s : document.sections)
            for (const Block& b : s.blocks) tables += std::holds_alternative<Table>(b);
        EXPECT_EQ(tables, 1u) << rendered;
        EXPECT_TRUE(document.images.empty()) << rendered;
    }
}
