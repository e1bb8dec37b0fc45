// Rows of right-to-left text put in reading order, and East Asian runs tagged with their
// language.

#include "converter/layout/scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tamsel::converter;

namespace {

// Builds a run with only the text, script, letter spacing in points and leading tab set. The rest,
// font size included, keeps `Run`'s defaults.
tamsel::converter::Run run(std::u32string text, Script script, double spacing = 0,
                           bool tab = false) {
    tamsel::converter::Run r;
    r.text = std::move(text);
    r.style.script = script;
    r.style.char_spacing = spacing;
    r.tab_before = tab;
    return r;
}

// Joins the runs into one string in which a run's `tab_before` shows as a tab ahead of its text,
// so a comparison also catches a tab left on the wrong run.
std::u32string text_of(const std::vector<tamsel::converter::Run>& runs) {
    std::u32string s;
    for (const tamsel::converter::Run& r : runs) s += (r.tab_before ? U"\t" : U"") + r.text;
    return s;
}

}  // namespace

// Each row as drawn, left to right (Arabic letters reversed), and as it is read.
TEST(ReadingOrder, RightToLeftRowsReadFromTheirStartWithNumbersAndLatinInTheirOrder) {
    struct Case {
        const char* what;
        // In the order of the page from left to right, so the first run of a right-to-left row
        // holds the end of what is read.
        std::vector<tamsel::converter::Run> drawn;
        std::u32string read;
    };
    // Turning a row is more than reversing its characters: "12" must not become "21", and a
    // reversed pair of brackets would face outwards unless each is mirrored too. In the tab case
    // the flag starts on the second drawn run; as that run is read first, the tab has to end up
    // before the other one.
    const Case cases[] = {
        {"Arabic", {run(U"\u0645\u0627\u0644\u0633", Script::rtl)}, U"\u0633\u0644\u0627\u0645"},
        {"two words and a number: the number keeps its digits' order",
         {run(U"12 \u0645\u0627\u0644\u0633 \u062F\u0644\u0648", Script::rtl)},
         U"\u0648\u0644\u062F \u0633\u0644\u0627\u0645 12"},
        {"brackets drawn mirrored",
         {run(U"(\u0645\u0639\u0646)", Script::rtl)},
         U"(\u0646\u0639\u0645)"},
        {"a Latin word inside keeps its letters' order",
         {run(U"\u0645\u0627\u0644\u0633 ", Script::rtl), run(U"PDF", Script::latin),
          run(U" \u062F\u0644\u0648", Script::rtl)},
         U"\u0648\u0644\u062F PDF \u0633\u0644\u0627\u0645"},
        {"an Arabic word inside a Latin row is turned alone",
         {run(U"word ", Script::latin), run(U"\u0645\u0627\u0644\u0633", Script::rtl),
          run(U" end", Script::latin)},
         U"word \u0633\u0644\u0627\u0645 end"},
        {"the tab between two pieces stays between them",
         {run(U"\u0645\u0627\u0644\u0633", Script::rtl),
          run(U"\u062F\u0644\u0648", Script::rtl, 0, true)},
         U"\u0648\u0644\u062F\t\u0633\u0644\u0627\u0645"},
        {"a row without right-to-left letters is left as it is",
         {run(U"plain (text) 12", Script::latin)},
         U"plain (text) 12"},
    };
    for (const Case& k : cases) {
        // A copy, because the row is reordered in place and the cases are const.
        std::vector<tamsel::converter::Run> runs = k.drawn;
        // An empty start means run 0, character 0: the whole vector is the row.
        put_row_in_reading_order(runs, {});
        EXPECT_EQ(text_of(runs), k.read) << k.what;
    }
}

TEST(ReadingOrder, OnlyTheRowIsTurnedAndItsArabicRunsAreNarrowedNotSpaced) {
    // The row goes on in the run the row before ends in: that text stays first.
    std::vector<tamsel::converter::Run> runs = {
        run(U"\u0633\u0644\u0627\u0645 \u0645\u0639\u0646", Script::rtl)};
    // The start is a run index and a character offset in that run. Offset 5 skips the first word's
    // four letters and its space, which are already in reading order and would be reversed again
    // if the turn began at 0.
    put_row_in_reading_order(runs, {0, 5});
    EXPECT_EQ(text_of(runs), U"\u0633\u0644\u0627\u0645 \u0646\u0639\u0645");
    // A row condensed to fit: its Arabic letters are narrowed rather than spaced closer, which
    // would break their joints (0.5 points less a letter, of letters measured 0.6 em of 11 points).
    runs = {run(U"\u0633\u0644\u0627\u0645 ", Script::rtl),
            run(U"\u0645\u0639\u0646", Script::rtl, -0.5)};
    // The row starts at the second run, so the first is text of an earlier row.
    put_row_in_reading_order(runs, {1, 0});
    // Stops here if the runs were merged or split, since the checks below index the second one.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].text, U"\u0646\u0639\u0645");
    EXPECT_EQ(runs[1].style.char_spacing, 0);
    // A letter is 0.6 * 11 = 6.6 points wide; 0.5 less leaves 6.1, and 6.1 / 6.6 is 92 percent.
    EXPECT_EQ(runs[1].style.char_scale, 92);
}

// Han characters alone don't settle the language, so the rest of the document decides: the same 漢字
// is expected as Japanese beside kana and as Korean beside hangul.
TEST(EastAsianLanguages, KanaHangulAndTheDocumentsCharactersTellTheLanguage) {
    struct Case {
        const char* what;
        std::vector<std::u32string> runs;
        // Body runs come first, then the footnote's, matching the order in which the tags are
        // collected below.
        std::vector<EastAsian> tagged;  // of the runs, in order
        bool in_footnote = false;       // the last run is a footnote's
    };
    const Case cases[] = {
        {"Chinese characters alone: simplified Chinese",
         {U"这是中文的说明"},
         {EastAsian::chinese_simplified}},
        {"traditional forms", {U"這是中文的說明"}, {EastAsian::chinese_traditional}},
        {"kana: Japanese, and Japanese text's kanji too",
         {U"日本語のテキストです", U"漢字"},
         {EastAsian::japanese, EastAsian::japanese}},
        {"hangul: Korean, and its hanja",
         {U"한국어 문서입니다", U"漢字"},
         {EastAsian::korean, EastAsian::korean}},
        {"a Chinese document quoting a Japanese word",
         {U"这是中文的说明文字这是中文的说明文字", U"かな"},
         {EastAsian::chinese_simplified, EastAsian::japanese}},
        {"a Korean document quoting kana beside its few hanja: the hanja are Korean",
         {U"한국어 문서입니다 한국어 문서입니다", U"かなカナ", U"漢字"},
         {EastAsian::korean, EastAsian::japanese, EastAsian::korean}},
        {"a name spelt with the katakana middle dot in Chinese text",
         {U"这是中文的说明", U"阿尔伯特・爱因斯坦"},
         {EastAsian::chinese_simplified, EastAsian::chinese_simplified}},
        {"a footnote's text, in the document's language",
         {U"这是中文的说明", U"默认采取快速编辑模式"},
         {EastAsian::chinese_simplified, EastAsian::chinese_simplified},
         true},
        {"a footnote in hangul",
         {U"한국어 문서입니다", U"역주"},
         {EastAsian::korean, EastAsian::korean},
         true},
    };
    for (const Case& k : cases) {
        Document doc;
        Section& section = doc.sections.emplace_back();
        Paragraph p, note;
        // Every run goes to the body paragraph, except the last one when the case has a footnote.
        for (size_t i = 0; i < k.runs.size(); i++)
            (k.in_footnote && i + 1 == k.runs.size() ? note : p)
                .runs.push_back(run(k.runs[i], Script::cjk));
        // The paragraph is copied into the section, so its runs must be complete by now, and the
        // tags are read back from the document rather than from `p`.
        section.blocks.emplace_back(p);
        if (k.in_footnote) doc.footnotes.push_back({note});
        // Takes the whole document at once, as a run's tag can depend on text in other paragraphs
        // or, for a note, on the body.
        tag_east_asian_languages(doc);
        std::vector<EastAsian> tagged;
        for (const auto& r : std::get<Paragraph>(doc.sections[0].blocks[0]).runs)
            tagged.push_back(r.style.east_asian);
        for (const auto& n : doc.footnotes)
            for (const auto& r : n[0].runs) tagged.push_back(r.style.east_asian);
        // Comparing whole vectors also fails when a run was lost or added.
        EXPECT_EQ(tagged, k.tagged) << k.what;
    }
}
