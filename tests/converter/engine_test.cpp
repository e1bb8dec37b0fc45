// The engine on small PDFs made here: what a user sees in Word must match the page.

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <stdexcept>
#include <thread>

#include "converter/convert.h"
#include "converter/fit/metrics.h"
#include "converter/fit/word_processor.h"
#include "support/docx_package.h"
#include "support/files.h"
#include "support/listing.h"
#include "support/loose_and_tight_lines.h"
#include "support/pdf_fixture.h"

namespace fs = std::filesystem;
using namespace tamsel;
using tamsel::test::build_pdf;
using tamsel::test::PdfPage;
using tamsel::test::read_package;
using tamsel::test::text_at;

namespace {

struct Converted {
    std::map<std::string, std::string> parts;
    pugi::xml_document doc;
    std::vector<pugi::xml_node> paragraphs;  // body paragraphs outside text boxes

    // Text of a paragraph as the reader sees it (tabs as spaces).
    static std::string text_of(pugi::xml_node p) {
        std::string s;
        for (pugi::xpath_node n : p.select_nodes(".//w:t | .//w:tab")) {
            if (std::string(n.node().name()) == "w:tab")
                s += ' ';
            else
                s += n.node().text().get();
        }
        return s;
    }
    std::string all_text() const {
        std::string s;
        for (pugi::xml_node p : paragraphs) s += text_of(p) + "\n";
        return s;
    }
};

class EngineTest : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // Converts the PDF and checks what Word is strict about before returning the document.
    void convert(const std::string& pdf_bytes, Converted& out,
                 converter::ConvertOptions options = {}) {
        folder_.write("in.pdf", pdf_bytes);
        converter::convert(path("in.pdf"), path("out.docx"), options);
        tamsel::test::keep_file_for_schema_check(path("out.docx"));
        out.parts = read_package(path("out.docx"));
        ASSERT_TRUE(out.parts.count("word/document.xml"));
        ASSERT_TRUE(out.doc.load_string(out.parts["word/document.xml"].c_str()));
        for (pugi::xpath_node n : out.doc.select_nodes("//w:body/w:p"))
            out.paragraphs.push_back(n.node());
        check_package(out);
    }

    static void check_package(Converted& c) {
        pugi::xml_document types, rels;
        ASSERT_TRUE(types.load_string(c.parts["[Content_Types].xml"].c_str()));
        ASSERT_TRUE(rels.load_string(c.parts["word/_rels/document.xml.rels"].c_str()));
        std::set<std::string> ids;
        for (pugi::xpath_node r : rels.select_nodes("//Relationship")) {
            ids.insert(r.node().attribute("Id").value());
            if (std::string(r.node().attribute("TargetMode").value()) == "External") continue;
            std::string target = std::string("word/") + r.node().attribute("Target").value();
            EXPECT_TRUE(c.parts.count(target)) << "missing part " << target;
            std::string ext = target.substr(target.rfind('.') + 1);
            std::string query =
                "//Default[@Extension='" + ext + "'] | //Override[@PartName='/" + target + "']";
            EXPECT_FALSE(types.select_nodes(query.c_str()).empty())
                << "no content type for " << target;
        }
        for (pugi::xpath_node n : c.doc.select_nodes("//@r:id | //@r:embed"))
            EXPECT_TRUE(ids.count(n.attribute().value()))
                << "dangling relationship " << n.attribute().value();
        std::set<std::string> doc_pr;
        for (pugi::xpath_node n : c.doc.select_nodes("//wp:docPr/@id"))
            EXPECT_TRUE(doc_pr.insert(n.attribute().value()).second) << "docPr id used twice";
        for (pugi::xpath_node n : c.doc.select_nodes("//w:sz/@w:val | //w:szCs/@w:val"))
            EXPECT_EQ(std::string(n.attribute().value()).find_first_not_of("0123456789"),
                      std::string::npos);
    }

    tamsel::test::TempFolder folder_{"tamsel-engine"};
};

TEST_F(EngineTest, LinesOfOneParagraphBecomeOneReflowingParagraph) {
    std::string content;
    const char* lines[] = {"The quick brown fox jumps over the lazy dog and keeps running far",
                           "away into the green hills where nobody has ever seen such a fast",
                           "animal before, and then it rests under an old tree."};
    for (int i = 0; i < 3; i++) content += text_at(72, 700 - 14 * i, lines[i]);
    content += text_at(72, 600, "A second paragraph after a gap.");
    Converted c;
    convert(build_pdf({PdfPage(content)}), c);
    ASSERT_EQ(c.paragraphs.size(), 2u) << c.all_text();
    EXPECT_EQ(Converted::text_of(c.paragraphs[0]),
              std::string(lines[0]) + " " + lines[1] + " " + lines[2]);
    EXPECT_TRUE(c.doc.select_nodes("//w:br[not(@w:type)]").empty()) << "no hard line breaks";
    EXPECT_EQ(Converted::text_of(c.paragraphs[1]), "A second paragraph after a gap.");
}

// A hyphen at a line end goes when it splits a word and stays in a compound or an option.
TEST_F(EngineTest, HyphenAtLineEndJoinsASplitWordAndKeepsACompound) {
    struct Case {
        const char *end, *start, *expected, *elsewhere;
    };
    const Case cases[] = {
        {"need a conver-", "sion of the broken word at the end of the line.", "conversion of", ""},
        {"plotted along the x-", "axis of the figure, from left to right.", "x-axis of", ""},
        {"starts the program with --no-", "save so that nothing is kept.", "--no-save so", ""},
        {"a mapping that is one-to-", "one between the two sets.", "one-to-one between", ""},
        {"a method that is well-", "known among most readers.", "well-known among",
         "a well-known method"},
        {"the method called Graph-", "Based Ranking is used.", "Graph-Based Ranking", ""},
    };
    for (const Case& k : cases) {
        std::string content =
            text_at(72, 700, std::string("This sentence is long enough to ") + k.end) +
            text_at(72, 686, k.start);
        if (*k.elsewhere) content += text_at(72, 600, k.elsewhere);
        Converted c;
        convert(build_pdf({PdfPage(content)}), c);
        EXPECT_NE(c.all_text().find(k.expected), std::string::npos)
            << k.expected << " in " << c.all_text();
    }
}

// Lines that end well short of the measure are lines of their own: an address, a letterhead.
TEST_F(EngineTest, ShortLinesOfAnAddressStayLinesOfTheirOwn) {
    const std::vector<std::string> address = {"Robert and Linda Jones", "9876 Long Meadow Road",
                                              "Sarasota, FL 34238"};
    struct Case {
        const char* what;
        double x;  // 0: centred on the page
    };
    for (const Case& k : {Case{"left", 72}, Case{"centred", 0}}) {
        std::string content;
        for (size_t i = 0; i < address.size(); i++) {
            double x = k.x > 0 ? k.x : 306 - 2.8 * static_cast<double>(address[i].size());
            content += text_at(x, 700 - 12 * static_cast<double>(i), address[i]);
        }
        // The letter's body sets the measure.
        content += text_at(
            72, 640, "Dear Robert and Linda, the primary role of our gatehouse is to keep the");
        content += text_at(72, 627, "community safe, and we need accurate information to do that.");
        Converted c;
        convert(build_pdf({PdfPage(content)}), c);
        ASSERT_EQ(c.paragraphs.size(), address.size() + 1) << k.what << ": " << c.all_text();
        for (size_t i = 0; i < address.size(); i++)
            EXPECT_EQ(Converted::text_of(c.paragraphs[i]), address[i]) << k.what;
    }
}

// A rule just under a word underlines it, whether stroked or filled; the bar of a fraction,
// with its denominator centred under it, does not.
TEST_F(EngineTest, RuleUnderAWordIsAnUnderlineButAFractionBarIsNot) {
    struct Case {
        const char* what;
        std::string drawing;
        bool underlined;
    };
    const std::string denominator = text_at(100, 684, "n", 1, 9);
    const Case cases[] = {
        // A stroke with the usual mitre limit: MuPDF's stroked bounds are ten pens high.
        {"stroked", "0 G 1 w 10 M 72 698.5 m 136 698.5 l S\n", true},
        {"filled", "0 g 72 698 64 0.8 re f\n", true},
        {"fraction bar", "0 G 0.5 w 72 697 m 136 697 l S\n" + denominator, false},
    };
    for (const Case& k : cases) {
        Converted c;
        convert(build_pdf({PdfPage(text_at(72, 700, "Occupants") + k.drawing)}), c);
        bool underlined = c.doc.select_node("//w:r[w:rPr/w:u][contains(w:t, 'Occupants')]").node();
        EXPECT_EQ(underlined, k.underlined) << k.what << "\n" << c.parts["word/document.xml"];
    }
}

// A rule across the middle of a word strikes it through, as text that moves with the word; one
// across its top is neither a strike-through nor an underline.
TEST_F(EngineTest, RuleAcrossAWordStrikesItThrough) {
    struct Case {
        const char* what;
        double y;  // PDF y of the rule, the baseline at 700 (11 pt)
        bool struck;
    };
    for (const Case& k :
         {Case{"across the middle", 703.5, true}, Case{"over the top", 709.5, false}}) {
        Converted c;
        convert(
            build_pdf({PdfPage(text_at(72, 700, "Occupants") + "0 G 0.8 w 72 " +
                               std::to_string(k.y) + " m 124 " + std::to_string(k.y) + " l S\n")}),
            c);
        const bool struck =
            c.doc.select_node("//w:r[w:rPr/w:strike][contains(w:t, 'Occupants')]").node();
        EXPECT_EQ(struck, k.struck) << k.what << "\n" << c.parts["word/document.xml"];
        EXPECT_FALSE(c.doc.select_node("//w:r[w:rPr/w:u][contains(w:t, 'Occupants')]").node())
            << k.what;
    }
}

// Paragraphs far apart (the room left for answers on a form) stay as far apart: the space
// before each one takes its baseline exactly where the PDF has it, however many gaps come
// before, so that the page's lower half does not creep up.
TEST_F(EngineTest, WideGapsBetweenParagraphsKeepEachBaselineInPlace) {
    const double baselines[] = {700, 640, 520, 470, 300, 120};  // PDF y, 10 pt text
    std::string content;
    for (double y : baselines)
        content += text_at(72, y, "Question " + std::to_string(int(y)) + " of the form?", 1, 10);
    Converted c;
    convert(build_pdf({PdfPage(content)}), c);
    ASSERT_EQ(c.paragraphs.size(), 6u) << c.all_text();
    // With exact line heights the baseline sits a fixed share of the line below its top.
    namespace wp = converter::word_processor;
    double end = 0, first = 0;  // where the last line box ends, the first baseline
    for (size_t i = 0; i < c.paragraphs.size(); i++) {
        pugi::xml_node spacing = c.paragraphs[i].child("w:pPr").child("w:spacing");
        ASSERT_STREQ(spacing.attribute("w:lineRule").value(), "exact");
        double line = spacing.attribute("w:line").as_double() / 20;
        double baseline = end + spacing.attribute("w:before").as_double() / 20 +
                          wp::baseline_in_exact_line * line;
        if (i == 0) first = baseline;
        EXPECT_NEAR(baseline - first, baselines[0] - baselines[i], 0.3) << "paragraph " << i;
        end = baseline + wp::below_baseline_in_exact_line * line;
    }
}

// A row whose last piece, after a tab, ends at the right edge of the text (a page number at the
// end of a footer line) may not wrap onto a line of its own when set a little wider.
TEST_F(EngineTest, PieceAfterATabAtTheRightEdgeHasRoomToStayOnItsLine) {
    std::string content =
        text_at(72, 700, "A line of running text that sets the right edge of the page.", 1, 10);
    content +=
        text_at(72, 100, "Mittwoch Mai 30, 2018", 1, 9) + text_at(220, 100, "notes.txt", 1, 9);
    content += text_at(330, 100, "1/1", 1, 9);  // ends where the line above does
    Converted c;
    convert(build_pdf({PdfPage(content)}), c);
    pugi::xml_node footer_line =
        c.doc.select_node("//w:body/w:p[.//w:tab][contains(., '1/1')]").node();
    ASSERT_TRUE(footer_line) << c.all_text();
    EXPECT_LT(footer_line.child("w:pPr").child("w:ind").attribute("w:right").as_int(), 0)
        << c.parts["word/document.xml"];
}

// Rules between the parts of a page may all come in one path of separate lines: each is drawn
// where it is, as a single one is.
TEST_F(EngineTest, SeparateLinesOfOnePathAreEachDrawnAsARule) {
    struct Case {
        const char* what;
        std::string path;
        size_t lines;
    };
    const Case cases[] = {
        {"one line", "0 G 0.5 w 72 640 m 540 640 l S\n", 1},
        {"three lines in one path",
         "0 G 0.5 w 72 640 m 540 640.5 l 72 520 m 540 520.5 l 72 400 m 540 400 l S\n", 3},
    };
    for (const Case& k : cases) {
        std::string content =
            text_at(72, 700, "A. The first part") + text_at(72, 580, "B. The second part");
        content +=
            text_at(72, 460, "C. The third part") + text_at(72, 340, "D. The last part") + k.path;
        Converted c;
        convert(build_pdf({PdfPage(content)}), c);
        EXPECT_EQ(c.doc.select_nodes("//a:prstGeom[@prst='line']").size(), k.lines) << k.what;
        // Separators make no drawing of the page: its text stays in the flow.
        EXPECT_TRUE(c.doc.select_nodes("//w:txbxContent").empty()) << k.what;
        EXPECT_FALSE(c.parts.count("word/media/image1.png")) << k.what;
    }
}

// Questions with their answers a little to the right are rows, not two columns of text.
TEST_F(EngineTest, AnswersCloseBesideQuestionsStayOnTheirRows) {
    std::string content;
    // The answers "yes" end at 396.2, 8 points before the answers "no"; one question runs
    // into its "yes", so that only the narrow gap is free all the way down.
    for (int i = 0; i < 8; i++) {
        double y = 700 - 12 * i;
        if (i == 4) {
            content +=
                text_at(11, y,
                        "Did you do any relaxation techniques, stretching, etc. to help you relax "
                        "before bed? yes",
                        1, 10);
        } else {
            content +=
                text_at(11, y, "Did you do question " + std::to_string(i) + " before bed?", 1, 10);
            content += text_at(380.6, y, "yes", 1, 10);
        }
        content += text_at(404.2, y, i % 2 ? "no" : "no  what?________________", 1, 10);
    }
    Converted c;
    convert(build_pdf({PdfPage(content)}), c);
    EXPECT_TRUE(c.doc.select_nodes("//w:sectPr/w:cols[@w:num='2']").empty()) << c.all_text();
    for (pugi::xml_node p : c.paragraphs) {
        std::string text = Converted::text_of(p);
        if (text.empty()) continue;
        EXPECT_NE(text.rfind("Did you", 0), std::string::npos) << "a row split apart: " << text;
    }
}

// Justified lines keep their words: each line's letters are spread or condensed so that it just
// fills the measure, except where a split word or the paragraph's end follows.
// Justified lines in a font the reader has keep their words with no letter spacing: the text is
// as wide as in the PDF, the word processor's justification spreads it, and nothing stays wrong
// once the text is edited.
TEST_F(EngineTest, JustifiedLinesInThePdfsOwnFontKeepTheirWordsWithoutLetterSpacing) {
    const std::vector<std::string> lines = {
        "The quick brown fox jumps over the lazy dog and then it",
        "runs far away into the green hills, where it finds an exam-",
        "ple of a quiet place to rest under an old oak tree by the",
        "river, and sleeps.",
    };
    const double measure = 330, size = 10;
    std::string content;
    for (size_t i = 0; i < lines.size(); i++) {
        double natural = 0;
        int spaces = 0;
        for (char c : lines[i]) {
            natural += tamsel::converter::advance_em("Times New Roman", false, false, c) * size;
            spaces += c == ' ';
        }
        // Word spacing stretches every line but the last to the measure.
        double tw = i + 1 < lines.size() ? (measure - natural) / spaces : 0;
        content += "BT /F4 10 Tf " + std::to_string(tw) + " Tw 72 " + std::to_string(700 - 12 * i) +
                   " Td (" + lines[i] + ") Tj ET\n";
    }
    Converted c;
    convert(build_pdf({PdfPage(content)}), c);
    ASSERT_EQ(c.paragraphs.size(), 1u) << c.all_text();
    EXPECT_NE(c.all_text().find("example of"), std::string::npos) << c.all_text();
    std::map<std::string, int> spacing;  // first word of each run: its letter spacing
    for (pugi::xpath_node r : c.paragraphs[0].select_nodes("w:r")) {
        std::string text = r.node().child("w:t").text().get();
        spacing[text.substr(0, text.find(' '))] =
            r.node().select_node("w:rPr/w:spacing").node().attribute("w:val").as_int();
    }
    for (const char* first : {"The", "runs", "ple", "river,"})
        EXPECT_EQ(spacing[first], 0) << first;
    EXPECT_EQ(c.paragraphs[0].select_node("w:pPr/w:jc").node().attribute("w:val").as_string(),
              std::string("both"));
    EXPECT_NE(c.parts["word/document.xml"].find("w:ascii=\"Times New Roman\""), std::string::npos);
    pugi::xml_document table;
    ASSERT_TRUE(table.load_string(c.parts["word/fontTable.xml"].c_str()));
    const pugi::xml_node font = table.select_node("//w:font[@w:name='Times New Roman']").node();
    EXPECT_STREQ(font.child("w:altName").attribute("w:val").value(), "Liberation Serif");
    EXPECT_STREQ(font.child("w:family").attribute("w:val").value(), "roman");
    EXPECT_STREQ(font.child("w:panose1").attribute("w:val").value(), "02020603050405020304");
}

// A one-page PDF whose text is set in the standard Type 1 font `base_font` (as /F4).
std::string one_page_in_font(const std::string& base_font, const std::string& content) {
    return tamsel::test::pdf_from_objects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
         "/F4 4 0 R >> >> /Contents 5 0 R >>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /" + base_font +
             " /Encoding /WinAnsiEncoding >>",
         tamsel::test::stream_object(content)});
}

// The letter spacings (twentieths of a point) of a paragraph's runs; 0 where a run has none.
std::set<int> letter_spacings(pugi::xml_node paragraph) {
    std::set<int> values;
    for (pugi::xpath_node r : paragraph.select_nodes("w:r"))
        values.insert(r.node().select_node("w:rPr/w:spacing").node().attribute("w:val").as_int());
    return values;
}

// A paragraph whose lines need different letter spacings (a tight line between loose ones): in
// a stand-in for a font readers lack, each line group gets the one value that keeps its lines'
// words, condensed for the tight line and spread for the loose ones, the fewest groups, and the
// paragraph stays one; in a font readers have, the text is the PDF's own and carries none.
TEST_F(EngineTest, EachLineGroupOfAStandInGetsTheSpacingThatKeepsItsWords) {
    const auto& lines = tamsel::test::loose_and_tight_lines;
    struct Case {
        const char* base_font;
        bool stand_in;
    } cases[] = {{"Times-Roman", false}, {"Palatino-Roman", true}};
    for (const Case& k : cases) {
        Converted c;
        convert(tamsel::test::loose_and_tight_lines_pdf(k.base_font), c);
        ASSERT_EQ(c.paragraphs.size(), 2u) << c.all_text();
        std::vector<int> spacing;  // each line's, from the run that holds it
        for (const std::string& line : lines) {
            pugi::xml_node holder;
            for (pugi::xpath_node r : c.paragraphs[0].select_nodes("w:r"))
                if (std::string(r.node().child("w:t").text().get()).find(line) != std::string::npos)
                    holder = r.node();
            ASSERT_TRUE(holder) << k.base_font << ": no run holds \"" << line << "\"";
            spacing.push_back(
                holder.select_node("w:rPr/w:spacing").node().attribute("w:val").as_int());
        }
        if (k.stand_in) {
            EXPECT_GT(spacing[0], 0);
            EXPECT_EQ(spacing[1], spacing[0]) << "the first two lines are one group";
            EXPECT_LT(spacing[2], 0) << "the tight line is condensed";
            EXPECT_GT(spacing[3], 0);
            EXPECT_EQ(spacing[4], spacing[3]);
            EXPECT_EQ(spacing[5], spacing[3]) << "the last line goes with the one above";
            EXPECT_EQ(letter_spacings(c.paragraphs[0]).size(), 3u) << "three groups";
        } else {
            EXPECT_EQ(letter_spacings(c.paragraphs[0]), std::set<int>{0}) << k.base_font;
        }
        EXPECT_EQ(letter_spacings(c.paragraphs[1]), std::set<int>{0}) << k.base_font;
    }
}

// A listing in a typewriter font narrower than its stand-in: every row, with or without a tab
// before its code, is condensed by one value, as far as the code needs
// from where it starts, so that of two rows from one tab stop the longer is condensed more; never
// past what reads well.
TEST_F(EngineTest, ListingRowsInANarrowTypewriterFontAreCondensedAsFarAsTheirCodeNeeds) {
    Converted c;
    convert(tamsel::test::listing_pdf(), c);
    std::map<std::string, std::vector<std::pair<size_t, int>>> by_stop;  // code length, spacing
    int rows = 0, tabbed = 0;
    for (const pugi::xml_node& p : c.paragraphs) {
        if (!p.select_node(".//w:rFonts[@w:ascii='Courier New']")) continue;
        rows++;
        std::set<int> spacing;  // of its code's runs, in the stand-in
        for (pugi::xpath_node r : p.select_nodes("w:r[w:rPr/w:rFonts/@w:ascii='Courier New']"))
            spacing.insert(
                r.node().select_node("w:rPr/w:spacing").node().attribute("w:val").as_int());
        ASSERT_EQ(spacing.size(), 1u) << "one value a row";
        EXPECT_LT(*spacing.begin(), 0) << "row " << rows << " condensed";
        EXPECT_GE(*spacing.begin(), -0.15 * 9 * tamsel::converter::word_processor::twips_per_point);
        const pugi::xml_node stop = p.select_node("w:pPr/w:tabs/w:tab").node();
        if (!stop) continue;
        tabbed++;
        size_t code = 0;
        for (pugi::xpath_node t : p.select_nodes(".//w:r[w:tab]/w:t"))
            code += std::string(t.node().text().get()).size();
        by_stop[stop.attribute("w:pos").value()].emplace_back(code, *spacing.begin());
    }
    EXPECT_EQ(rows, 10);
    EXPECT_EQ(tabbed, 8);
    for (auto& [stop, codes] : by_stop) {
        std::sort(codes.begin(), codes.end());
        for (size_t i = 1; i < codes.size(); i++)
            EXPECT_LE(codes[i].second, codes[i - 1].second) << "rows from the stop at " << stop;
    }
}

// A paragraph drawn wider than its stand-in's letters, alike on every line: one value spreads
// it all, so that no line takes the next line's first word; the PDF's own font is not spread.
TEST_F(EngineTest, ANarrowerStandInWhoseLinesAreAlikeIsSpreadByOneValue) {
    const std::string content =
        "BT /F4 10 Tf 0.6 Tc 72 700 Td (The quick brown fox jumps over the lazy dog and then it "
        "runs far away) Tj ET\n"
        "BT /F4 10 Tf 0.6 Tc 72 688 Td (into the green hills where it finds a quiet place to rest "
        "for the night) Tj ET\n"
        "BT /F4 10 Tf 0.6 Tc 72 676 Td (under an old tree.) Tj ET\n";
    struct Case {
        const char* base_font;
        bool stand_in;
    } cases[] = {{"Times-Roman", false}, {"Palatino-Roman", true}};
    for (const Case& k : cases) {
        Converted c;
        convert(one_page_in_font(k.base_font, content), c);
        ASSERT_EQ(c.paragraphs.size(), 1u) << c.all_text();
        const std::set<int> values = letter_spacings(c.paragraphs[0]);
        ASSERT_EQ(values.size(), 1u) << k.base_font;
        if (k.stand_in)
            EXPECT_GT(*values.begin(), 0) << k.base_font;
        else
            EXPECT_EQ(*values.begin(), 0) << k.base_font;
    }
}

// Lines set closer than the word processor can stack them (a formula's parts) push what follows
// down; the space before the next paragraph takes that up, so it stays where the PDF has it.
TEST_F(EngineTest, TextAfterTightlyStackedLinesStaysInPlace) {
    std::string content = text_at(72, 700, "alpha") + text_at(72, 694, "beta") +
                          text_at(72, 688, "gamma") +
                          text_at(72, 640, "After the cluster comes an ordinary line of text.");
    Converted c;
    convert(build_pdf({PdfPage(content)}), c);
    ASSERT_EQ(c.paragraphs.size(), 4u) << c.all_text();
    // Baselines in the word processor, with exact line heights: the text sits a fixed share down
    // its line.
    double at = 0, first = 0, last = 0;
    for (size_t i = 0; i < c.paragraphs.size(); i++) {
        pugi::xml_node spacing = c.paragraphs[i].select_node("w:pPr/w:spacing").node();
        double before = spacing.attribute("w:before").as_double() / 20,
               line = spacing.attribute("w:line").as_double() / 20;
        double baseline = at + before + converter::word_processor::baseline_in_exact_line * line;
        if (i == 0) first = baseline;
        last = baseline;
        at += before + line;
    }
    EXPECT_NEAR(last - first, 60, 3) << c.parts["word/document.xml"];
}

TEST_F(EngineTest, BoldAndItalicBecomeRunProperties) {
    std::string content =
        "BT /F1 11 Tf 72 700 Td (Plain ) Tj /F2 11 Tf (bold) Tj /F3 11 Tf ( italic) Tj ET\n";
    Converted c;
    convert(build_pdf({PdfPage(content)}), c);
    pugi::xml_node bold = c.doc.select_node("//w:r[w:rPr/w:b][contains(w:t, 'bold')]").node();
    pugi::xml_node italic = c.doc.select_node("//w:r[w:rPr/w:i][contains(w:t, 'italic')]").node();
    EXPECT_TRUE(bold) << c.parts["word/document.xml"];
    EXPECT_TRUE(italic);
    EXPECT_FALSE(c.doc.select_node("//w:r[w:rPr/w:b][contains(w:t, 'Plain')]").node());
    EXPECT_FALSE(c.doc.select_node("//w:r[w:rPr/w:b][contains(w:t, 'italic')]").node());
    // Family without the style, size in half-points.
    EXPECT_STREQ(bold.select_node("w:rPr/w:rFonts").node().attribute("w:ascii").value(), "Arial");
    EXPECT_STREQ(bold.select_node("w:rPr/w:sz").node().attribute("w:val").value(), "22");
}

TEST_F(EngineTest, TwoColumnsAreReadColumnByColumnInWordColumns) {
    std::string content = text_at(200, 740, "A Title Across The Page", 2, 16);
    for (int i = 0; i < 8; i++) {
        content += text_at(72, 700 - 13 * i,
                           "left column words, line " + std::to_string(i) + " of the text here");
        content += text_at(320, 700 - 13 * i,
                           "right column words, line " + std::to_string(i) + " of the text");
    }
    Converted c;
    convert(build_pdf({PdfPage(content)}), c);
    std::string text = c.all_text();
    size_t title = text.find("A Title"), last_left = text.find("left column words, line 7"),
           first_right = text.find("right column words, line 0");
    ASSERT_NE(last_left, std::string::npos) << text;
    ASSERT_NE(first_right, std::string::npos) << text;
    EXPECT_LT(title, last_left);
    EXPECT_LT(last_left, first_right) << text;
    EXPECT_FALSE(c.doc.select_nodes("//w:sectPr/w:cols[@w:num='2']").empty());
    EXPECT_TRUE(c.doc.select_nodes("//w:txbxContent").empty()) << "columns are not text boxes";
}

TEST_F(EngineTest, ImageIsStoredAndPlacedInTheDocument) {
    std::string content = text_at(72, 700, "Above the picture.") +
                          "q 144 0 0 72 72 600 cm /Im1 Do Q\n" +
                          text_at(72, 560, "Below the picture.");
    Converted c;
    convert(build_pdf({PdfPage(content)}, true), c);
    ASSERT_TRUE(c.parts.count("word/media/image1.png"));
    EXPECT_EQ(c.parts["word/media/image1.png"].substr(1, 3), "PNG");
    pugi::xml_node inline_ = c.doc.select_node("//wp:inline").node();
    ASSERT_TRUE(inline_) << c.parts["word/document.xml"];
    EXPECT_STREQ(inline_.child("wp:extent").attribute("cx").value(), "1828800");  // 144 pt
    EXPECT_STREQ(inline_.child("wp:extent").attribute("cy").value(), "914400");   // 72 pt
    std::string text = c.all_text();
    EXPECT_LT(text.find("Above"), text.find("Below"));
}

// Pictures side by side stay on one line instead of stacking up (and pushing the page's end onto
// another page); pictures one above the other stay apart.
TEST_F(EngineTest, PicturesSideBySideShareOneLine) {
    std::string content =
        text_at(72, 700, "Above the pictures.") +
        "q 144 0 0 144 72 500 cm /Im1 Do Q\nq 144 0 0 144 234 500 cm /Im1 Do Q\n"
        "q 144 0 0 144 396 500 cm /Im1 Do Q\nq 144 0 0 144 72 300 cm /Im1 Do Q\n" +
        text_at(72, 260, "Below the pictures.");
    Converted c;
    convert(build_pdf({PdfPage(content)}, true), c);
    std::vector<size_t> per_paragraph;
    for (pugi::xpath_node p : c.doc.select_nodes("//w:body/w:p[.//wp:inline]"))
        per_paragraph.push_back(p.node().select_nodes(".//wp:inline").size());
    EXPECT_EQ(per_paragraph, (std::vector<size_t>{3, 1})) << c.parts["word/document.xml"];
}

TEST_F(EngineTest, UriLinkBecomesHyperlink) {
    PdfPage page{text_at(72, 700, "Visit our site today.")};
    page.links.push_back({100, 695, 140, 712, "https://example.org/a?b=1&c=2"});
    Converted c;
    convert(build_pdf({page}), c);
    pugi::xml_node link = c.doc.select_node("//w:hyperlink").node();
    ASSERT_TRUE(link) << c.parts["word/document.xml"];
    EXPECT_NE(Converted::text_of(link).find("our"), std::string::npos);
    pugi::xml_document rels;
    rels.load_string(c.parts["word/_rels/document.xml.rels"].c_str());
    std::string query = std::string("//Relationship[@Id='") + link.attribute("r:id").value() + "']";
    pugi::xml_node rel = rels.select_node(query.c_str()).node();
    EXPECT_STREQ(rel.attribute("Target").value(), "https://example.org/a?b=1&c=2");
    EXPECT_STREQ(rel.attribute("TargetMode").value(), "External");
}

TEST_F(EngineTest, DrawnFigureBecomesAPictureWithItsLabelsKept) {
    std::string content =
        text_at(72, 700, "Body text above the chart.") +
        "0 0 1 RG 2 w 100 450 m 150 620 250 620 300 450 c S 100 450 m 300 450 l S\n" +
        text_at(160, 520, "Peak", 1, 9) + text_at(260, 470, "Tail", 1, 9) +
        text_at(72, 400, "Body text below the chart.");
    Converted c;
    convert(build_pdf({PdfPage(content)}), c);
    std::string boxes;
    for (pugi::xpath_node n : c.doc.select_nodes("//w:txbxContent"))
        boxes += Converted::text_of(n.node()) + " ";
    EXPECT_NE(boxes.find("Peak"), std::string::npos) << c.parts["word/document.xml"];
    EXPECT_NE(boxes.find("Tail"), std::string::npos);
    EXPECT_TRUE(c.parts.count("word/media/image1.png")) << "the drawing is kept as a picture";
    std::string flow;
    for (pugi::xpath_node n : c.doc.select_nodes("//w:body/w:p//w:t[not(ancestor::w:txbxContent)]"))
        flow += std::string(n.node().text().get()) + " ";
    EXPECT_NE(flow.find("Body text above the chart."), std::string::npos);
    EXPECT_NE(flow.find("Body text below the chart."), std::string::npos);
    EXPECT_EQ(flow.find("Peak"), std::string::npos) << "labels stay out of the running text";
    // In reading order the labels come after the text above the figure, before the text below.
    std::string all;
    for (pugi::xpath_node n : c.doc.select_nodes("//w:t"))
        all += std::string(n.node().text().get()) + " ";
    EXPECT_LT(all.find("Body text above"), all.find("Peak")) << all;
    EXPECT_LT(all.find("Tail"), all.find("Body text below")) << all;
}

// A chart plotted as many short strokes under a heading with a thick rule is one picture; its
// grid lines are in that picture and are not drawn again as lines over it.
TEST_F(EngineTest, PlottedChartIsAPictureWithItsGridInside) {
    std::string content =
        text_at(72, 740, "Ranking by score", 2, 20) + "0 0 1 RG 8 w 72 725 m 400 725 l S\n";
    // Gridlines (dashed, as plotting programs draw them), then the curve as short pieces.
    for (int i = 0; i < 4; i++) {
        double y = 500 + 60 * i;
        content += "0 G 0.5 w [2 4] 0 d 100 " + std::to_string(y) + " m 500 " + std::to_string(y) +
                   " l S [] 0 d\n";
    }
    content += "1 0 0 RG 1 w";
    for (int i = 0; i < 80; i++) {
        double x = 100 + 5 * i, y = 590 + 100 * std::sin(i / 6.0),
               y2 = 590 + 100 * std::sin((i + 1) / 6.0);
        content += " " + std::to_string(x) + " " + std::to_string(y) + " m " +
                   std::to_string(x + 5) + " " + std::to_string(y2) + " l S";
    }
    content += "\n" + text_at(120, 670, "Share", 1, 9) + text_at(450, 510, "Score", 1, 9);
    Converted c;
    convert(build_pdf({PdfPage(content)}), c);
    EXPECT_TRUE(c.parts.count("word/media/image1.png")) << "the chart is a picture";
    // The heading's thick rule is drawn; no thin gridline is.
    for (pugi::xpath_node ln : c.doc.select_nodes("//wps:spPr[a:prstGeom/@prst='line']/a:ln"))
        EXPECT_GT(ln.node().attribute("w").as_int(), 50000) << "a gridline drawn over the chart";
    EXPECT_NE(c.all_text().find("Ranking by score"), std::string::npos) << "the heading stays text";
}

// A small drawing made of small pieces (a logo of triangles) is kept as a picture; a lone small
// mark beside text (a bullet) is not.
TEST_F(EngineTest, SmallDrawingIsKeptAndALoneMarkIsNot) {
    const std::string logo =
        "1 0 0 rg 72 700 m 90 715 l 72 730 l f 90 715 m 108 700 l 108 730 l f "
        "0 0 0 rg 72 700 m 90 715 l 108 700 l f 72 730 m 90 715 l 108 730 l f\n";
    const std::string bullet = "1 0 0 rg 72 602 m 78 605 l 72 608 l f\n";
    const struct {
        const char* name;
        std::string drawing;
        bool picture;
    } cases[] = {{"logo", logo, true}, {"bullet", bullet, false}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        Converted c;
        convert(build_pdf({PdfPage(test.drawing + text_at(82, 600, "Text beside the mark."))}), c);
        EXPECT_EQ(c.parts.count("word/media/image1.png"), test.picture ? 1u : 0u)
            << c.parts["word/document.xml"];
        EXPECT_NE(Converted::text_of(c.doc.document_element()).find("Text beside the mark."),
                  std::string::npos);
    }
}

TEST_F(EngineTest, EachPageKeepsItsSizeInItsOwnSection) {
    PdfPage portrait{text_at(72, 700, "First page.")};
    PdfPage landscape{text_at(72, 500, "Second page, landscape."), 842, 595};
    Converted c;
    convert(build_pdf({portrait, landscape}), c);
    pugi::xpath_node_set sizes = c.doc.select_nodes("//w:sectPr/w:pgSz");
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_STREQ(sizes[0].node().attribute("w:w").value(), "12240");
    EXPECT_STREQ(sizes[1].node().attribute("w:w").value(), "16840");
    EXPECT_STREQ(sizes[1].node().attribute("w:orient").value(), "landscape");
    EXPECT_STREQ(c.doc.select_node("(//w:sectPr)[2]/w:type").node().attribute("w:val").value(),
                 "nextPage");
}

TEST_F(EngineTest, PageRangeConvertsOnlyThosePages) {
    std::vector<PdfPage> pages;
    for (int i = 1; i <= 4; i++)
        pages.emplace_back(text_at(72, 700, "Page number " + std::to_string(i)));
    converter::ConvertOptions options;
    options.first_page = 1;
    options.last_page = 2;
    std::vector<int> progress;
    options.progress = [&](int done, int total) {
        EXPECT_EQ(total, 2);
        progress.push_back(done);
    };
    Converted c;
    convert(build_pdf(pages), c, options);
    EXPECT_EQ(c.all_text(), "Page number 2\nPage number 3\n");
    EXPECT_EQ(progress, (std::vector<int>{1, 2}));
}

TEST_F(EngineTest, UnreadableInputFailsWithAMessageAndWritesNothing) {
    using converter::ErrorKind;
    struct Case {
        const char* name;
        std::string bytes;
        converter::ConvertOptions options;
        ErrorKind kind;
        std::string docx = "out.docx";
    };
    converter::ConvertOptions beyond;
    beyond.first_page = 3;
    const std::string one_page = build_pdf({PdfPage(text_at(72, 700, "One page."))});
    std::ifstream locked(std::string(TAMSEL_CORPUS) + "/pypdf-lo-writer-password.pdf",
                         std::ios::binary);
    std::vector<Case> cases = {
        {"not a PDF", "hello, this is plain text", {}, ErrorKind::unreadable},
        {"empty file", "", {}, ErrorKind::unreadable},
        {"a user password",
         std::string(std::istreambuf_iterator<char>(locked), {}),
         {},
         ErrorKind::needs_password},
        {"no page", build_pdf({}), {}, ErrorKind::no_pages},
        {"page range past the end", one_page, beyond, ErrorKind::pages_out_of_range},
        {"DOCX in a missing folder", one_page, {}, ErrorKind::write_failed, "missing/out.docx"},
    };
    ASSERT_FALSE(cases[2].bytes.empty()) << "the corpus is missing";
    for (const Case& k : cases) {
        folder_.write("in.pdf", k.bytes);
        try {
            converter::convert(path("in.pdf"), path(k.docx), k.options);
            ADD_FAILURE() << k.name << ": no error";
        } catch (const converter::ConvertError& e) {
            EXPECT_EQ(e.kind(), k.kind) << k.name << ": " << e.what();
            EXPECT_GT(std::string(e.what()).size(), 10u) << k.name;
        }
        EXPECT_FALSE(fs::exists(path(k.docx))) << k.name;
        EXPECT_EQ(folder_.names(), std::vector<std::string>{"in.pdf"}) << k.name << ": stray file";
    }
}

TEST_F(EngineTest, ConversionsRunAtTheSameTime) {
    std::vector<std::thread> threads;
    std::vector<std::string> texts(4);
    for (int t = 0; t < 4; t++) {
        std::string pdf = build_pdf(
            {PdfPage(text_at(72, 700, "Document " + std::to_string(t) + " says hello."))});
        folder_.write("in" + std::to_string(t) + ".pdf", pdf);
    }
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            std::string out = path("out" + std::to_string(t) + ".docx");
            for (int round = 0; round < 5; round++)
                converter::convert(path("in" + std::to_string(t) + ".pdf"), out);
            texts[t] = read_package(out)["word/document.xml"];
        });
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 4; t++)
        EXPECT_NE(texts[t].find("Document " + std::to_string(t) + " says"), std::string::npos);
}

}  // namespace

// Text used as a picture keeps the page: copies of a title drawn a little apart as its shadow
// read once, and large glyphs drawn over one another (a question mark made of question marks)
// keep their place in text boxes, while a large title on its own and large letters set one
// under the other stay paragraphs.
TEST_F(EngineTest, TextDrawnAsAPictureStaysOutOfTheRows) {
    std::string content = text_at(72, 740, "Big Title", 2, 36);
    for (int i = 0; i < 8; i++) content += text_at(150 + 0.4 * i, 620 + 0.3 * i, "Shadowed", 2, 40);
    content += text_at(250, 100, "?", 1, 200) + text_at(220, 150, "?", 1, 80) +
               text_at(300, 130, "?", 1, 40);
    for (int i = 0; i < 12; i++)
        content +=
            text_at(72, 560 - 14 * i, "Running text of the page, set at the body size.", 1, 10);
    std::string stacked = text_at(480, 300, "L", 1, 100) + text_at(480, 220, "E", 1, 100);
    for (int i = 0; i < 12; i++)
        stacked += text_at(72, 700 - 14 * i, "More running text, set at the body size.", 1, 10);
    Converted c;
    convert(build_pdf({PdfPage(content), PdfPage(stacked)}), c);
    const std::string text = c.all_text();
    EXPECT_NE(text.find("Big Title"), std::string::npos) << text;
    EXPECT_TRUE(
        c.doc.select_nodes("//w:txbxContent//w:t[contains(., 'L') or contains(., 'E')]").empty())
        << text;
    const size_t shadow = text.find("Shadowed");
    ASSERT_NE(shadow, std::string::npos) << text;
    EXPECT_EQ(text.find("Shadowed", shadow + 1), std::string::npos) << "one copy: " << text;
    int in_rows = 0, boxed = 0;
    for (pugi::xpath_node n : c.doc.select_nodes("//w:body//w:t")) {
        const std::string t = n.node().text().get();
        const bool in_box = n.node().select_node("ancestor::w:txbxContent");
        (in_box ? boxed : in_rows) += static_cast<int>(std::count(t.begin(), t.end(), '?'));
    }
    EXPECT_EQ(in_rows, 0) << "no rows of glyphs: " << text;
    EXPECT_EQ(boxed, 3) << "the glyphs stay searchable at their place";
}

// A slide's navigation column (the talk's outline in small type at the slide's side) keeps its
// place in text boxes instead of reading row by row into the slide's text.
TEST_F(EngineTest, SlideNavigationColumnStaysBesideTheSlide) {
    std::string content;
    for (int i = 0; i < 6; i++)
        content +=
            text_at(14, 230 - 30 * i, "Slide text " + std::to_string(i) + " runs on here.", 1, 10);
    for (int i = 0; i < 12; i++)
        content += text_at(310, 250 - 15 * i, "Outline " + std::to_string(i), 1, 4);
    Converted c;
    convert(build_pdf({PdfPage(content, 363, 272)}), c);
    int in_rows = 0, boxed = 0;
    for (pugi::xpath_node n : c.doc.select_nodes("//w:body//w:t")) {
        const std::string t = n.node().text().get();
        const bool in_box = n.node().select_node("ancestor::w:txbxContent");
        if (t.find("Outline") != std::string::npos) (in_box ? boxed : in_rows)++;
    }
    EXPECT_EQ(in_rows, 0) << c.all_text();
    EXPECT_EQ(boxed, 12);
    EXPECT_NE(c.all_text().find("Slide text 5 runs on here."), std::string::npos);
}
