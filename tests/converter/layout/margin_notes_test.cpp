// Notes in the page's left margin (a documented option's name, the date of a change): the body
// keeps its lines and paragraphs, and each note is a text box beside the paragraph it stands by,
// moving with it; a column of keys level with their descriptions, and a column of running text,
// stay in the flow.

#include "converter/layout/margin_notes.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Body lines of 10 pt Helvetica, about 380 points long.
const char* const body_lines[] = {
    "The option sets the size of the picture that stands on the cover of the",
    "thesis, and its height follows from the width unless both are given in",
    "the list of values, in which case the picture is stretched to fill them",
    "as the writer asks, which may not look well with every picture:",
};

class MarginNotes : public ::testing::Test {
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
    }
    static std::string text_of(pugi::xml_node node, const char* path) {
        std::string text;
        for (pugi::xpath_node t : node.select_nodes(path)) text += t.node().text().get();
        return text;
    }
    // The body's paragraphs' own text, text boxes left out.
    std::vector<std::string> body_paragraphs() const {
        std::vector<std::string> out;
        for (pugi::xpath_node p : doc_.select_nodes("/w:document/w:body/w:p")) {
            std::string text = text_of(p.node(), "w:r/w:t | w:hyperlink/w:r/w:t");
            if (!text.empty()) out.push_back(text);
        }
        return out;
    }
    // Per text box: its text, where its vertical offset is measured from, and the text of the
    // body paragraph it is anchored in.
    struct Note {
        std::string text, from, paragraph;
    };
    std::vector<Note> notes() const {
        std::vector<Note> out;
        for (pugi::xpath_node a : doc_.select_nodes("//wp:anchor[wp:docPr[starts-with(@name, "
                                                    "'Text')]]")) {
            pugi::xml_node p = a.node();
            while (p && std::string(p.name()) != "w:p") p = p.parent();
            out.push_back({text_of(a.node(), ".//w:t"),
                           a.node().child("wp:positionV").attribute("relativeFrom").value(),
                           text_of(p, "w:r/w:t")});
        }
        return out;
    }

    test::TempFolder folder_{"tamsel-margin-notes"};
    pugi::xml_document doc_;
};

TEST_F(MarginNotes, NotesBesideTheBodyAreTextBoxesThatMoveWithTheirParagraph) {
    // Three paragraphs of four lines at x 150; notes of 8 pt ending before x 140, one level
    // with its paragraph's first line, the others a little below it, one of two lines.
    std::string content;
    const double tops[] = {720, 640, 560};
    const char* const names[] = {"One", "Two", "Three"};
    const std::vector<std::vector<std::string>> note_lines = {
        {"style/logo-size", "New: 2017-08-10"}, {"style/auto-make-cover"}, {"info/degree"}};
    const double note_drop[] = {0, 4, 6};
    for (int p = 0; p < 3; p++) {
        for (int l = 0; l < 3; l++) content += test::text_at(150, tops[p] - 12 * l, body_lines[l]);
        content += test::text_at(150, tops[p] - 36, body_lines[3] + std::string(" ") + names[p]);
        for (size_t n = 0; n < note_lines[p].size(); n++)
            content += test::text_at(140 - 4.2 * static_cast<double>(note_lines[p][n].size()),
                                     tops[p] - note_drop[p] - 9 * static_cast<double>(n),
                                     note_lines[p][n], 1, 8);
    }
    convert(test::build_pdf({test::PdfPage(content)}));

    const std::vector<std::string> body = body_paragraphs();
    ASSERT_EQ(body.size(), 3u) << "each paragraph keeps its four lines, and nothing else: "
                               << ::testing::PrintToString(body);
    for (const std::string& text : body) {
        EXPECT_EQ(text.rfind("The option sets", 0), 0u) << text;
        EXPECT_NE(text.find("every picture: "), std::string::npos) << text;
    }
    const std::vector<Note> found = notes();
    ASSERT_EQ(found.size(), 4u);
    const char* const expected[] = {"style/logo-size", "New: 2017-08-10", "style/auto-make-cover",
                                    "info/degree"};
    const size_t host[] = {0, 0, 1, 2};
    std::vector<std::string> hosts;
    for (size_t i = 0; i < found.size(); i++) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(found[i].text, expected[i]);
        EXPECT_EQ(found[i].from, "paragraph");
        hosts.push_back(found[i].paragraph);
    }
    // Anchored in the paragraph each stands beside.
    for (size_t i = 0; i < found.size(); i++) EXPECT_EQ(hosts[i], body[host[i]]);
}

TEST_F(MarginNotes, KeysLevelWithTheirTextAndColumnsOfTextStayInTheFlow) {
    struct Case {
        const char* what;
        std::string content;
        const char* in_body;  // text that must be in a body paragraph
    };
    std::vector<Case> cases;
    {
        // A list of commands, each level with its description.
        std::string content;
        const char* keys[] = {"ls -l", "cd dir", "cp a b", "mv a b", "rm -r dir", "mkdir dir"};
        for (int k = 0; k < 6; k++) {
            content += test::text_at(72, 700 - 14 * k, keys[k], 1, 9);
            content += test::text_at(150, 700 - 14 * k, body_lines[1 + k % 3]);
        }
        cases.push_back({"keys level with their descriptions", content, "rm -r dir"});
    }
    {
        // Two columns of running text, the left one holding a short heading too.
        std::string content = test::text_at(72, 720, "Abstract", 2, 10);
        const char* left[] = {"A left column of running text whose lines", "hold more than forty",
                              "letters each, as columns of a paper do,", "set in a smaller face."};
        for (int l = 0; l < 4; l++) content += test::text_at(72, 700 - 12 * l, left[l], 1, 9);
        for (int l = 0; l < 12; l++)
            content += test::text_at(320, 720 - 12 * l,
                                     "The right column holds more of the text than", 1, 9);
        cases.push_back({"two columns of text", content, "Abstract"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        convert(test::build_pdf({test::PdfPage(c.content)}));
        EXPECT_TRUE(notes().empty());
        bool found = false;
        for (const std::string& text : body_paragraphs())
            found = found || text.find(c.in_body) != std::string::npos;
        EXPECT_TRUE(found) << c.in_body;
    }
}

// Page models: a body of `body_text` lines at x 150 to 450 and one short item at x 100 to 130
// beside its second line.
std::vector<converter::Line> page_with_item(const std::u32string& body_text,
                                            const std::u32string& item) {
    auto line = [](const std::u32string& text, double x0, double x1, double baseline) {
        converter::Span span;
        span.text = text;
        span.box = {x0, baseline - 8, x1, baseline + 2};
        span.baseline = baseline;
        span.size = 10;
        return converter::Line{{span}, span.box, baseline, true, 0};
    };
    std::vector<converter::Line> lines;
    for (int l = 0; l < 5; l++) lines.push_back(line(body_text, 150, 450, 100 + 12.0 * l));
    lines.push_back(line(item, 100, 130, 112));
    return lines;
}

TEST(MarginNoteFinder, ItemsLeftOfABodyReadFromTheRightAreNoNotes) {
    struct Case {
        const char* what;
        std::u32string body, item;
        bool note;
    };
    const Case cases[] = {
        {"a note beside a Latin body", U"The option sets the size of the picture", U"New", true},
        {"the end of lines read from the right",
         U"\u0627\u0644\u0644\u063A\u0629 \u0627\u0644\u0639\u0631\u0628\u064A\u0629", U"\u06F7",
         false},
        {"a page number of a document read from the right",
         U"The option sets the size of the picture", U"\u06F9\u06F5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<converter::Line> lines = page_with_item(c.body, c.item);
        std::vector<const converter::Line*> candidates;
        for (const converter::Line& l : lines) candidates.push_back(&l);
        const std::vector<bool> notes = converter::layout::find_margin_notes(candidates);
        EXPECT_EQ(notes.back(), c.note);
        EXPECT_EQ(std::count(notes.begin(), notes.end(), true), c.note ? 1 : 0);
    }
}

}  // namespace
