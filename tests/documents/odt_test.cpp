// PDF to ODT as the program does it (the engine's flowing DOCX, then pandoc styled after it), on
// PDFs made in the test: what a LibreOffice user gets to read and edit.

#include <gtest/gtest.h>
#include <mupdf/fitz.h>

#include <cstdlib>
#include <pugixml.hpp>

#include "conversion_support.h"
#include "documents/conversion.h"
#include "support/docx_package.h"
#include "support/pdf_fixture.h"

namespace tamsel {
namespace {

using test::build_pdf;
using test::PdfPage;
using test::text_at;
namespace fs = std::filesystem;

// Each test draws a PDF, passes it to convert() once, then queries the parsed ODT with XPath.
// Until convert() has run, content_ and styles_ are empty documents, and every query on them
// yields a null node.
class OdtConversion : public testing::PrivateTempDir {
  protected:
    void SetUp() override {
        // The base class is set up first here and torn down last below, so HAS_PANDOC is only true
        // while the base's set-up is in force.
        PrivateTempDir::SetUp();
        // The shell's "command -v" returns non-zero when pandoc is not on the PATH. GTEST_SKIP
        // then returns from SetUp before the flag is set; the test body does not run, but TearDown
        // still does.
        if (std::system("command -v pandoc > /dev/null") != 0)
            GTEST_SKIP() << "pandoc is not installed";
        HAS_PANDOC = true;
    }
    void TearDown() override {
        HAS_PANDOC = false;
        PrivateTempDir::TearDown();
    }

    // Converts `pdf` to ODT; keeps the ODT in the test's folder and its two main parts parsed.
    void convert(const std::string& pdf) {
        // The ASSERT macros below return without a value, so this helper has to stay void.
        auto converted = documents::convert_pdf(pdf, "document.pdf", "odt");
        ASSERT_EQ(converted.filename, "document.odt");
        expect_all_made_files_deleted(4);  // input, output, intermediate DOCX, reference
        odt_ = root_ / "document.odt";
        // The unnamed stream is closed at the end of this statement, so the whole file is on disk
        // before read_package opens it. Binary mode matters because the bytes are a zip archive.
        std::ofstream(odt_, std::ios::binary) << converted.bytes;
        parts_ = test::read_package(odt_.string());
        // A part missing from the package comes out of the map as an empty string, which pugixml
        // refuses for want of a root element, so the assertion also catches an absent part. With
        // its default options pugixml drops text nodes made only of white space.
        ASSERT_TRUE(content_.load_string(parts_["content.xml"].c_str()));
        ASSERT_TRUE(styles_.load_string(parts_["styles.xml"].c_str()));
    }

    // The page layout the document's pages use.
    pugi::xml_node page_layout() const {
        // The layout is found in two steps: the master page named Standard gives the name of a
        // page layout, and that layout's properties are returned. If either is missing, pugixml
        // hands back null nodes and empty strings rather than failing, so a caller sees empty
        // attributes.
        const char* name = styles_.select_node("//style:master-page[@style:name='Standard']")
                               .node()
                               .attribute("style:page-layout-name")
                               .value();
        return styles_
            .select_node(("//style:page-layout[@style:name='" + std::string(name) +
                          "']/style:page-layout-properties")
                             .c_str())
            .node();
    }

    fs::path odt_;
    // Keyed by path inside the package. The raw XML is kept beside the parsed trees so that a
    // failing check can print it.
    std::map<std::string, std::string> parts_;
    // In an ODT, content.xml holds the text and the automatic styles made for it, while styles.xml
    // holds the named styles, the defaults and the page layouts. A lookup has to go to the right
    // one of the two.
    pugi::xml_document content_, styles_;
};

// Every text node under `node`, in document order.
std::string all_text(const pugi::xml_node& node) {
    // Only character data is gathered, so elements that stand for a space, a tab or a line break
    // add nothing. The newline follows a paragraph's or heading's own text: a table cell holding
    // one paragraph "Apples" gives "Apples\n".
    std::string text;
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_pcdata) text += n.value();
        text += all_text(n);
        if (std::string_view(n.name()) == "text:p" || std::string_view(n.name()) == "text:h")
            text += "\n";
    }
    return text;
}

// atof stops at the unit, so "0.5in" gives 0.5. Another unit or a missing attribute gives -1,
// which no real page size or gap in these tests can match, so the check that uses it fails.
double inches(const char* length) {
    return std::string_view(length).ends_with("in") ? std::atof(length) : -1;
}

// The size in points of each of the first pages of the PDF at `path`; none when it cannot be
// read. (No C++ object may change inside fz_try, hence the plain array.)
std::vector<std::pair<double, double>> page_sizes(const fs::path& path) {
    // Room for eight pages; the loop below stops at the same number, and the two must change
    // together.
    fz_rect boxes[8];
    int count = 0;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_document* doc = nullptr;
    fz_page* page = nullptr;
    // fz_try is built on setjmp, so locals changed inside it and read after an error need fz_var,
    // or their values may be lost in the jump.
    fz_var(doc);
    fz_var(page);
    fz_var(count);
    fz_try(ctx) {
        // MuPDF can open a document only once its handlers are registered in this context.
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, path.c_str());
        // The count goes up only after a page's box is stored, so the boxes below it are filled
        // in.
        for (int pages = fz_count_pages(ctx, doc); count < pages && count < 8; count++) {
            page = fz_load_page(ctx, doc, count);
            boxes[count] = fz_bound_page(ctx, page);
            fz_drop_page(ctx, page);
            // Cleared so that fz_always does not drop the same page again; dropping a null page is
            // allowed.
            page = nullptr;
        }
    }
    fz_always(ctx) {
        fz_drop_page(ctx, page);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        // An error on a later page also discards the sizes already read: the caller gets all of
        // them or none.
        count = 0;
    }
    fz_drop_context(ctx);
    std::vector<std::pair<double, double>> sizes;
    for (int i = 0; i < count; i++)
        sizes.emplace_back(boxes[i].x1 - boxes[i].x0, boxes[i].y1 - boxes[i].y0);
    return sizes;
}

TEST_F(OdtConversion, TwoColumnPageKeepsItsReadingOrderAndItsColumns) {
    // A title across the page, then two columns of three paragraphs each; every line carries
    // its own word (left1..left12, right1..right12) so that the order can be read back.
    std::string content = text_at(72, 740, "A study in two columns", 2, 18);
    // The baselines are 716, 703 and 690, which leaves 30 points above the columns' first line at
    // 660.
    for (int line = 0; line < 3; line++)  // an abstract across the page, above the columns
        content += text_at(72, 716 - line * 13,
                           "abstract" + std::to_string(line + 1) +
                               " runs across the whole width of the page, above both of the "
                               "columns that follow it",
                           1, 10);
    for (int column = 0; column < 2; column++)
        for (int line = 0; line < 12; line++) {
            // The integer division adds 10 points after every fourth line, which makes the three
            // paragraphs: line index 3 sits at 618 and index 4 at 594, a step of 24 instead of 14.
            const double y = 660 - line * 14 - (line / 4) * 10;
            const std::string word = (column ? "right" : "left") + std::to_string(line + 1);
            content += text_at(column ? 320 : 72, y,
                               word + " carries on the text of this column a little", 1, 10);
        }
    convert(build_pdf({PdfPage(content)}));

    const std::string text = all_text(content_.select_node("//office:body").node());
    // The position moves forward from the title through all 24 words, so each must come after the
    // one before it.
    size_t at = text.find("A study in two columns");
    ASSERT_NE(at, std::string::npos) << text;
    for (const char* side : {"left", "right"})
        for (int line = 1; line <= 12; line++) {
            // The space after the number keeps "left1 " from matching left10, left11 or left12.
            const std::string word = side + std::to_string(line) + " ";
            // The search starts from the beginning of the text, not from the last match, so a
            // misplaced word is reported as out of order and not as missing.
            size_t next = text.find(word);
            ASSERT_NE(next, std::string::npos) << word << "\n" << text;
            EXPECT_GT(next, at) << word << " reads out of order:\n" << text;
            at = next;
        }
    // The title spans the page; the columns' text is set in a section of two columns, which
    // is where the page's columns begin.
    EXPECT_FALSE(page_layout().child("style:columns")) << parts_["styles.xml"];
    pugi::xml_node section = content_.select_node("//office:text/text:section").node();
    ASSERT_TRUE(section) << parts_["content.xml"];
    const std::string in_columns = all_text(section);
    for (const char* across : {"A study in two columns", "abstract3 "})
        EXPECT_EQ(in_columns.find(across), std::string::npos) << in_columns;
    // The first word of the left column and the last of the right one stand for the section's two
    // ends.
    for (const char* word : {"left1 ", "right12 "})
        EXPECT_NE(in_columns.find(word), std::string::npos) << word << "\n" << in_columns;
    EXPECT_EQ(text.find("\xE2\x81\xA3"), std::string::npos) << "the mark is left in";
    pugi::xml_node columns =
        content_
            .select_node(("//style:style[@style:name='" +
                          std::string(section.attribute("text:style-name").value()) +
                          "']/style:section-properties/style:columns")
                             .c_str())
            .node();
    EXPECT_STREQ(columns.attribute("fo:column-count").value(), "2") << parts_["content.xml"];
    // The declared count and the column elements are separate in the XML, so both are checked.
    EXPECT_EQ(std::distance(columns.children("style:column").begin(),
                            columns.children("style:column").end()),
              2);
    // The body text's font and size are the document's, not pandoc's.
    pugi::xml_node body = styles_
                              .select_node(
                                  "//style:default-style[@style:family='paragraph']/"
                                  "style:text-properties")
                              .node();
    // The abstract and the columns are drawn at 10 points and only the title at 18, so the body
    // default must follow the many lines.
    EXPECT_STREQ(body.attribute("fo:font-size").value(), "10pt");
    EXPECT_STREQ(body.attribute("style:font-name").value(), "Arial");
}

TEST_F(OdtConversion, A4LandscapePageStaysA4LandscapeAndAPortraitOneAfterItPortrait) {
    std::string wide, tall;
    for (int line = 0; line < 5; line++) {
        wide +=
            text_at(72, 520 - line * 16,
                    "A wide page holds long lines of text, line " + std::to_string(line + 1) + ".");
        tall += text_at(72, 770 - line * 16,
                        "A tall page follows, line " + std::to_string(line + 1) + ".");
    }
    convert(build_pdf({PdfPage(wide, 842, 595), PdfPage(tall, 595, 842)}));

    pugi::xml_node page = page_layout();
    // 842 points are 11.694 inches and 595 are 8.264; the tolerance of 0.01 inch is 0.72 point.
    // These checks cover the Standard layout only; the second page's size is checked through
    // LibreOffice below.
    EXPECT_NEAR(inches(page.attribute("fo:page-width").value()), 842.0 / 72, 0.01);
    EXPECT_NEAR(inches(page.attribute("fo:page-height").value()), 595.0 / 72, 0.01);
    EXPECT_STREQ(page.attribute("style:print-orientation").value(), "landscape");

    // LibreOffice lays them out on those pages.
    if (std::system("command -v soffice > /dev/null") != 0)
        GTEST_SKIP() << "LibreOffice is not installed";
    // A profile of its own keeps this run apart from any LibreOffice the user has open. The output
    // keeps the input's stem, hence shown/document.pdf.
    const std::string command =
        "soffice -env:UserInstallation=file://" + (root_ / "profile").string() +
        " --headless --norestore --convert-to pdf --outdir '" + (root_ / "shown").string() + "' '" +
        odt_.string() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<std::pair<double, double>> sizes =
        page_sizes(root_ / "shown" / "document.pdf");
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_NEAR(sizes[0].first, 842, 2);
    EXPECT_NEAR(sizes[0].second, 595, 2);
    EXPECT_NEAR(sizes[1].first, 595, 2);
    EXPECT_NEAR(sizes[1].second, 842, 2);
}

TEST_F(OdtConversion, PageThePdfStartsAfterAShortOneStartsAPage) {
    // A cover page of two lines, then a page of text.
    PdfPage cover(text_at(72, 700, "Annual report", 2, 24) + text_at(72, 660, "Year 2024"));
    std::string content;
    for (int line = 0; line < 40; line++)
        content += text_at(
            72, 740 - line * 16,
            "Body line " + std::to_string(line + 1) + " of the report, set as a full page.");
    convert(build_pdf({cover, PdfPage(content)}));

    pugi::xml_node opening =
        content_.select_node("//office:body//text:p[starts-with(., 'Body line 1 ')]").node();
    ASSERT_TRUE(opening) << parts_["content.xml"];
    const std::string style = opening.attribute("text:style-name").value();
    pugi::xml_node look =
        content_
            .select_node(
                ("//style:style[@style:name='" + style + "']/style:paragraph-properties").c_str())
            .node();
    EXPECT_STREQ(look.attribute("fo:break-before").value(), "page") << parts_["content.xml"];
    // The mark that carried the break through pandoc is gone.
    EXPECT_EQ(parts_["content.xml"].find("\xE2\x81\xA0"), std::string::npos);
}

TEST_F(OdtConversion, IndentedListStaysAListOfPlainItemsSpacedAsInThePdf) {
    // Body lines set close, then a list whose items stand apart and go in past their marks.
    std::string content;
    double y = 740;
    for (int line = 0; line < 6; line++, y -= 13)
        content += text_at(72, y,
                           "Body text of the page, line " + std::to_string(line + 1) +
                               ", set closely above the list that follows it.");
    // Items step by 25 points against 13 for the body, so the first is at 662 and the next at 637.
    // The mark is at 90 and its text at 104.
    for (int item = 0; item < 4; item++, y -= 13 + 12)
        content += text_at(90, y, "-") +
                   text_at(104, y, "Item " + std::to_string(item + 1) + " of the list");
    convert(build_pdf({PdfPage(content)}));

    pugi::xpath_node_set items = content_.select_nodes("//text:list-item/text:p");
    ASSERT_EQ(items.size(), 4u) << parts_["content.xml"];
    for (const pugi::xpath_node& item : items) {
        const std::string style = item.node().attribute("text:style-name").value();
        pugi::xml_node own =
            content_.select_node(("//style:style[@style:name='" + style + "']").c_str()).node();
        // An item, not a quotation inside one.
        EXPECT_STRNE(own.attribute("style:parent-style-name").value(), "Quotations") << style;
        // Converted from inches to points. A style without its own top margin gives -72 and fails
        // the check below, since the parent style is not consulted.
        const double gap =
            inches(own.child("style:paragraph-properties").attribute("fo:margin-top").value()) * 72;
        EXPECT_GT(gap, 6) << style << "\n" << parts_["content.xml"];
    }
}

TEST_F(OdtConversion, BodyKeepsTheRoomItsGapsTakeInThePdf) {
    // Two pages of indented paragraphs set without gaps, every third one after a gap of 12
    // points: one spacing for all must keep the room of those gaps, not the usual none.
    std::vector<PdfPage> pages;
    for (int page = 0; page < 2; page++) {
        std::string content;
        double y = 740;
        for (int paragraph = 0; paragraph < 12; paragraph++) {
            // Indexes 3, 6 and 9 get the gap: 36 points over the 11 places between a page's
            // paragraphs, about 3.3 each, which lies within the bounds checked below.
            if (paragraph % 3 == 0 && paragraph > 0) y -= 12;
            for (int line = 0; line < 3; line++, y -= 14)
                content += text_at(line == 0 ? 90 : 72, y,
                                   "Paragraph " + std::to_string(paragraph + 1) + " line " +
                                       std::to_string(line + 1) +
                                       " carries on the body text of this page across it");
        }
        pages.emplace_back(content);
    }
    convert(build_pdf(pages));
    // ODF writes a space in a style name as _20_, so this is the style "Text body".
    pugi::xml_node body =
        styles_.select_node("//style:style[@style:name='Text_20_body']/style:paragraph-properties")
            .node();
    const double gap = inches(body.attribute("fo:margin-top").value()) * 72;
    EXPECT_GT(gap, 2) << parts_["styles.xml"];  // about 12 points over a third of the gaps
    EXPECT_LT(gap, 8) << parts_["styles.xml"];
}

TEST_F(OdtConversion, RuledTableKeepsItsCellsAndTheirBorders) {
    std::string content = text_at(72, 740, "Fruit in stock:");
    // Four horizontal rules here and four vertical ones below enclose three rows of 20 points and
    // three columns of 150.
    for (double y : {700.0, 680.0, 660.0, 640.0})
        content += "0 G 0.5 w 72 " + std::to_string(y) + " m 522 " + std::to_string(y) + " l S\n";
    for (double x : {72.0, 222.0, 372.0, 522.0})
        content += "0 G 0.5 w " + std::to_string(x) + " 700 m " + std::to_string(x) + " 640 l S\n";
    const char* cells[3][3] = {
        {"Name", "Count", "Colour"}, {"Apples", "12", "Red"}, {"Pears", "7", "Green"}};
    // Each text starts 8 points right of its cell's left rule and 6 above the lower one: "Name" is
    // at 80, 686 in the cell between 700 and 680.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) content += text_at(80 + 150 * c, 686 - 20 * r, cells[r][c]);
    content += text_at(72, 600, "Text after the table.");
    convert(build_pdf({PdfPage(content)}));

    pugi::xpath_node_set tables = content_.select_nodes("//table:table");
    ASSERT_EQ(tables.size(), 1u) << parts_["content.xml"];
    // The search goes to any depth because header rows may sit in a group element of their own;
    // the cells below are direct children of their row.
    pugi::xpath_node_set rows = tables.first().node().select_nodes(".//table:table-row");
    ASSERT_EQ(rows.size(), 3u);
    for (int r = 0; r < 3; r++) {
        pugi::xpath_node_set row = rows[r].node().select_nodes("table:table-cell");
        ASSERT_EQ(row.size(), 3u) << "row " << r;
        for (int c = 0; c < 3; c++) {
            pugi::xml_node cell = row[c].node();
            EXPECT_EQ(all_text(cell), std::string(cells[r][c]) + "\n");
            // Its style draws its borders.
            const std::string style = cell.attribute("table:style-name").value();
            pugi::xml_node look = content_
                                      .select_node(("//style:style[@style:name='" + style +
                                                    "']/style:table-cell-properties")
                                                       .c_str())
                                      .node();
            // Only the shorthand attribute that sets all four sides is read, so a style that sets
            // its sides one by one would not pass.
            EXPECT_TRUE(std::string_view(look.attribute("fo:border").value()).find("solid") !=
                        std::string_view::npos)
                << style;
        }
    }
    const std::string text = all_text(content_.select_node("//office:body").node());
    EXPECT_LT(text.find("Fruit in stock"), text.find("Apples"));
    EXPECT_LT(text.find("Green"), text.find("Text after the table."));
}

}  // namespace
}  // namespace tamsel
