// The package writer's WordprocessingML for hand-made documents.

#include <gtest/gtest.h>

#include <algorithm>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "converter/docx/body.h"
#include "converter/docx/docx.h"
#include "converter/docx/parts.h"
#include "converter/layout/runs.h"

using namespace tamsel::converter;

namespace {

Document one_paragraph(Paragraph p) {
    Document doc;
    doc.images.push_back(ImageData{"\x89PNG", false, 1, 1});
    Section s;
    s.blocks.push_back(std::move(p));
    doc.sections.push_back(std::move(s));
    return doc;
}

pugi::xml_node first_paragraph(pugi::xml_document& xml, const Document& doc) {
    EXPECT_TRUE(xml.load_string(document_xml(doc).c_str()));
    return xml.select_node("//w:body/w:p").node();
}

}  // namespace

// An exact line height holds unless a picture sits in the line: a paragraph that only hosts
// anchored pictures (an empty line keeping columns level) keeps its height.
TEST(DocxWriter, ExactLineHeightGivesWayOnlyToAPictureInTheLine) {
    struct Case {
        const char* what;
        std::vector<Placement> drawings;
        const char* rule;
    };
    const Case cases[] = {
        {"text only", {}, "exact"},
        {"anchored behind text", {Placement::behind}, "exact"},
        {"anchored with text around", {Placement::square}, "exact"},
        {"inline picture", {Placement::behind, Placement::inline_}, "auto"},
    };
    for (const Case& k : cases) {
        Paragraph p;
        p.line_spacing = 300;
        for (Placement placement : k.drawings) p.drawings.push_back(Drawing{0, 10, 10, placement});
        pugi::xml_document xml;
        pugi::xml_node spacing =
            first_paragraph(xml, one_paragraph(p)).select_node("w:pPr/w:spacing").node();
        EXPECT_STREQ(spacing.attribute("w:lineRule").value(), k.rule) << k.what;
        if (std::string(k.rule) == "exact") {
            EXPECT_STREQ(spacing.attribute("w:line").value(), "6000") << k.what;
        }
    }
}

// Hollow letters are written as outline text, in the schema's order among run properties.
TEST(DocxWriter, HollowLettersAreOutlineText) {
    Paragraph p;
    tamsel::converter::Run r;
    r.text = U"Watermark";
    r.style.font = "Arial";
    r.style.outline = true;
    r.style.strike = true;
    r.style.color = 0x808080;
    p.runs.push_back(r);
    pugi::xml_document xml;
    pugi::xml_node rpr = first_paragraph(xml, one_paragraph(p)).select_node("w:r/w:rPr").node();
    std::vector<std::string> order;
    for (pugi::xml_node n : rpr.children()) order.push_back(n.name());
    auto at = [&](const char* name) {
        return std::find(order.begin(), order.end(), name) - order.begin();
    };
    ASSERT_LT(at("w:outline"), static_cast<long>(order.size()));
    EXPECT_LT(at("w:strike"), at("w:outline"));
    EXPECT_LT(at("w:outline"), at("w:color"));
}

TEST(DocxWriter, NumberingDefinesEachListAndLevel) {
    structure::ListDefinition bullets{
        {{structure::ListKind::bullet, "\uF0B7", "", "", 1, 36, 18, "", 0}}};
    structure::ListDefinition numbers{
        {{structure::ListKind::decimal, "", "(", ")", 3, 36, 18, "Arial", 10.5},
         {structure::ListKind::lower_letter, "", "", ".", 1, 54, 18, "", 0}}};
    const std::string xml = docx::numbering_xml({bullets, numbers});
    EXPECT_NE(xml.find("<w:abstractNum w:abstractNumId=\"0\">"), std::string::npos);
    EXPECT_NE(xml.find("<w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"\u2022\"/>"),
              std::string::npos);
    EXPECT_NE(xml.find("<w:start w:val=\"3\"/><w:numFmt w:val=\"decimal\"/><w:lvlText "
                       "w:val=\"(%1)\"/>"),
              std::string::npos);
    EXPECT_NE(xml.find("<w:lvl w:ilvl=\"1\">"), std::string::npos);
    EXPECT_NE(xml.find("w:val=\"%2.\""), std::string::npos);
    EXPECT_NE(xml.find("<w:ind w:left=\"720\" w:hanging=\"360\"/>"), std::string::npos);
    // The number is set like the item's text.
    EXPECT_NE(
        xml.find("</w:pPr><w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/>"
                 "<w:sz w:val=\"21\"/>"),
        std::string::npos);
    // Every abstract definition comes before the first w:num.
    EXPECT_LT(xml.rfind("<w:abstractNum "), xml.find("<w:num "));
    EXPECT_NE(xml.find("<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>"),
              std::string::npos);
}

// The header or footer of a page without one (a title page's) is a hair tall: it takes none of
// the room of the page's text, which starts and ends where the PDF's does.
TEST(DocxWriter, AnEmptyHeaderOrFooterTakesNoRoom) {
    for (const char* root : {"w:hdr", "w:ftr"}) {
        pugi::xml_document xml;
        ASSERT_TRUE(xml.load_string(docx::header_footer_xml(Document{}, root, {}).c_str()));
        pugi::xpath_node_set paragraphs = xml.select_nodes("//w:p");
        ASSERT_EQ(paragraphs.size(), 1u) << root;
        pugi::xml_node spacing = paragraphs[0].node().select_node("w:pPr/w:spacing").node();
        EXPECT_STREQ(spacing.attribute("w:lineRule").value(), "exact") << root;
        EXPECT_LE(spacing.attribute("w:line").as_int(), 20) << root;
    }
}
