#include "converter/layout/headings.h"

#include <gtest/gtest.h>

namespace tamsel::converter::structure {
namespace {

const std::string kBody =
    "This is body text of an ordinary paragraph, long enough to weigh more than the headings "
    "put together, as body text always does in a document of some length.";

TEST(Headings, SizeAndWeightAboveTheBodyRankIntoLevels) {
    const std::vector<HeadingCandidate> paragraphs{
        {"A Study of Things", 18, true, 1, 0},
        {kBody, 10, false, 3, 0},
        {"1 Introduction", 13, true, 1, 0},
        {kBody, 10, false, 3, 0},
        {"Background", 10, true, 1, 0},
        {kBody, 10, false, 3, 0},
        {"2 Method", 13, true, 1, 0},
        {kBody, 10, false, 3, 0},
        {kBody, 10.2, false, 3, 1},
        {kBody + " " + kBody, 18, false, 6, 1},
    };
    const std::vector<int> levels = find_headings(paragraphs);
    const std::vector<int> expected{1, 0, 2, 0, 3, 0, 2, 0, 0, 0};
    EXPECT_EQ(levels, expected);
}

TEST(Headings, ASizeThatHoldsMuchOfTheTextIsNoHeading) {
    // Slides: big text everywhere, the titles bigger still.
    std::vector<HeadingCandidate> paragraphs;
    for (int page = 0; page < 3; ++page) {
        paragraphs.push_back({"Slide title", 32, true, 1, page});
        paragraphs.push_back({"A point made large", 24, false, 1, page});
        paragraphs.push_back({"Another point made", 24, false, 1, page});
        paragraphs.push_back({"Source: a note", 12, false, 1, page});
        paragraphs.push_back({"Source: a note", 12, false, 1, page});
    }
    const std::vector<int> levels = find_headings(paragraphs);
    for (size_t i = 0; i < paragraphs.size(); ++i) EXPECT_EQ(levels[i], i % 5 == 0 ? 1 : 0) << i;
}

TEST(Headings, TheOutlineDecidesWhenItsTitlesMatch) {
    const std::vector<HeadingCandidate> paragraphs{
        {"1. Getting started", 11, false, 1, 0}, {kBody, 11, false, 3, 0},
        {"Installing", 11, false, 1, 1},         {kBody, 11, false, 3, 1},
        {"Big Banner Text", 30, true, 1, 1},
    };
    const std::vector<OutlineEntry> outline{
        {"Getting started", 1, 0}, {"INSTALLING", 2, 1}, {"Deep", 5, 1}};
    const std::vector<int> expected{1, 0, 2, 0, 0};
    EXPECT_EQ(find_headings(paragraphs, outline), expected);
    // An outline that matches nothing is set aside for the sizes.
    const std::vector<int> by_size{0, 0, 0, 0, 1};
    EXPECT_EQ(find_headings(paragraphs, {{"Elsewhere", 1, 3}}), by_size);
}

TEST(Headings, BoldNumbersWithSymbolsAreNoHeadings) {
    // A form's box numbers are bold at the body size; an arrow, a symbol font's glyph or one the
    // PDF gives no character for is no letter.
    const std::vector<std::string> marks{"\u25B6 43", "\uFFFD43", "\uF0E0 12", "\u2192 7",
                                         "12 \u00D7 3"};
    std::vector<HeadingCandidate> paragraphs;
    for (const std::string& mark : marks) {
        paragraphs.push_back({mark, 10, true, 1, 0});
        paragraphs.push_back({kBody, 10, false, 3, 0});
    }
    paragraphs.push_back({"Résumé", 10, true, 1, 0});
    paragraphs.push_back({kBody + " " + kBody, 10, false, 6, 0});
    const std::vector<int> levels = find_headings(paragraphs);
    for (size_t i = 0; i + 2 < paragraphs.size(); i += 2)
        EXPECT_EQ(levels[i], 0) << paragraphs[i].text;
    EXPECT_EQ(levels[paragraphs.size() - 2], 1) << "a bold word with accents is one";
}

TEST(Headings, KeyPointsAfterBulletsAreNoHeadings) {
    // Under a report's title, its key points in a larger size, each after a bullet.
    const std::vector<HeadingCandidate> paragraphs{
        {"Oversupply misconceptions", 18, true, 1, 0},
        {"\u25C6 Our supply-demand models suggest that concerns are overblown", 12, true, 2, 0},
        {"\u2022 A local mismatch should persist despite the global surplus", 12, true, 2, 0},
        {"Why local supply-demand makes more sense", 12, true, 1, 0},
        {kBody + " " + kBody, 10, false, 6, 0},
    };
    const std::vector<int> expected{1, 0, 0, 2, 0};
    EXPECT_EQ(find_headings(paragraphs), expected);
    // A bold line after a square with body text on both sides is a heading still.
    const std::vector<HeadingCandidate> marked{{kBody, 10, false, 3, 0},
                                               {"\u25A0 More registers", 12, true, 1, 0},
                                               {kBody + " " + kBody, 10, false, 6, 0}};
    EXPECT_EQ(find_headings(marked), (std::vector<int>{0, 1, 0}));
}

}  // namespace
}  // namespace tamsel::converter::structure
