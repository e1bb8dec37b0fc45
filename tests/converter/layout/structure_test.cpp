// The structure passes end to end: PDFs made here, converted, and the DOCX read back.

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <stdexcept>
#include <vector>

#include "converter/convert.h"
#include "support/docx_package.h"
#include "support/files.h"
#include "support/pdf_fixture.h"

namespace fs = std::filesystem;
using tamsel::test::build_pdf;
using tamsel::test::PdfPage;
using tamsel::test::read_package;
using tamsel::test::text_at;

namespace {

std::string text_of(pugi::xml_node node) {
    std::string s;
    for (pugi::xpath_node t : node.select_nodes(".//w:t")) s += t.node().text().get();
    return s;
}

// A stroked line in PDF user space (origin bottom-left).
std::string line(double x0, double y0, double x1, double y1) {
    return std::to_string(x0) + " " + std::to_string(y0) + " m " + std::to_string(x1) + " " +
           std::to_string(y1) + " l S\n";
}

class StructureTest : public ::testing::Test {
  protected:
    void convert(const std::string& pdf) {
        folder_.write("in.pdf", pdf);
        tamsel::converter::convert(folder_ / "in.pdf", folder_ / "out.docx");
        tamsel::test::keep_file_for_schema_check(folder_ / "out.docx");
        parts_ = read_package(folder_ / "out.docx");
        ASSERT_TRUE(doc_.load_string(parts_["word/document.xml"].c_str()));
        rels_.load_string(parts_["word/_rels/document.xml.rels"].c_str());
        types_.load_string(parts_["[Content_Types].xml"].c_str());
    }

    // The part a relationship of `type` points to, with its content type, or "" when absent.
    std::string related_part(const std::string& type) {
        std::string query =
            "//Relationship[@Type='http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships/" +
            type + "']";
        pugi::xml_node rel = rels_.select_node(query.c_str()).node();
        if (!rel) return "";
        std::string name = std::string("word/") + rel.attribute("Target").value();
        std::string override_query = "//Override[@PartName='/" + name + "']";
        EXPECT_TRUE(types_.select_node(override_query.c_str())) << "no content type for " << name;
        EXPECT_TRUE(parts_.count(name)) << "missing " << name;
        return parts_[name];
    }

    tamsel::test::TempFolder folder_{"tamsel-structure"};
    std::map<std::string, std::string> parts_;
    pugi::xml_document doc_, rels_, types_;
};

TEST_F(StructureTest, RuledTableWithAMergedCellBecomesOneTableWithAGridSpan) {
    // Three columns at x 72, 222, 372, 522; rows at y 700, 670, 640, 610; the first row has no
    // ruling between its first two columns.
    std::string content;
    for (double y : {700.0, 670.0, 640.0, 610.0}) content += line(72, y, 522, y);
    for (double x : {72.0, 372.0, 522.0}) content += line(x, 700, x, 610);
    content += line(222, 670, 222, 610);
    content += text_at(80, 682, "Merged heading") + text_at(380, 682, "Third");
    const char* cells[2][3] = {{"Apples", "12", "Red"}, {"Pears", "7", "Green"}};
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++) content += text_at(80 + 150 * c, 652 - 30 * r, cells[r][c]);
    content += text_at(72, 560, "Text after the table.");
    convert(build_pdf({PdfPage(content)}));

    pugi::xpath_node_set tables = doc_.select_nodes("//w:tbl");
    ASSERT_EQ(tables.size(), 1u) << parts_["word/document.xml"];
    pugi::xml_node table = tables.first().node();
    EXPECT_EQ(table.select_nodes("w:tblGrid/w:gridCol").size(), 3u);
    pugi::xpath_node_set rows = table.select_nodes("w:tr");
    ASSERT_EQ(rows.size(), 3u);
    pugi::xml_node first_cell = rows[0].node().child("w:tc");
    EXPECT_STREQ(first_cell.child("w:tcPr").child("w:gridSpan").attribute("w:val").value(), "2");
    EXPECT_EQ(text_of(first_cell), "Merged heading");
    EXPECT_EQ(rows[0].node().select_nodes("w:tc").size(), 2u);
    EXPECT_EQ(rows[2].node().select_nodes("w:tc").size(), 3u);
    EXPECT_EQ(text_of(rows[2].node().select_nodes("w:tc")[2].node()), "Green");
    // Word's order inside the cell properties: width, span, borders.
    pugi::xml_node props = first_cell.child("w:tcPr");
    EXPECT_STREQ(props.first_child().name(), "w:tcW");
    EXPECT_STREQ(props.first_child().next_sibling().name(), "w:gridSpan");
    EXPECT_STREQ(props.child("w:tcBorders").child("w:top").attribute("w:val").value(), "single");
    // The cells' text is in the table only; the text after it stays outside.
    std::string all = text_of(doc_.child("w:document"));
    EXPECT_EQ(all.find("Apples"), all.rfind("Apples"));
    EXPECT_EQ(text_of(table).find("Text after"), std::string::npos);
    EXPECT_NE(all.find("Text after the table."), std::string::npos);
}

// The word processor draws a table's outer borders inside the table's box, where the PDF
// centres its lines on the box's edges, and sets a cell's text under the cell's top border.
// However thick the rulings, the table's top and bottom lines and the text of its cells must
// stay where the PDF has them, and the row heights must leave the rows below in place.
TEST_F(StructureTest, ThickRulingsLeaveTheTableAndItsTextInPlace) {
    struct Layout {
        double spacer = 0, last_row = 0, text_before = 0;
        std::vector<double> rows;
    };
    auto layout = [&](double pen) {
        Layout out;
        std::string content = text_at(72, 730, "A paragraph above the table.");
        content += std::to_string(pen) + " w\n";
        for (double y : {700.0, 670.0, 640.0}) content += line(72, y, 372, y);
        for (double x : {72.0, 222.0, 372.0}) content += line(x, 700, x, 640);
        content += text_at(80, 682, "North") + text_at(230, 682, "12");
        content += text_at(80, 652, "South") + text_at(230, 652, "7");
        convert(build_pdf({PdfPage(content)}));
        pugi::xml_node table = doc_.select_node("//w:tbl").node();
        if (!table) return out;
        auto twips = [](pugi::xml_node n, const char* attr) {
            return n.attribute(attr).as_double() / 20;
        };
        pugi::xml_node spacer = table.previous_sibling("w:p");
        out.spacer = twips(spacer.child("w:pPr").child("w:spacing"), "w:line");
        for (pugi::xpath_node row : table.select_nodes("w:tr"))
            out.rows.push_back(twips(row.node().child("w:trPr").child("w:trHeight"), "w:val"));
        pugi::xml_node first_text = table.select_node(".//w:p[contains(., 'North')]").node();
        out.text_before = twips(first_text.child("w:pPr").child("w:spacing"), "w:before");
        return out;
    };
    const Layout thin = layout(0.5), thick = layout(3);
    ASSERT_EQ(thin.rows.size(), 2u) << "thin rulings: no table";
    ASSERT_EQ(thick.rows.size(), 2u) << "thick rulings: no table";
    EXPECT_NEAR(thin.spacer - thick.spacer, 1.25, 0.1);           // half the extra width
    EXPECT_NEAR(thin.rows[1] - thick.rows[1], 1.25, 0.1);         // the bottom line stays
    EXPECT_NEAR(thin.rows[0], thick.rows[0], 0.1);                // rows keep the PDF's heights
    EXPECT_NEAR(thin.text_before - thick.text_before, 2.5, 0.1);  // text under the border
}

TEST_F(StructureTest, RotatedTextInATableIsAnchoredWithTheTable) {
    // A paragraph, then a 3 x 3 ruled table with a word set upwards in its middle cell.
    std::string content = text_at(72, 740, "Text before the table.");
    for (double y : {700.0, 670.0, 610.0, 580.0}) content += line(72, y, 522, y);
    for (double x : {72.0, 222.0, 372.0, 522.0}) content += line(x, 700, x, 580);
    const char* cells[3][3] = {
        {"Name", "", "Colour"}, {"Apples", "", "Red"}, {"Pears", "7", "Green"}};
    const double baselines[3] = {682, 636, 592};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            if (*cells[r][c]) content += text_at(80 + 150 * c, baselines[r], cells[r][c]);
    content += "BT /F1 9 Tf 0 1 -1 0 300 612 Tm (Upwards) Tj ET\n";
    content += text_at(72, 540, "Text after the table.");
    convert(build_pdf({PdfPage(content)}));

    pugi::xpath_node_set tables = doc_.select_nodes("//w:tbl");
    ASSERT_EQ(tables.size(), 1u) << parts_["word/document.xml"];
    // The text box goes with the paragraph just before the table, so it reads between the text
    // before the table and the table's own text rather than at the page's start.
    pugi::xml_node before = tables.first().node().previous_sibling("w:p");
    EXPECT_NE(text_of(before).find("Upwards"), std::string::npos) << parts_["word/document.xml"];
    std::string all = text_of(doc_.child("w:document"));
    EXPECT_LT(all.find("Text before"), all.find("Upwards"));
    EXPECT_LT(all.find("Upwards"), all.find("Apples"));
}

// A filled rectangle in PDF user space, in a grey level (1 is white).
std::string box(double x, double y, double w, double h, double grey = 1) {
    return std::to_string(grey) + " g " + std::to_string(x) + " " + std::to_string(y) + " " +
           std::to_string(w) + " " + std::to_string(h) + " re f 0 g\n";
}

TEST_F(StructureTest, TableWithWhiteBordersIsFoundFromItsCellFillsPictureIncluded) {
    // Word paints such a table as a white fill per cell and thin white fills between the rows:
    // no vertical line at all. The second row's last cell has no fill; the third row holds a
    // picture below the text of its middle cell.
    const double xs[4] = {72, 120, 330, 520}, ys[4] = {700, 673, 646, 590};
    std::string content;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            if (!(r == 1 && c == 2))
                content += box(xs[c], ys[r + 1], xs[c + 1] - xs[c], ys[r] - ys[r + 1]);
    for (double y : ys) content += box(72, y - 0.35, 448, 0.7);
    const char* cells[3][3] = {{"1", "Alpha", "First entry"},
                               {"2", "Beta", "Second entry"},
                               {"3", "Gamma", "Third entry"}};
    const double baselines[3] = {683, 656, 632};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) content += text_at(xs[c] + 4, baselines[r], cells[r][c]);
    content += "q 60 0 0 30 130 596 cm /Im1 Do Q\n";
    content += text_at(72, 540, "Text after the table.");
    convert(build_pdf({PdfPage(content)}, true));

    pugi::xpath_node_set tables = doc_.select_nodes("//w:tbl");
    ASSERT_EQ(tables.size(), 1u) << parts_["word/document.xml"];
    pugi::xml_node table = tables.first().node();
    EXPECT_EQ(table.select_nodes("w:tblGrid/w:gridCol").size(), 3u);
    pugi::xpath_node_set rows = table.select_nodes("w:tr");
    ASSERT_EQ(rows.size(), 3u);
    for (size_t r = 0; r < 3; r++) {
        pugi::xpath_node_set row_cells = rows[r].node().select_nodes("w:tc");
        ASSERT_EQ(row_cells.size(), 3u) << "row " << r;
        EXPECT_EQ(text_of(row_cells[2].node()), cells[r][2]);
    }
    // The picture stays in its cell, below the cell's text, rather than after the table.
    pugi::xml_node picture_cell = rows[2].node().select_nodes("w:tc")[1].node();
    EXPECT_TRUE(picture_cell.select_node(".//w:drawing")) << parts_["word/document.xml"];
    EXPECT_EQ(doc_.select_nodes("//w:drawing").size(), 1u);
    EXPECT_EQ(text_of(picture_cell), "Gamma");
}

// Each fill and each rule does one thing: the grey behind a table's first row shades its cells
// (not their text as well), the same grey behind a line of running text highlights that text,
// a rule under text underlines it, the table's rulings are its borders, and a rule standing
// alone is drawn.
TEST_F(StructureTest, EachFillAndRuleHasOneRole) {
    const double grey = 0.8;  // D3D3D3 would round differently; 0.8 is CCCCCC
    std::string content = box(72, 670, 300, 30, grey);
    for (double y : {700.0, 670.0, 640.0}) content += line(72, y, 372, y);
    for (double x : {72.0, 222.0, 372.0}) content += line(x, 700, x, 640);
    content += text_at(80, 682, "Region") + text_at(230, 682, "Sales");
    content += text_at(80, 652, "North") + text_at(230, 652, "12");
    content += box(70, 596, 120, 14, grey) + text_at(72, 600, "Highlighted words");
    content += text_at(72, 560, "Underlined words") + box(72, 557.5, 85, 0.7, 0);
    content += line(72, 520, 540, 520);
    content += text_at(72, 500, "Closing text of the page.");
    convert(build_pdf({PdfPage(content)}));

    pugi::xml_node table = doc_.select_node("//w:tbl").node();
    ASSERT_TRUE(table) << parts_["word/document.xml"];
    pugi::xml_node first_row = table.child("w:tr");
    for (pugi::xpath_node cell : first_row.select_nodes("w:tc")) {
        EXPECT_STREQ(cell.node().select_node("w:tcPr/w:shd").node().attribute("w:fill").value(),
                     "CCCCCC");
        EXPECT_FALSE(cell.node().select_node(".//w:rPr/w:shd")) << text_of(cell.node());
    }
    pugi::xml_node highlighted =
        doc_.select_node("//w:body/w:p[contains(., 'Highlighted')]").node();
    EXPECT_STREQ(highlighted.select_node(".//w:rPr/w:shd").node().attribute("w:fill").value(),
                 "CCCCCC");
    pugi::xml_node underlined = doc_.select_node("//w:body/w:p[contains(., 'Underlined')]").node();
    EXPECT_TRUE(underlined.select_node(".//w:rPr/w:u")) << parts_["word/document.xml"];
    EXPECT_FALSE(underlined.select_node(".//w:rPr/w:strike"));
    EXPECT_FALSE(doc_.select_node("//w:body/w:p[contains(., 'Closing')]//w:rPr/w:u"));
    // Only the rule standing alone is drawn: not the table's rulings, not the underline.
    EXPECT_EQ(doc_.select_nodes("//a:prstGeom[@prst='line']").size(), 1u)
        << parts_["word/document.xml"];
}

TEST_F(StructureTest, TableEndingAPageKeepsAParagraphAfterItBeforeTheSectionBreak) {
    // LibreOffice drops an empty paragraph that only carries a section's properties; a table
    // left last in a section of columns then moves to the next page. Page one ends with a table.
    std::string first = text_at(72, 740, "Prices of the week.");
    for (double y : {700.0, 680.0, 660.0}) first += line(72, y, 372, y);
    for (double x : {72.0, 222.0, 372.0}) first += line(x, 700, x, 660);
    first += text_at(80, 686, "Apples") + text_at(230, 686, "12") + text_at(80, 666, "Pears") +
             text_at(230, 666, "7");
    convert(build_pdf({PdfPage(first), PdfPage(text_at(72, 740, "Second page."))}));

    pugi::xml_node table = doc_.select_node("//w:body/w:tbl").node();
    ASSERT_TRUE(table) << parts_["word/document.xml"];
    pugi::xml_node after = table.next_sibling();
    ASSERT_STREQ(after.name(), "w:p");
    EXPECT_FALSE(after.select_node("w:pPr/w:sectPr"))
        << "the section's paragraph follows the table";
    EXPECT_STREQ(after.select_node("w:pPr/w:spacing").node().attribute("w:lineRule").value(),
                 "exact");
    EXPECT_TRUE(after.next_sibling().select_node("w:pPr/w:sectPr"));
}

// A ruled table in user space: rows of 20 points down from `top`, columns between `xs`, the
// header "Name Count Colour" first when `header`, then rows "Item <first>" and on.
std::string ruled_rows(double top, const std::vector<double>& xs, bool header, int first,
                       int count) {
    std::string content;
    int rows = count + (header ? 1 : 0);
    for (int r = 0; r <= rows; r++)
        content += line(xs.front(), top - 20 * r, xs.back(), top - 20 * r);
    for (double x : xs) content += line(x, top, x, top - 20 * rows);
    for (int r = 0; r < rows; r++) {
        bool head = header && r == 0;
        int item = first + r - (header ? 1 : 0);
        const std::string cells[3] = {head ? "Name" : "Item " + std::to_string(item),
                                      head ? "Count" : std::to_string(item * 3),
                                      head ? "Colour" : (item % 2 ? "Red" : "Green")};
        for (size_t c = 0; c < 3 && c + 1 < xs.size(); c++)
            content += text_at(xs[c] + 6, top - 20 * r - 14, cells[c], head ? 2 : 1, 10);
    }
    return content;
}

TEST_F(StructureTest, RuledTableContinuedOverAPageBreakBecomesOneTable) {
    const std::vector<double> columns{72, 222, 372, 522};
    struct Case {
        const char* name;
        bool header_repeated;         // the second page starts with the header row again
        std::vector<double> columns;  // of the second page's table
        size_t tables, rows, header_rows;
    } cases[] = {
        {"header repeated", true, columns, 1, 1 + 30 + 4, 1},
        {"no header on the second page", false, columns, 1, 1 + 30 + 4, 0},
        {"other columns", true, {72, 300, 400, 522}, 2, 1 + 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Page one: a paragraph, then the table down to the bottom margin; page two: the rest
        // of it at the top, then a paragraph.
        std::string one =
            text_at(72, 740, "Text before the table.") + ruled_rows(700, columns, true, 1, 30);
        std::string two = ruled_rows(740, c.columns, c.header_repeated, 31, 4);
        two +=
            text_at(72, 740 - 20 * (4 + (c.header_repeated ? 1 : 0)) - 40, "Text after the table.");
        convert(build_pdf({PdfPage(one), PdfPage(two)}));

        pugi::xpath_node_set tables = doc_.select_nodes("//w:tbl");
        ASSERT_EQ(tables.size(), c.tables) << parts_["word/document.xml"];
        pugi::xml_node table = tables.first().node();
        pugi::xpath_node_set rows = table.select_nodes("w:tr");
        EXPECT_EQ(rows.size(), c.rows);
        EXPECT_EQ(table.select_nodes("w:tr[w:trPr/w:tblHeader]").size(), c.header_rows);
        if (c.header_rows > 0) {
            EXPECT_EQ(text_of(rows[0].node()), "NameCountColour");
        }
        std::string all = text_of(doc_.child("w:document"));
        if (c.tables == 1) {
            // The page break falls between the rows: kept whole, the last row of page one
            // still fits above the bottom margin and the first of page two does not.
            EXPECT_EQ(table.select_nodes("w:tr[w:trPr/w:cantSplit]").size(), c.rows);
            EXPECT_EQ(all.find("Name"), all.rfind("Name"))
                << "the repeated header is the word processor's";
            EXPECT_EQ(text_of(rows[rows.size() - 1].node()), "Item 34102Green");
            EXPECT_EQ(doc_.select_nodes("//w:sectPr/w:type[@w:val='nextPage']").size(), 1u);
            pugi::xml_node end = doc_.select_node("//w:sectPr[w:type/@w:val='nextPage']").node();
            double bottom = end.child("w:pgMar").attribute("w:bottom").as_double() / 20;
            double last_row_bottom = 792 - (700 - 20 * 31), next_row = 20;
            EXPECT_GT(792 - bottom, last_row_bottom) << bottom;
            EXPECT_LT(792 - bottom, last_row_bottom + next_row) << bottom;
        }
        EXPECT_EQ(text_of(table).find("Text after"), std::string::npos);
        EXPECT_LT(all.find("Item 34"), all.find("Text after the table."));
    }
}

TEST_F(StructureTest, RuledTableOverThreePagesBreaksWhereThePdfDoes) {
    // The first page's part ends higher than the second's: the page's margins cannot hold both
    // breaks alone, so the first part's last row is made up to the second part's end.
    const std::vector<double> columns{72, 222, 372, 522};
    std::string one = ruled_rows(740, columns, true, 1, 30);
    std::string two = ruled_rows(740, columns, true, 31, 35);
    std::string three =
        ruled_rows(740, columns, true, 66, 5) + text_at(72, 560, "Text after the table.");
    convert(build_pdf({PdfPage(one), PdfPage(two), PdfPage(three)}));

    pugi::xpath_node_set tables = doc_.select_nodes("//w:tbl");
    ASSERT_EQ(tables.size(), 1u) << parts_["word/document.xml"];
    pugi::xpath_node_set rows = tables.first().node().select_nodes("w:tr");
    ASSERT_EQ(rows.size(), 1u + 30 + 35 + 5);
    std::vector<double> heights;
    for (pugi::xpath_node row : rows)
        heights.push_back(
            row.node().child("w:trPr").child("w:trHeight").attribute("w:val").as_double() / 20);
    pugi::xml_node first = doc_.select_node("//w:sectPr[w:type/@w:val='nextPage']").node();
    double top = first.child("w:pgMar").attribute("w:top").as_double() / 20;
    double limit = 792 - first.child("w:pgMar").attribute("w:bottom").as_double() / 20;
    auto sum = [&](size_t from, size_t to) {
        double total = 0;
        for (size_t r = from; r < to; r++) total += heights[r];
        return total;
    };
    // Each page starts with the table at the top margin, the header repeated on page two. Each
    // part ends above the limit; the next row would not.
    EXPECT_DOUBLE_EQ(top, 792 - 740);
    double one_end = top + sum(0, 31), two_end = top + heights[0] + sum(31, 66);
    EXPECT_LE(one_end, limit);
    EXPECT_GT(one_end + heights[31], limit);
    EXPECT_LE(two_end, limit);
    EXPECT_GT(two_end + heights[66], limit);
    EXPECT_GT(heights[30], 20) << "the first part's last row is made up";
    EXPECT_NEAR(heights[65], 20, 0.5) << "the second's is not (less half its bottom border)";
}

TEST_F(StructureTest, TurnedPageIsReadUprightAndShownTurned) {
    // A landscape page of text and a ruled table, shown a quarter turn clockwise: by /Rotate,
    // or drawn turned onto a portrait page.
    std::string upright = text_at(72, 560, "Monthly figures, upright in their own frame.");
    upright += text_at(72, 545, "A second line of text stands under the first one here.");
    upright += ruled_rows(500, {72, 272, 472, 672}, true, 1, 3);
    struct Case {
        const char* name;
        PdfPage page;
    } cases[] = {
        {"rotate",
         [&] {
             PdfPage page(upright, 792, 612);
             page.rotate = 90;
             return page;
         }()},
        {"drawn turned", PdfPage("q 0 -1 1 0 0 792 cm\n" + upright + "Q\n", 612, 792)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        convert(build_pdf({c.page}));
        pugi::xpath_node_set tables = doc_.select_nodes("//w:tbl");
        ASSERT_EQ(tables.size(), 1u) << parts_["word/document.xml"];
        EXPECT_EQ(tables.first().node().select_nodes("w:tr").size(), 4u);
        EXPECT_EQ(text_of(tables.first().node().select_nodes("w:tr")[1].node()), "Item 13Red");
        // The text is in the flow, not in text boxes at their place.
        EXPECT_TRUE(doc_.select_nodes("//w:txbxContent").empty());
        EXPECT_NE(text_of(doc_.child("w:document")).find("Monthly figures"), std::string::npos);
        // The page as shown: portrait, its text running down.
        pugi::xml_node section = doc_.select_node("//w:body/w:sectPr").node();
        EXPECT_STREQ(section.child("w:pgSz").attribute("w:w").value(), "12240");
        EXPECT_STREQ(section.child("w:pgSz").attribute("w:h").value(), "15840");
        EXPECT_STREQ(section.child("w:textDirection").attribute("w:val").value(), "tbRl");
    }
}

TEST_F(StructureTest, TwoColumnsOfTextWithoutRulingsStayText) {
    std::string content;
    const char* left = "The quick brown fox jumps over the lazy dog and";
    const char* right = "the other column goes on with more words here";
    for (int i = 0; i < 30; i++) {
        content += text_at(56, 740 - 14 * i, left, 1, 10);
        content += text_at(320, 740 - 14 * i, right, 1, 10);
    }
    convert(build_pdf({PdfPage(content)}));
    EXPECT_TRUE(doc_.select_nodes("//w:tbl").empty());
    EXPECT_NE(text_of(doc_.child("w:document")).find("lazy dog"), std::string::npos);
}

TEST_F(StructureTest, BulletedAndNumberedListsBecomeWordNumbering) {
    std::string content = text_at(72, 720, "Shopping:");
    // \x95 is the bullet in WinAnsiEncoding.
    content += text_at(72, 700, "\x95") + text_at(90, 700, "Apples");
    content += text_at(72, 686, "\x95") + text_at(90, 686, "Pears");
    content += text_at(72, 650, "Steps:");
    content += text_at(72, 630, "1.") + text_at(90, 630, "Open the box");
    content += text_at(72, 616, "2.") + text_at(90, 616, "Take it out");
    content += text_at(72, 602, "3.") + text_at(90, 602, "Enjoy it");
    convert(build_pdf({PdfPage(content)}));

    std::string numbering = related_part("numbering");
    ASSERT_FALSE(numbering.empty());
    pugi::xml_document n;
    ASSERT_TRUE(n.load_string(numbering.c_str()));
    EXPECT_TRUE(n.select_node("//w:abstractNum/w:lvl/w:numFmt[@w:val='bullet']"));
    EXPECT_TRUE(n.select_node("//w:abstractNum/w:lvl/w:numFmt[@w:val='decimal']"));

    pugi::xpath_node_set items = doc_.select_nodes("//w:p[w:pPr/w:numPr]");
    ASSERT_EQ(items.size(), 5u) << parts_["word/document.xml"];
    EXPECT_EQ(text_of(items[0].node()), "Apples");  // the marker is Word's now, not text
    EXPECT_EQ(text_of(items[2].node()), "Open the box");
    std::string bullets =
        items[0].node().select_node(".//w:numId").node().attribute("w:val").value();
    std::string numbers =
        items[2].node().select_node(".//w:numId").node().attribute("w:val").value();
    EXPECT_NE(bullets, numbers);
    EXPECT_EQ(items[4].node().select_node(".//w:numId").node().attribute("w:val").value(), numbers);
    for (const std::string& id : {bullets, numbers})
        EXPECT_TRUE(n.select_node(("//w:num[@w:numId='" + id + "']").c_str())) << id;
}

// A word processor's numbered list with a tab after each number, an item with two items under
// it, going on at the top of the next page (whose text starts further right than the first
// page's): one list of two levels, no table of numbers and texts.
TEST_F(StructureTest, NestedNumberedListOverTwoPagesIsOneListOfTwoLevels) {
    std::string one =
        text_at(66, 740, "An opening paragraph set a little to the left of the list.");
    const char* top[] = {"Analysis of the annex", "Data for the period"};
    const char* under[] = {"Contract and version", "Budget of the team"};
    for (int i = 0; i < 2; i++) {
        one += text_at(72, 716 - 14 * i, std::to_string(i + 1) + ".") +
               text_at(108, 716 - 14 * i, top[i]);
        one += text_at(108, 680 - 14 * i, std::to_string(i + 1) + ".") +
               text_at(144, 680 - 14 * i, under[i]);
    }
    std::string two;
    const char* rest[] = {"Meeting of the team", "Quality of the data"};
    for (int i = 0; i < 2; i++)
        two += text_at(72, 740 - 14 * i, std::to_string(i + 3) + ".") +
               text_at(108, 740 - 14 * i, rest[i]);
    two += text_at(72, 700, "A closing paragraph after the list, at the list's left edge.");
    convert(build_pdf({PdfPage(one), PdfPage(two)}));

    EXPECT_TRUE(doc_.select_nodes("//w:tbl").empty()) << parts_["word/document.xml"];
    pugi::xpath_node_set items = doc_.select_nodes("//w:p[w:pPr/w:numPr]");
    ASSERT_EQ(items.size(), 6u) << parts_["word/document.xml"];
    const struct {
        const char* text;
        int level;
    } expected[] = {{top[0], 0},   {top[1], 0},  {under[0], 1},
                    {under[1], 1}, {rest[0], 0}, {rest[1], 0}};
    const std::string list =
        items[0].node().select_node(".//w:numId").node().attribute("w:val").value();
    // Each item's text starts where the PDF sets it, from its own page's margin.
    pugi::xpath_node_set margins = doc_.select_nodes("//w:sectPr/w:pgMar");
    ASSERT_EQ(margins.size(), 2u);
    for (size_t i = 0; i < items.size(); i++) {
        SCOPED_TRACE(expected[i].text);
        pugi::xml_node num = items[i].node().child("w:pPr").child("w:numPr");
        EXPECT_EQ(text_of(items[i].node()), expected[i].text);
        EXPECT_EQ(num.child("w:ilvl").attribute("w:val").as_int(), expected[i].level);
        EXPECT_EQ(num.child("w:numId").attribute("w:val").value(), list);
        const double margin = margins[i < 4 ? 0 : 1].node().attribute("w:left").as_double() / 20;
        const double indent =
            items[i].node().child("w:pPr").child("w:ind").attribute("w:left").as_double() / 20;
        EXPECT_NEAR(margin + indent, expected[i].level == 0 ? 108 : 144, 1);
    }
    pugi::xml_document n;
    ASSERT_TRUE(n.load_string(related_part("numbering").c_str()));
    const std::string abstract =
        n.select_node(("//w:num[@w:numId='" + list + "']/w:abstractNumId").c_str())
            .node()
            .attribute("w:val")
            .value();
    pugi::xml_node levels =
        n.select_node(("//w:abstractNum[@w:abstractNumId='" + abstract + "']").c_str()).node();
    for (const char* lvl : {"0", "1"}) {
        SCOPED_TRACE(lvl);
        pugi::xml_node level = levels.find_child_by_attribute("w:lvl", "w:ilvl", lvl);
        ASSERT_TRUE(level) << related_part("numbering");
        EXPECT_STREQ(level.child("w:numFmt").attribute("w:val").value(), "decimal");
        EXPECT_STREQ(level.child("w:lvlText").attribute("w:val").value(),
                     lvl[0] == '0' ? "%1." : "%2.");
    }
}

// Past 9 the number fills the word processor's tab: "10.Study" with no space between. Each item
// stays a paragraph of its own in the list.
TEST_F(StructureTest, WideNumbersGluedToTheirTextStayItems) {
    std::string content = text_at(72, 720, "Steps to follow, each on a line of its own:");
    content += text_at(72, 700, "8.") + text_at(90, 700, "Open the box");
    content += text_at(72, 686, "9.") + text_at(90, 686, "Take it out");
    content += text_at(72, 672, "10.Study the notice");
    content += text_at(72, 658, "11.Keep the receipt");
    content += text_at(72, 630, "And a paragraph of text after the list to close it.");
    convert(build_pdf({PdfPage(content)}));

    pugi::xpath_node_set items = doc_.select_nodes("//w:p[w:pPr/w:numPr]");
    ASSERT_EQ(items.size(), 4u) << parts_["word/document.xml"];
    EXPECT_EQ(text_of(items[1].node()), "Take it out");
    EXPECT_EQ(text_of(items[2].node()), "Study the notice");
    EXPECT_EQ(text_of(items[3].node()), "Keep the receipt");
}

// Every bullet the list finder knows starts a paragraph of its own in layout too: a list of
// ticks or boxes under a line that fills the column keeps its first item.
TEST_F(StructureTest, ListOfTicksOrBoxesKeepsEveryItem) {
    const std::string full_line =
        "A line of running text that fills the width of the column before the list";
    const char* items[] = {"Item one to bring", "Item two to bring", "Item three to bring"};
    for (const char* bullet : {"\x80", "\x81"}) {  // "✓" and "□" in the font F5
        SCOPED_TRACE(bullet[0] == '\x80' ? "ticks" : "boxes");
        std::string content = text_at(72, 700, full_line);
        for (int i = 0; i < 3; i++)
            content += text_at(72, 686 - 14 * i, std::string(bullet) + " " + items[i], 5);
        content += text_at(72, 638, "And a paragraph of text after the list to close it.");
        convert(build_pdf({PdfPage(content)}));

        pugi::xpath_node_set list = doc_.select_nodes("//w:p[w:pPr/w:numPr]");
        ASSERT_EQ(list.size(), 3u) << parts_["word/document.xml"];
        for (int i = 0; i < 3; i++) EXPECT_EQ(text_of(list[i].node()), items[i]);
        EXPECT_EQ(text_of(list[0].node().previous_sibling("w:p")), full_line);
    }
}

// A list item's text starts where the PDF sets it after the marker, however wide the gap: the
// level's indent is the text's place, its hanging indent the gap back to the marker.
TEST_F(StructureTest, ListTextStartsWhereThePdfSetsIt) {
    std::string content = text_at(72, 720, "Steps to follow, each on a line of its own:");
    const char* steps[] = {"Open the box", "Take it out", "Enjoy it"};
    for (int i = 0; i < 3; i++) {
        const double y = 700 - 14 * i;
        content += text_at(72, y, std::to_string(i + 1) + ".") + text_at(108, y, steps[i]);
    }
    convert(build_pdf({PdfPage(content)}));

    pugi::xml_document n;
    ASSERT_TRUE(n.load_string(related_part("numbering").c_str())) << parts_["word/document.xml"];
    pugi::xml_node ind = n.select_node("//w:abstractNum/w:lvl[@w:ilvl='0']/w:pPr/w:ind").node();
    ASSERT_TRUE(ind);
    // 36 points from the marker (the page's left margin) to the text.
    EXPECT_NEAR(ind.attribute("w:left").as_double() / 20, 36, 0.5);
    EXPECT_NEAR(ind.attribute("w:hanging").as_double() / 20, 36, 0.5);
}

// Items whose lines after the first go back under their number keep them there (the text after
// the number at a tab stop); items whose lines stand under their text hang from it. Either way
// each line is as long as in the PDF.
TEST_F(StructureTest, ItemLinesStayUnderTheNumberOrUnderTheTextAsInThePdf) {
    const char* first[] = {"Open the box and take out the parts that lie on top of the",
                           "Take out the frame and set it on its feet, upright, beside the",
                           "Fix the shelves to the frame with the short screws and tighten"};
    const char* second[] = {"packing.", "wall.", "them."};
    for (const double under : {72.0, 90.0}) {
        std::string content = text_at(72, 720, "Assembly, in three steps:");
        for (int i = 0; i < 3; i++) {
            const double y = 700 - 28 * i;
            content += text_at(72, y, std::to_string(i + 1) + ".") + text_at(90, y, first[i]) +
                       text_at(under, y - 14, second[i]);
        }
        convert(build_pdf({PdfPage(content)}));
        pugi::xpath_node_set items = doc_.select_nodes("//w:p[w:pPr/w:numPr]");
        ASSERT_EQ(items.size(), 3u) << parts_["word/document.xml"];
        for (pugi::xpath_node item : items) {
            const pugi::xml_node ind = item.node().select_node("w:pPr/w:ind").node();
            const pugi::xml_node tab = item.node().select_node("w:pPr/w:tabs/w:tab").node();
            if (under == 72) {  // the number's tab to the text, the lines at the margin
                ASSERT_TRUE(ind) << text_of(item.node());
                EXPECT_EQ(ind.attribute("w:left").as_int(), 0);
                EXPECT_STREQ(ind.attribute("w:firstLine").value(), "0");
                EXPECT_NEAR(tab.attribute("w:pos").as_double() / 20, 18, 0.5);
            } else {
                EXPECT_NEAR(ind.attribute("w:left").as_double() / 20, 18, 0.5);
                EXPECT_NEAR(ind.attribute("w:hanging").as_double() / 20, 18, 0.5);
            }
        }
    }
}

TEST_F(StructureTest, RepeatedFooterWithPageNumbersBecomesAFooterWithAPageField) {
    std::vector<PdfPage> pages;
    for (int p = 1; p <= 3; p++)
        pages.emplace_back(text_at(72, 760, "Quarterly report") +
                           text_at(72, 700,
                                   "Body text of page " +
                                       std::string(p == 1   ? "one"
                                                   : p == 2 ? "two"
                                                            : "three") +
                                       ".") +
                           text_at(290, 30, "Page " + std::to_string(p), 1, 9));
    convert(build_pdf(pages));

    std::string footer = related_part("footer");
    ASSERT_FALSE(footer.empty());
    pugi::xml_document f;
    ASSERT_TRUE(f.load_string(footer.c_str()));
    pugi::xml_node field = f.select_node("//w:fldSimple").node();
    ASSERT_TRUE(field);
    EXPECT_STREQ(field.attribute("w:instr").value(), " PAGE ");
    EXPECT_NE(text_of(f.child("w:ftr")).find("Page "), std::string::npos);
    EXPECT_NE(related_part("header").find("Quarterly report"), std::string::npos);
    // Neither repeats in the body any more.
    std::string body = text_of(doc_.child("w:document"));
    EXPECT_EQ(body.find("Page 2"), std::string::npos) << body;
    EXPECT_EQ(body.find("Quarterly report"), std::string::npos) << body;
    EXPECT_NE(body.find("Body text of page two."), std::string::npos);
    EXPECT_TRUE(doc_.select_node("//w:sectPr/w:footerReference[@w:type='default']"));
    EXPECT_STREQ(doc_.select_node("//w:sectPr").node().first_child().name(), "w:headerReference");
}

// Running heads that name the chapter beside the page number leave the body, and each page
// shows its own: the sections name the header of their page, one part per distinct head.
TEST_F(StructureTest, RunningHeadsOfEachChapterBecomeTheirPagesHeaders) {
    std::vector<PdfPage> pages;
    for (int p = 0; p < 4; p++) {
        const std::string number = std::to_string(p + 7);
        const std::string head = p < 2 ? "INTRODUCTION" : "METHODS";
        std::string c = text_at(72, 600, "Body text of a page of the book.");
        c += p % 2 == 0 ? text_at(72, 752, number, 1, 9) + text_at(100, 752, head, 1, 9)
                        : text_at(440, 752, head, 1, 9) + text_at(528, 752, number, 1, 9);
        pages.emplace_back(c);
    }
    convert(build_pdf(pages));
    const std::string body = text_of(doc_.child("w:document"));
    EXPECT_EQ(body.find("INTRODUCTION"), std::string::npos) << body;
    EXPECT_EQ(body.find("METHODS"), std::string::npos) << body;
    pugi::xpath_node_set sections = doc_.select_nodes("//w:sectPr");
    ASSERT_EQ(sections.size(), 4u);
    std::vector<std::string> heads;
    for (pugi::xpath_node section : sections) {
        pugi::xml_node ref =
            section.node().select_node("w:headerReference[@w:type='default']").node();
        ASSERT_TRUE(ref) << "every page names its header";
        const std::string id = ref.attribute("r:id").value();
        const std::string query = "//Relationship[@Id='" + id + "']";
        pugi::xml_node rel = rels_.select_node(query.c_str()).node();
        ASSERT_TRUE(rel) << id;
        const std::string part = parts_["word/" + std::string(rel.attribute("Target").value())];
        pugi::xml_document header;
        ASSERT_TRUE(header.load_string(part.c_str()));
        EXPECT_TRUE(header.select_node("//w:fldSimple[@w:instr=' PAGE ']")) << part;
        heads.push_back(text_of(header.child("w:hdr")));
    }
    EXPECT_NE(heads[0].find("INTRODUCTION"), std::string::npos);
    EXPECT_NE(heads[1].find("INTRODUCTION"), std::string::npos);
    EXPECT_NE(heads[2].find("METHODS"), std::string::npos);
    EXPECT_NE(heads[3].find("METHODS"), std::string::npos);
}

// Entries of a table of contents that fill the measure stay one paragraph each: the title, a
// tab to a right stop with a dot leader, and the page number; the dots of the PDF are gone.
TEST_F(StructureTest, ContentsEntriesBecomeParagraphsWithADotLeaderTab) {
    const char* entries[][2] = {{"Introduction", "1"},
                                {"Purpose of the text", "3"},
                                {"Conventions", "12"},
                                {"Front matter", "iv"}};
    std::string content;
    double y = 700;
    for (const auto& e : entries) {
        std::string line = e[0];
        line += " ";
        while (line.size() < 140) line += ". ";
        content += text_at(72, y, line + e[1], 4, 10);
        y -= 12;
    }
    convert(build_pdf({PdfPage(content)}));
    pugi::xpath_node_set paragraphs = doc_.select_nodes("//w:body/w:p[w:r]");
    ASSERT_EQ(paragraphs.size(), 4u) << parts_["word/document.xml"];
    for (size_t i = 0; i < 4; i++) {
        pugi::xml_node p = paragraphs[i].node();
        EXPECT_EQ(text_of(p), std::string(entries[i][0]) + entries[i][1]);
        pugi::xml_node stop = p.select_node("w:pPr/w:tabs/w:tab[@w:val='right']").node();
        ASSERT_TRUE(stop) << text_of(p);
        EXPECT_STREQ(stop.attribute("w:leader").value(), "dot");
        EXPECT_GT(stop.attribute("w:pos").as_double() / 20, 300);
        // The tab stands right before the page number's text.
        pugi::xml_node tab = p.select_node("w:r[w:tab]").node();
        ASSERT_TRUE(tab);
        EXPECT_EQ(text_of(tab), entries[i][1]);
        EXPECT_STRNE(p.select_node("w:pPr/w:jc").node().attribute("w:val").value(), "both");
    }
}

// A line that ends in dots and a raised number (a note's mark after an ellipsis) is text, no
// entry of a table of contents: its paragraph gets no leader tab nor the measure of one.
TEST_F(StructureTest, DotsBeforeANotesMarkAreNoLeader) {
    std::string content;
    for (int i = 0; i < 3; i++)
        content += text_at(72, 700 - 12 * i,
                           "Body text of the page that runs on, line " + std::to_string(i), 4, 10);
    content += "BT /F4 10 Tf 72 664 Td (The quotes are doubled...) Tj /F4 7 Tf 4 Ts (4) Tj ET\n";
    convert(build_pdf({PdfPage(content)}));
    pugi::xml_node p = doc_.select_node("//w:body/w:p[contains(., 'doubled')]").node();
    ASSERT_TRUE(p) << parts_["word/document.xml"];
    EXPECT_FALSE(p.select_node("w:pPr/w:tabs/w:tab[@w:leader='dot']")) << text_of(p);
    EXPECT_NE(text_of(p).find("..."), std::string::npos) << text_of(p);
    EXPECT_LT(p.select_node("w:pPr/w:ind").node().attribute("w:right").as_double(), 1000);
}

// Numbers the pages show in roman under a title page, then from 1 again: each restart is a
// section's page numbering in the PDF's style, none starts below 0, and the footer holds a
// PAGE field, empty on the title page.
TEST_F(StructureTest, RomanFrontMatterThenArabicPagesRestartTheNumbering) {
    const char* labels[] = {"", "i", "ii", "iii", "1", "2", "3"};
    std::vector<PdfPage> pages;
    for (const char* label : labels)
        pages.emplace_back(text_at(72, 700, "Body text of the page.") +
                           (*label ? text_at(300, 40, label, 1, 9) : std::string()));
    convert(build_pdf(pages));
    // Per page: the style its number is shown in and where the numbering starts again; the
    // word processor carries neither over to the next section, so each says its style.
    const char* formats[] = {"", "lowerRoman", "lowerRoman", "lowerRoman", "", "", ""};
    const int starts[] = {-1, 1, -1, -1, 1, -1, -1};
    pugi::xpath_node_set sections = doc_.select_nodes("//w:sectPr");
    ASSERT_EQ(sections.size(), 7u) << parts_["word/document.xml"];
    for (size_t i = 0; i < 7; i++) {
        pugi::xml_node type = sections[i].node().child("w:pgNumType");
        EXPECT_STREQ(type.attribute("w:fmt").value(), formats[i]) << "page " << i + 1;
        EXPECT_EQ(type.attribute("w:start").as_int(-1), starts[i]) << "page " << i + 1;
    }
    EXPECT_TRUE(sections[0].node().child("w:titlePg"));
    const std::string footer = related_part("footer");
    EXPECT_NE(footer.find(" PAGE "), std::string::npos) << footer;
    EXPECT_EQ(text_of(doc_.child("w:document")).find("iii"), std::string::npos);
}

// A line whose largest letters are taller than the PDF's line pitch gets an exact height that
// holds them, or the word processor clips them.
TEST_F(StructureTest, ExactLineHeightHoldsItsLargestLetters) {
    std::string content;
    for (int i = 0; i < 3; i++) content += text_at(72, 700 - 12 * i, "Small text in a line", 1, 10);
    content += "BT /F1 10 Tf 72 664 Td (Small text and ) Tj /F1 26 Tf (BIG) Tj ET\n";
    convert(build_pdf({PdfPage(content)}));
    for (pugi::xpath_node p : doc_.select_nodes("//w:body/w:p[w:r]")) {
        pugi::xml_node spacing = p.node().select_node("w:pPr/w:spacing").node();
        if (std::string(spacing.attribute("w:lineRule").value()) != "exact") continue;
        double largest = 0;
        for (pugi::xpath_node sz : p.node().select_nodes(".//w:rPr/w:sz"))
            largest = std::max(largest, sz.node().attribute("w:val").as_double() / 2);
        EXPECT_GE(spacing.attribute("w:line").as_double() / 20 + 0.5, largest) << text_of(p.node());
    }
}

TEST_F(StructureTest, LargeBoldTitleBecomesABuiltInHeading) {
    std::string content = text_at(72, 720, "Annual Results", 2, 20);
    for (int i = 0; i < 6; i++)
        content += text_at(72, 690 - 14 * i,
                           "Ordinary body text runs along here in the usual size of the page.");
    convert(build_pdf({PdfPage(content)}));
    pugi::xml_node heading = doc_.select_node("//w:p[w:pPr/w:pStyle/@w:val='Heading1']").node();
    ASSERT_TRUE(heading) << parts_["word/document.xml"];
    EXPECT_EQ(text_of(heading), "Annual Results");
    pugi::xml_document styles;
    ASSERT_TRUE(styles.load_string(parts_["word/styles.xml"].c_str()));
    EXPECT_TRUE(styles.select_node("//w:style[@w:styleId='Heading1']/w:name[@w:val='heading 1']"));
}

}  // namespace

// A slide's number beside the foot of a table keeps its place (a text box) instead of coming
// after the table in the flow; and the paragraph Word needs after a table is a tiny one.
// A heading is a paragraph of a line or two: bold text at the body's size set over three lines
// of a narrow side note is no heading, however short its text, while a bold line is.
// A report's annex on a landscape page after portrait ones: the heading that opens it is a
// heading of the same level as the portrait pages' ones, whether the page is landscape, a
// portrait page that shows its content turned, or one shown turned by the viewer.
TEST_F(StructureTest, HeadingOpeningALandscapePageIsAHeading) {
    auto body = [](double top) {
        std::string text;
        for (int i = 0; i < 6; i++)
            text += text_at(72, top - 14 * i,
                            "Ordinary body text runs along here in the usual size of the page.");
        return text;
    };
    std::string portrait = text_at(72, 720, "Results of the year", 2, 16) + body(690);
    portrait += text_at(72, 580, "Costs of the year", 2, 16) + body(550);
    const std::string annex = text_at(72, 520, "Annex in landscape", 2, 16) + body(490);
    struct Case {
        const char* name;
        PdfPage page;
    } cases[] = {
        {"landscape page", PdfPage(annex, 842, 595)},
        {"drawn turned", PdfPage("q 0 -1 1 0 0 842 cm\n" + annex + "Q\n", 595, 842)},
        {"turned by /Rotate",
         [&] {
             PdfPage page("q 0 1 -1 0 595 0 cm\n" + annex + "Q\n", 595, 842);
             page.rotate = 90;
             return page;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        convert(build_pdf({PdfPage(portrait), c.page}));
        pugi::xpath_node_set headings =
            doc_.select_nodes("//w:p[w:pPr/w:pStyle/@w:val='Heading1']");
        ASSERT_EQ(headings.size(), 3u) << parts_["word/document.xml"];
        EXPECT_EQ(text_of(headings[2].node()), "Annex in landscape");
    }
}

TEST_F(StructureTest, BoldSideNoteOverThreeLinesIsNoHeading) {
    std::string content = text_at(200, 720, "Short bold title", 2);
    const char* note[] = {"Surplus volume in", "one region is not", "easily moved."};
    for (int i = 0; i < 3; i++) content += text_at(72, 690 - 13 * i, note[i], 2);
    for (int i = 0; i < 8; i++)
        content += text_at(200, 690 - 13 * i,
                           "Ordinary body text runs along here in the usual size of the page.");
    convert(build_pdf({PdfPage(content)}));

    pugi::xpath_node_set headings = doc_.select_nodes("//w:p[w:pPr/w:pStyle]");
    ASSERT_EQ(headings.size(), 1u) << parts_["word/document.xml"];
    EXPECT_EQ(text_of(headings.first().node()), "Short bold title");
    pugi::xml_node side_note = doc_.select_node("//w:p[contains(., 'Surplus')]").node();
    ASSERT_TRUE(side_note);
    EXPECT_NE(text_of(side_note).find("easily moved."), std::string::npos) << "one paragraph";
}

TEST_F(StructureTest, NumberBesideATableKeepsItsPlaceAndTheTableEndsTheFlow) {
    std::string content;
    for (double y : {700.0, 670.0, 640.0, 610.0}) content += line(72, y, 372, y);
    for (double x : {72.0, 222.0, 372.0}) content += line(x, 700, x, 610);
    const char* cells[3][2] = {{"Score", "Word"}, {"1.000", "alpha"}, {"0.912", "beta"}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 2; c++) content += text_at(80 + 150 * c, 682 - 30 * r, cells[r][c]);
    content += text_at(500, 615, "17");
    convert(build_pdf({PdfPage(content)}));

    ASSERT_EQ(doc_.select_nodes("//w:tbl").size(), 1u) << parts_["word/document.xml"];
    pugi::xml_node box = doc_.select_node("//w:txbxContent[contains(., '17')]").node();
    EXPECT_TRUE(box) << "the number is in a text box";
    pugi::xml_node after = doc_.select_node("//w:body/w:tbl").node().next_sibling("w:p");
    ASSERT_TRUE(after);
    EXPECT_EQ(text_of(after), "");
    EXPECT_STREQ(after.select_node("w:pPr/w:spacing").node().attribute("w:line").value(), "20");
}

// A bullet drawn much larger than its text (as slides do) sets no line height: the text does.
TEST_F(StructureTest, LargeBulletDoesNotSetTheLineHeight) {
    std::string content;
    for (int i = 0; i < 3; i++) {
        double y = 700 - 40 * i;
        content += "BT /F1 40 Tf 72 " + std::to_string(y) +
                   " Td (\x95) Tj /F1 20 Tf 30 0 Td (Item number " + std::to_string(i + 1) +
                   ") Tj ET\n";
    }
    convert(build_pdf({PdfPage(content)}));
    pugi::xpath_node_set items = doc_.select_nodes("//w:body/w:p[contains(., 'Item number')]");
    ASSERT_EQ(items.size(), 3u) << parts_["word/document.xml"];
    for (pugi::xpath_node p : items) {
        double line =
            p.node().select_node("w:pPr/w:spacing").node().attribute("w:line").as_double() / 20;
        EXPECT_LT(line, 30) << "a 20-point line, not a 40-point bullet's";
    }
}

// A brace drawn over two rows of a form sets the height of neither: it keeps its place in a text
// box, and the rows keep their pitch.
TEST_F(StructureTest, BraceOverTwoRowsKeepsItsPlaceAndSetsNoLineHeight) {
    std::string content = text_at(72, 700, "Married resident of one place", 1, 9) +
                          text_at(72, 688, "Married resident of another place", 1, 9) +
                          text_at(260, 684, "}", 1, 30) +
                          text_at(280, 694, "If you check this box", 1, 9);
    for (int i = 0; i < 6; i++)
        content += text_at(72, 660 - 12 * i, "Other line of the form", 1, 9);
    convert(build_pdf({PdfPage(content)}));
    pugi::xpath_node_set rows = doc_.select_nodes("//w:body/w:p[contains(., 'Married resident')]");
    ASSERT_EQ(rows.size(), 2u) << parts_["word/document.xml"];
    for (pugi::xpath_node p : rows) {
        double line =
            p.node().select_node("w:pPr/w:spacing").node().attribute("w:line").as_double() / 20;
        EXPECT_LT(line, 13) << "a 9-point row, not a 30-point brace's";
    }
    EXPECT_TRUE(doc_.select_node("//w:txbxContent[contains(., '}')]"))
        << "the brace is in a text box";
}

// Text set low in a form's tight rows (its baseline just above the lower rule) does not make
// the rows taller than the PDF's.
TEST_F(StructureTest, TextLowInTightRowsKeepsTheRowsHeight) {
    std::string content;
    const double top = 700, pitch = 12;
    for (int r = 0; r <= 6; r++) content += line(72, top - pitch * r, 472, top - pitch * r);
    for (double x : {72.0, 372.0, 472.0}) content += line(x, top, x, top - 6 * pitch);
    for (int r = 0; r < 6; r++) {
        double baseline = top - pitch * (r + 1) + 1;
        content += text_at(76, baseline,
                           "Line " + std::to_string(76 + r) + " Royalties and other income", 1, 9);
        content += text_at(376, baseline, std::to_string(76 + r), 2, 9);
    }
    convert(build_pdf({PdfPage(content)}));
    pugi::xpath_node_set rows = doc_.select_nodes("//w:tbl/w:tr");
    ASSERT_EQ(rows.size(), 6u) << parts_["word/document.xml"];
    double total = 0;
    for (pugi::xpath_node r : rows) {
        double height =
            r.node().select_node("w:trPr/w:trHeight").node().attribute("w:val").as_double() / 20;
        EXPECT_LE(height, pitch + 0.5);
        total += height;
    }
    EXPECT_LE(total, 6 * pitch + 0.5) << "the table is no taller than in the PDF";
}

// A centred row whose last piece stands after a tab near the column's edge has room to keep that
// piece on its line, on both sides, so that its centre stays where it was.
TEST_F(StructureTest, CentredRowWithATabHasRoomForItsLastPiece) {
    std::string content =
        text_at(72, 720,
                "A line of the form that runs from the left margin right across to the edge", 1,
                11) +
        text_at(100, 700, "70 Add lines 59 through 69. These are your payments", 1, 9) +
        text_at(376.8, 700, "XX", 2, 9);
    convert(build_pdf({PdfPage(content)}));
    pugi::xml_node p = doc_.select_node("//w:body/w:p[contains(., 'Add lines 59')]").node();
    ASSERT_TRUE(p) << parts_["word/document.xml"];
    if (std::string(p.select_node("w:pPr/w:jc").node().attribute("w:val").value()) != "center")
        GTEST_SKIP() << "the row is not centred";
    ASSERT_TRUE(p.select_node(".//w:tab[not(@w:val)]")) << "the last piece follows a tab";
    pugi::xml_node ind = p.select_node("w:pPr/w:ind").node();
    EXPECT_LT(ind.attribute("w:right").as_double(), 0) << parts_["word/document.xml"];
}

// A note at a page's foot under a short rule, opened by the mark a superscript in the text
// carries, becomes a footnote: the reference in the text, the note in footnotes.xml after the
// separators, the rule gone. Without the rule the same lines stay text.
TEST_F(StructureTest, NoteUnderAShortRuleBecomesAFootnote) {
    for (bool ruled : {true, false}) {
        SCOPED_TRACE(ruled ? "ruled" : "no rule");
        std::string content;
        for (int i = 0; i < 6; i++)
            content +=
                text_at(72, 700 - 14 * i, "Body text of the page, line " + std::to_string(i));
        content +=
            "BT /F1 11 Tf 72 600 Td (A sentence with a note) Tj /F1 7 Tf 4 Ts (1) Tj "
            "0 Ts /F1 11 Tf ( and its end.) Tj ET\n";
        if (ruled) content += "0.5 w " + line(72, 96, 180, 96);
        content += text_at(72, 84, "1 The note itself, set small.", 1, 9);
        convert(build_pdf({PdfPage(content)}));
        const std::string all = text_of(doc_.child("w:document"));
        if (!ruled) {
            EXPECT_NE(all.find("The note itself"), std::string::npos);
            EXPECT_FALSE(doc_.select_node("//w:footnoteReference"));
            continue;
        }
        EXPECT_EQ(all.find("The note itself"), std::string::npos) << all;
        pugi::xml_node reference = doc_.select_node("//w:footnoteReference").node();
        ASSERT_TRUE(reference) << parts_["word/document.xml"];
        EXPECT_STREQ(reference.attribute("w:id").value(), "1");
        EXPECT_STREQ(
            reference.parent().select_node("w:rPr/w:vertAlign").node().attribute("w:val").value(),
            "superscript");
        EXPECT_FALSE(doc_.select_node("//wps:wsp"));  // the word processor draws the rule
        pugi::xml_document notes;
        ASSERT_TRUE(notes.load_string(related_part("footnotes").c_str()));
        pugi::xpath_node_set all_notes = notes.select_nodes("/w:footnotes/w:footnote");
        ASSERT_EQ(all_notes.size(), 3u);
        EXPECT_STREQ(all_notes[0].node().attribute("w:type").value(), "separator");
        EXPECT_TRUE(all_notes[0].node().select_node(".//w:separator"));
        EXPECT_STREQ(all_notes[1].node().attribute("w:type").value(), "continuationSeparator");
        pugi::xml_node note = all_notes[2].node();
        EXPECT_STREQ(note.attribute("w:id").value(), "1");
        EXPECT_TRUE(note.select_node(".//w:footnoteRef"));
        EXPECT_EQ(text_of(note), "The note itself, set small.");
    }
}
