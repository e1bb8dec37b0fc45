// Readings (ruby) over Japanese text: kept with the characters they read, written as Word's
// ruby, and lines of small kana that are text of their own left as they are.

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "converter/docx/docx.h"
#include "converter/layout/layout.h"
#include "converter/model/characters.h"
#include "support/cjk_lines.h"
#include "support/docx_package.h"
#include "support/files.h"

using namespace tamsel::converter;
using tamsel::test::cjk_line;
using tamsel::test::reading_over;

namespace {

PageModel page_of(std::vector<Line> lines) {
    PageModel page;
    page.width = 612;
    page.height = 792;
    page.lines = std::move(lines);
    return page;
}

struct Laid {
    std::vector<std::string> paragraphs;                        // their text, readings left out
    std::vector<std::pair<std::string, std::string>> readings;  // reading, the text it reads
};

Laid laid_out(const PageModel& page, Document& document) {
    lay_out_page(page, document);
    Laid laid;
    for (const Section& s : document.sections)
        for (const Block& b : s.blocks) {
            const auto* p = std::get_if<Paragraph>(&b);
            if (!p || p->runs.empty()) continue;
            std::u32string text;
            for (const Run& r : p->runs) {
                text += r.text;
                if (!r.ruby.empty()) laid.readings.emplace_back(to_utf8(r.ruby), to_utf8(r.text));
            }
            laid.paragraphs.push_back(to_utf8(text));
        }
    return laid;
}

// "勢" and "猛に" half a character apart, as a typesetter spreads the characters under a long
// reading, each a line of its own.
std::vector<Line> spread_words() {
    return {cjk_line(72, 100, U"勢", 10), cjk_line(87, 100, U"猛に", 10)};
}

}  // namespace

TEST(LayoutRuby, ReadingsGoWithTheKanjiTheySitOnAndNothingElse) {
    struct Case {
        const char* what;
        std::vector<Line> lines;
        std::vector<std::string> paragraphs;
        std::vector<std::pair<std::string, std::string>> readings;
    };
    const Line kanji = cjk_line(72, 100, U"漢字を読む", 10);
    const Line word = cjk_line(72, 100, U"仲由の字", 10);
    const Line heading = cjk_line(72, 100, U"見出し", 10);
    const Line kana = cjk_line(72, 100, U"かなのみ", 10);
    Line caption = reading_over(heading, 0, 3, U"これはちいさなせつめいです");
    Line above = reading_over(kanji, 0, 1, U"かん");
    for (Span& s : above.spans) s.baseline -= 6, s.box.y0 -= 6, s.box.y1 -= 6;
    above.baseline -= 6, above.box.y0 -= 6, above.box.y1 -= 6;
    Line touching = cjk_line(67, 100 - 8.8 - 0.6, U"いきほひまう", 5);  // over 勢 and 猛
    const std::vector<Case> cases = {
        {"a reading over each of some kanji",
         {kanji, reading_over(kanji, 0, 1, U"かん"), reading_over(kanji, 1, 2, U"じ"),
          reading_over(kanji, 3, 4, U"よ")},
         {"漢字を読む"},
         {{"かん", "漢"}, {"じ", "字"}, {"よ", "読"}}},
        {"one reading over a word of two kanji",
         {word, reading_over(word, 0, 2, U"ちゆうゆう")},
         {"仲由の字"},
         {{"ちゆうゆう", "仲由"}}},
        {"the touching readings of two words, cut between them",
         {spread_words()[0], spread_words()[1], touching},
         {"勢猛に"},
         {{"いきほひ", "勢"}, {"まう", "猛"}}},
        {"small kana over a heading, much wider than it: a line of its own",
         {heading, caption},
         {"これはちいさなせつめいです", "見出し"},
         {}},
        {"small kana over kana: no reading",
         {kana, reading_over(kana, 0, 2, U"よみ")},
         {"よみ", "かなのみ"},
         {}},
        {"small kana a line's gap above the kanji: no reading",
         {kanji, above},
         {"かん", "漢字を読む"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document document;
        const Laid laid = laid_out(page_of(c.lines), document);
        EXPECT_EQ(laid.paragraphs, c.paragraphs);
        EXPECT_EQ(laid.readings, c.readings);
    }
}

// Word shows the reading over its text; the reading comes first in the file, as it is read.
TEST(LayoutRuby, ReadingsAreWrittenAsRubyBeforeTheirText) {
    const Line kanji = cjk_line(72, 100, U"漢字を読む", 10);
    Document document;
    laid_out(page_of({kanji, reading_over(kanji, 0, 2, U"かんじ")}), document);
    tamsel::test::TempFolder folder;
    const std::string path = (folder / "ruby.docx").string();
    write_docx(document, path);
    tamsel::test::keep_file_for_schema_check(path);
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_string(tamsel::test::read_package(path)["word/document.xml"].c_str()));
    std::string text;
    for (const pugi::xpath_node& t : xml.select_nodes("//w:t")) text += t.node().text().get();
    EXPECT_EQ(text, "かんじ漢字を読む");
    const pugi::xml_node ruby = xml.select_node("//w:r/w:ruby").node();
    ASSERT_TRUE(ruby);
    EXPECT_STREQ(ruby.select_node("w:rt/w:r/w:t").node().text().get(), "かんじ");
    EXPECT_STREQ(ruby.select_node("w:rubyBase/w:r/w:t").node().text().get(), "漢字");
    EXPECT_STREQ(ruby.select_node("w:rubyPr/w:hps").node().attribute("w:val").value(), "10");
    EXPECT_STREQ(ruby.select_node("w:rubyPr/w:hpsBaseText").node().attribute("w:val").value(),
                 "20");
}

// Lines set wide apart to leave room for their readings are still running text: two blocks
// side by side are read one after the other, not across.
TEST(LayoutRuby, TextSetWideForItsReadingsKeepsItsColumns) {
    std::vector<Line> lines;
    for (int k = 0; k < 7; k++) {
        const double y = 100 + 16 * k;  // 1.74 em apart
        for (auto [x, text] :
             {std::pair{72.0, U"漢字漢字漢字漢字"}, {330.0, U"日本日本日本日本"}}) {
            Line line = cjk_line(x, y, text, 9.2);
            Line reading = reading_over(line, 0, 1, U"よみ");
            lines.push_back(std::move(line));
            lines.push_back(std::move(reading));
        }
    }
    Document document;
    const Laid laid = laid_out(page_of(lines), document);
    std::string all;
    for (const std::string& p : laid.paragraphs) all += p;
    EXPECT_EQ(laid.readings.size(), 14u);
    ASSERT_NE(all.find("日本"), std::string::npos);
    EXPECT_LT(all.rfind("漢字"), all.find("日本")) << all;
}
