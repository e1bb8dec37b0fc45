// The spaces of a line as extraction keeps them.

#include "converter/extract/page_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/model/characters.h"

using namespace tamsel::converter;

namespace {

// A line of the given spans' texts, each character 5 points on from the last.
Line line_of(const std::vector<std::u32string>& texts) {
    Line line;
    double x = 0;
    for (const std::u32string& text : texts) {
        Span span;
        span.text = text;
        span.size = 10;
        for (size_t i = 0; i < text.size(); i++, x += 5) span.char_x.push_back(x);
        line.spans.push_back(span);
    }
    return line;
}

std::vector<std::string> texts_of(const Line& line) {
    std::vector<std::string> out;
    for (const Span& span : line.spans) {
        EXPECT_EQ(span.char_x.size(), span.text.size());
        out.push_back(to_utf8(span.text));
    }
    return out;
}

}  // namespace

TEST(PageText, SpreadChineseAndJapaneseLoseTheSpacesInTheirGapsOnly) {
    struct Case {
        const char* what;
        std::vector<std::u32string> spans;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"kana spread over the measure", {U"ト ン ボ が 指 定 さ れ"}, {"トンボが指定され"}},
        {"across a change of font", {U"と き「 ", U"だ け 」"}, {"とき「", "だけ」"}},
        {"Chinese", {U"中 文 排 版"}, {"中文排版"}},
        {"beside Latin words: kept", {U"は pLaTeX 本体で"}, {"は pLaTeX 本体で"}},
        {"Korean words: kept", {U"한국어 문서"}, {"한국어 문서"}},
        {"a wide gap of several spaces: kept", {U"氏名   住所"}, {"氏名   住所"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Line line = line_of(c.spans);
        drop_spread_spaces(line);
        EXPECT_EQ(texts_of(line), c.kept);
    }
}
