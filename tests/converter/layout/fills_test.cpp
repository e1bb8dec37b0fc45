// The page's coloured boxes in the DOCX: a box behind a paragraph's lines shades the paragraph
// (w:shd, which follows the text when it is edited); a panel on its own and a small coloured
// mark are drawn where they are, behind the text; the background all slides share is the pages'.

#include <gtest/gtest.h>

#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "converter/convert.h"
#include "support/docx_package.h"
#include "support/files.h"
#include "support/pdf_fixture.h"

using namespace tamsel;

namespace {

class PageFills : public ::testing::Test {
  protected:
    void convert(const std::string& pdf) {
        test::write_file(folder_ / "in.pdf", pdf);
        converter::ConvertOptions options;
        options.ocr = converter::OcrMode::never;
        converter::convert((folder_ / "in.pdf").string(), (folder_ / "out.docx").string(), options);
        test::keep_file_for_schema_check(folder_ / "out.docx");
        std::map<std::string, std::string> parts =
            test::read_package((folder_ / "out.docx").string());
        ASSERT_TRUE(doc_.load_string(parts["word/document.xml"].c_str()));
        settings_ = parts["word/settings.xml"];
    }
    // The fill colours of the boxes drawn, in order.
    std::vector<std::string> boxes() const {
        std::vector<std::string> out;
        for (pugi::xpath_node n :
             doc_.select_nodes("//wp:anchor[starts-with(wp:docPr/@name, 'Box')]"
                               "//a:solidFill/a:srgbClr"))
            out.push_back(n.node().attribute("val").value());
        return out;
    }
    // The shading of the paragraph whose text holds `word`; empty for none.
    std::string paragraph_shading(const std::string& word) const {
        for (pugi::xpath_node p : doc_.select_nodes("//w:body/w:p")) {
            std::string text;
            for (pugi::xpath_node t : p.node().select_nodes(".//w:t"))
                text += t.node().text().get();
            if (text.find(word) != std::string::npos)
                return p.node().child("w:pPr").child("w:shd").attribute("w:fill").value();
        }
        ADD_FAILURE() << "no paragraph with " << word;
        return {};
    }

    test::TempFolder folder_{"tamsel-fills"};
    pugi::xml_document doc_;
    std::string settings_;
};

TEST_F(PageFills, ABoxBehindAParagraphShadesItAndOtherBoxesAreDrawn) {
    std::string content =
        // A grey box across the column behind a note of three lines.
        "0.85 0.85 0.85 rg 70 560 470 50 re f\n"
        // A blue panel on its own, and a small red mark beside a line.
        "0.2 0.4 0.8 rg 72 300 200 120 re f\n"
        "1 0 0 rg 72 700 8 8 re f\n"
        "0 0 0 rg\n";
    content += test::text_at(90, 700, "Before the note, beside the mark.");
    content += test::text_at(72, 590, "Note: this paragraph lies on a grey box that runs across");
    content += test::text_at(72, 577, "the whole column, and its lines all stand on the box,");
    content += test::text_at(72, 564, "which is the paragraph's shading.");
    content += test::text_at(72, 250, "After the panel.");
    convert(test::build_pdf({test::PdfPage(content)}));
    EXPECT_EQ(paragraph_shading("Note:"), "D9D9D9");
    EXPECT_EQ(paragraph_shading("After the panel"), "");
    EXPECT_EQ(paragraph_shading("Before the note"), "");
    EXPECT_EQ(boxes(), (std::vector<std::string>{"3366CC", "FF0000"}))
        << "the panel and the mark; the note's box is its shading";
}

TEST_F(PageFills, SlidesBackgroundIsThePagesAndTheirPanelsAreDrawnUnderTheirText) {
    // Two landscape slides on one dark background, each with a lighter panel, white text: the
    // background is the document's (a shape over the whole page would move the text on), the
    // panels are drawn.
    std::vector<test::PdfPage> slides;
    for (const char* title : {"The first slide", "The second slide"}) {
        std::string content =
            "0.1 0.1 0.3 rg 0 0 720 540 re f\n"
            "0.9 0.6 0.1 rg 40 380 640 100 re f\n"
            "1 1 1 rg\n";
        content += test::text_at(60, 420, title, 2, 32);
        content += test::text_at(60, 300, "A point made on the slide", 1, 20);
        slides.emplace_back(content, 720, 540);
    }
    convert(test::build_pdf(slides));
    EXPECT_EQ(std::string(
                  doc_.select_node("/w:document/w:background").node().attribute("w:color").value()),
              "1A1A4D");
    EXPECT_NE(settings_.find("<w:displayBackgroundShape/>"), std::string::npos);
    EXPECT_EQ(boxes(), (std::vector<std::string>{"E6991A", "E6991A"}));
    for (pugi::xpath_node a : doc_.select_nodes("//wp:anchor[starts-with(wp:docPr/@name, 'Box')]"))
        EXPECT_EQ(std::string(a.node().attribute("behindDoc").value()), "1");
}

}  // namespace

// A frame with a shadow: a black box, then a white one drawn over all of it but a rim. Drawn
// whole, the black box would hide the frame's text; a dark box that nothing covers stays.
TEST_F(PageFills, ABoxAWhiteBoxDrawnOverItHidesIsNoBox) {
    std::string content =
        "0 0 0 rg 60 200 480 500 re f\n"
        "1 1 1 rg 57 203 480 500 re f\n"
        "0.2 0.4 0.8 rg 72 100 200 60 re f\n"
        "0 0 0 rg\n";
    content += test::text_at(90, 650, "Inside the frame.");
    content += test::text_at(90, 80, "Under the panel.");
    convert(test::build_pdf({test::PdfPage(content)}));
    EXPECT_EQ(boxes(), (std::vector<std::string>{"3366CC"})) << "the panel alone";
}
