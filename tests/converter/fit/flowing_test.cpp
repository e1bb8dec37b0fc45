// The flowing form of a document, on document models built here: what a reader of the text flow
// alone (pandoc on the way to ODT) gets, in the order it is read.

#include "converter/fit/flowing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamsel::converter {
namespace {

Paragraph text(const std::string& words, int lines = 1, double pitch = 14) {
    Paragraph p;
    Run run;
    run.text = std::u32string(words.begin(), words.end());
    run.style.size = 12;
    p.runs.push_back(run);
    p.line_spacing = pitch;
    p.facts.lines = lines;
    return p;
}

Drawing picture(int image, double x, double y, double width, double height,
                Placement placement = Placement::behind) {
    Drawing d;
    d.image = image;
    d.x = x, d.y = y, d.width = width, d.height = height;
    d.placement = placement;
    return d;
}

// The flow as a reader meets it: each paragraph's text (ASCII), "[picture N]" for a picture.
std::vector<std::string> reading(const Document& document) {
    std::vector<std::string> seen;
    for (const Section& s : document.sections)
        for (const Block& b : s.blocks) {
            const auto* p = std::get_if<Paragraph>(&b);
            if (!p) {
                seen.push_back("[table]");
                continue;
            }
            for (const Drawing& d : p->drawings) {
                EXPECT_EQ(d.placement, Placement::inline_);
                seen.push_back("[picture " + std::to_string(d.image) + "]");
            }
            std::string words;
            for (const Run& r : p->runs)
                for (char32_t c : r.text)  // the marks are no text a reader meets
                    if (c != flowing_page_break && c != flowing_columns_change) words += char(c);
            if (!words.empty()) seen.push_back(words);
        }
    return seen;
}

Section page(std::vector<Block> blocks) {
    Section s;
    s.margin_top = 72;
    s.blocks = std::move(blocks);
    return s;
}

TEST(Flowing, TextBoxesAndPlacedPicturesComeWhereTheyAreRead) {
    // A page of three paragraphs, 14 points a line, from y = 72: the first of two lines, so the
    // second starts at 100 and the third at 114. A label kept at its place and two pictures
    // anchored, as layout does, to the page's first paragraph.
    Paragraph first = text("Opening lines", 2);
    TextBox label;
    label.paragraphs.push_back(text("Label of the figure"));
    label.paragraphs.back().space_before = 30;
    first.text_boxes.push_back(label);
    first.drawings.push_back(picture(1, 300, 105, 100, 60));                    // below "Second"
    first.drawings.push_back(picture(2, 72, 400, 100, 60, Placement::square));  // below all
    Document document;
    document.sections.push_back(page({first, text("Second"), text("Third")}));

    make_flowing(document);
    EXPECT_EQ(reading(document),
              (std::vector<std::string>{"Opening lines", "Label of the figure", "Second",
                                        "[picture 1]", "Third", "[picture 2]"}));
    const auto& label_in_flow = std::get<Paragraph>(document.sections[0].blocks[1]);
    EXPECT_EQ(label_in_flow.space_before, 0);  // its place on the page means nothing in a flow
    EXPECT_TRUE(std::get<Paragraph>(document.sections[0].blocks[0]).text_boxes.empty());
}

TEST(Flowing, PicturesGoWithTheirColumnAndIconsWithTheirLine) {
    // Two columns of 200 points from x = 72, the second after a column break; a picture at the
    // top of the right-hand column, an icon as tall as a line beside the left column's second
    // paragraph.
    Section s = page({text("Left one"), text("Left two"), text("Right one"), text("Right two")});
    s.columns = {{200, 20}, {200, 0}};
    std::get<Paragraph>(s.blocks[2]).column_break_before = true;
    auto& anchor = std::get<Paragraph>(s.blocks[0]);
    anchor.drawings.push_back(picture(1, 300, 70, 150, 80));
    anchor.drawings.push_back(picture(2, 60, 85, 12, 12, Placement::square));
    Document document;
    document.sections.push_back(s);

    make_flowing(document);
    EXPECT_EQ(reading(document),
              (std::vector<std::string>{"Left one", "[picture 2]", "Left two", "[picture 1]",
                                        "Right one", "Right two"}));
    // The icon starts its line's paragraph rather than a paragraph of its own.
    EXPECT_EQ(document.sections[0].blocks.size(), 5u);
    for (const Block& b : document.sections[0].blocks)
        EXPECT_FALSE(std::get<Paragraph>(b).column_break_before);
    EXPECT_EQ(document.sections[0].columns.size(), 2u);  // kept for whoever styles the flow
}

TEST(Flowing, WhatAFlowCannotHoldIsLeftOut) {
    Document document;
    Section s = page({});
    s.page_width = 842, s.page_height = 595;
    s.turned = true;
    s.margin_bottom = 12;
    s.content_bottom = 500;
    struct Case {
        const char* name;
        double left, first_line;
        bool kept;
    } cases[] = {
        {"a small indent", 20, 0, false},
        {"a first-line indent", 0, 18, false},
        {"a hanging indent", 30, -30, false},
        {"a quotation's indent", 54, 0, true},
    };
    for (const Case& c : cases) {
        Paragraph p = text(c.name);
        p.indent_left = c.left;
        p.first_line = c.first_line;
        p.line_shapes.push_back(LineShape{72, 300, 500, 300});
        s.blocks.push_back(p);
    }
    Table table;
    table.rows.resize(1);
    TableCell cell;
    Paragraph in_cell = text("In a cell");
    in_cell.indent_left = 54;
    in_cell.drawings.push_back(picture(3, 100, 100, 20, 20));
    TextBox turned;
    turned.angle = 90;
    turned.paragraphs.push_back(text("Upwards"));
    in_cell.text_boxes.push_back(turned);
    cell.paragraphs.push_back(in_cell);
    table.rows[0].push_back(cell);
    s.blocks.push_back(table);
    document.sections.push_back(s);
    // The same page again, last: nothing follows it to fill, so it keeps its own margin.
    Section last = page({text("Last page")});
    last.page = 1;
    last.new_page = true;
    last.margin_bottom = 12;
    last.content_bottom = 500;
    document.sections.push_back(last);

    make_flowing(document);
    const Section& flowed = document.sections[0];
    for (size_t i = 0; i < std::size(cases); i++) {
        const auto& p = std::get<Paragraph>(flowed.blocks[i]);
        EXPECT_EQ(p.indent_left != 0, cases[i].kept) << cases[i].name;
        EXPECT_EQ(p.first_line, std::max(0.0, cases[i].first_line)) << cases[i].name;
        EXPECT_TRUE(p.line_shapes.empty()) << cases[i].name;
    }
    const auto& cell_paragraphs = std::get<Table>(flowed.blocks.back()).rows[0][0].paragraphs;
    ASSERT_EQ(cell_paragraphs.size(), 2u);  // the cell's text box follows its paragraph
    EXPECT_EQ(cell_paragraphs[0].indent_left, 0);
    EXPECT_EQ(cell_paragraphs[0].drawings[0].placement, Placement::inline_);
    EXPECT_EQ(cell_paragraphs[1].runs[0].text, U"Upwards");
    EXPECT_FALSE(flowed.turned);
    EXPECT_EQ(flowed.page_width, 842);    // the upright page
    EXPECT_EQ(flowed.margin_bottom, 95);  // where the page's content ends
    EXPECT_EQ(document.sections[1].margin_bottom, 12);
}

TEST(Flowing, PagesThePdfStartsOnPurposeOpenWithTheMark) {
    // Letter pages with their text from y = 72: full ones end at 740, a short one at 300.
    auto letter_page = [](double content_bottom, std::vector<Block> blocks) {
        Section s = page(std::move(blocks));
        s.content_bottom = content_bottom;
        return s;
    };
    struct Case {
        const char* name;
        std::vector<double> bottoms;  // where each page's content ends
        std::vector<bool> wide;       // pages turned to landscape
        std::vector<bool> marked;     // pages expected to open with the mark
    } cases[] = {
        {"full pages flow on", {740, 740, 740}, {false, false, false}, {false, false, false}},
        {"after a short page", {740, 300, 740}, {false, false, false}, {false, false, true}},
        {"at a change of page size", {740, 740, 740}, {false, true, false}, {false, true, true}},
        {"not when most pages are short slides",
         {300, 300, 300, 740},
         {true, true, true, true},
         {false, false, false, false}},
        {"when most upright pages end short (a book's first pages)",
         {300, 300, 300, 740},
         {false, false, false, false},
         {false, true, true, true}},
    };
    for (const Case& c : cases) {
        Document document;
        for (size_t i = 0; i < c.bottoms.size(); i++) {
            Paragraph number = text(std::to_string(i + 1));  // a page number above the text
            Section s = letter_page(c.bottoms[i], {number, text("Page text")});
            if (c.wide[i]) std::swap(s.page_width, s.page_height);
            document.sections.push_back(s);
        }
        make_flowing(document);
        for (size_t i = 0; i < c.bottoms.size(); i++) {
            const auto& blocks = document.sections[i].blocks;
            const auto& opening = std::get<Paragraph>(blocks[1]).runs.front().text;
            EXPECT_EQ(opening == std::u32string(1, flowing_page_break), c.marked[i])
                << c.name << ", page " << i + 1;
            EXPECT_EQ(std::get<Paragraph>(blocks[0]).runs.size(), 1u) << c.name;  // not on it
        }
    }
}

// A page number or footnotes at the foot of a page are no body text: a page whose text ends
// halfway down is short though they stand at the bottom, and the page after it starts a page of
// its own.
TEST(Flowing, PageNumberOrNotesAtTheFootLeaveAShortPageShort) {
    for (bool notes : {false, true})
        for (int lines : {10, 45}) {  // the first page's text ends at y = 212, or at 702 of 740
            Document document;
            for (int i = 0; i < 3; i++) {
                const int page_lines = i == 0 ? lines : 45;
                Paragraph number = text(std::to_string(i + 1));
                number.space_before = 740 - 14 - 72 - page_lines * 14;  // down to the foot
                Section s = notes ? page({text("Page text", page_lines)})
                                  : page({text("Page text", page_lines), number});
                s.content_bottom = 740;
                if (notes) s.notes_top = 705;
                document.sections.push_back(s);
            }
            make_flowing(document);
            const auto& opening = std::get<Paragraph>(document.sections[1].blocks[0]).runs.front();
            EXPECT_EQ(opening.text == std::u32string(1, flowing_page_break), lines == 10)
                << lines << " lines" << (notes ? ", notes" : ", page number");
        }
}

// A picture behind text took no room of its own on the PDF's page; in the flow it shrinks (to
// half its size at most) so that it and the page's text still share a page, unless the text
// fills the page by itself.
TEST(Flowing, PictureBehindTextShrinksToShareThePageWithIt) {
    struct Case {
        int lines;            // of text, 14 points each, over the picture
        double height_after;  // the picture's, in the flow
    } cases[] = {{3, 720 - 72 - 3 * 14}, {30, 324}, {50, 648}};
    for (const Case& c : cases) {
        Paragraph over = text("Words over the picture", c.lines);
        over.drawings.push_back(picture(1, 72, 72, 468, 648));  // the page's whole text area
        Section s = page({over});
        s.margin_bottom = 72;
        s.content_bottom = 720;
        Document document;
        document.sections = {s};
        make_flowing(document);
        const auto& shown = std::get<Paragraph>(document.sections[0].blocks[0]).drawings;
        ASSERT_EQ(shown.size(), 1u) << c.lines;
        EXPECT_NEAR(shown[0].height, c.height_after, 0.5) << c.lines << " lines";
        EXPECT_NEAR(shown[0].width / shown[0].height, 468.0 / 648, 1e-6) << c.lines;
    }
}

// A flow keeps no sections: where the column count changes, the section's first paragraph
// opens with the mark (after the page break's), or a paragraph of its own made for it does when
// the section starts with a table. A band of one column within a page of columns stays in them.
TEST(Flowing, SectionsOfOtherColumnsOpenWithTheMark) {
    auto columns = [](size_t count, bool new_page) {
        Section s = page({text("Band text")});
        s.columns.assign(count, Column{200, 12});
        s.new_page = new_page;
        return s;
    };
    Document document;
    document.sections = {columns(0, true),  columns(2, false), columns(2, true), columns(1, false),
                         columns(2, false), columns(3, true),  columns(1, true)};
    document.sections[5].blocks.insert(document.sections[5].blocks.begin(), Table{});
    make_flowing(document);
    const std::u32string mark(1, flowing_columns_change), band = U"Band text";
    std::vector<std::u32string> openings;
    for (const Section& s : document.sections)
        openings.push_back(std::get<Paragraph>(s.blocks.front()).runs.front().text);
    EXPECT_EQ(openings, (std::vector<std::u32string>{band, mark, band, band, band, mark, mark}));
    // The table keeps its place, after the paragraph made for the mark.
    ASSERT_EQ(document.sections[5].blocks.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<Table>(document.sections[5].blocks[1]));
    EXPECT_EQ(std::get<Paragraph>(document.sections[5].blocks[0]).runs.size(), 1u);
}

}  // namespace
}  // namespace tamsel::converter
