/*
 * Checks how list markers are read from the start of a text and how paragraphs are then grouped
 * into lists. The first test feeds single strings to parse_list_marker; the others hand whole runs
 * of paragraphs to find_lists and inspect the ListAnalysis it returns. Its items run parallel to
 * the input paragraphs, and each item's list is an index into lists, or -1 for a paragraph in no
 * list. Paragraphs are given by their text and horizontal positions, so indents and the sequence
 * of markers both decide the result.
 */
#include "converter/layout/lists.h"

#include <gtest/gtest.h>

namespace tamsel::converter::structure {
namespace {

struct MarkerCase {
    // Also labels the row in a failure message.
    const char* text;
    bool is_marker;
    // Kind, value and suffix are compared only when is_marker is true; the rejected rows fill them
    // with bullet, 0 and an empty string.
    ListKind kind;
    // Letters count from a = 1, so "b)" gives 2 and "C." gives 3; Roman numerals give their
    // number, "iv." being 4. Bullets have 0.
    int value;
    // What closes the number, without any opening bracket: "(3)" and "12)" both give ")".
    const char* suffix;
};

// Text may touch a number's dot when it is a capitalised word, as in "10.Study", but not in "3.x"
// or "1.L."; a letter marker such as "b." needs the space. A marker with nothing after it, like
// "1.", does not count.
TEST(ListMarkers, ReadsBulletsAndNumberingPatterns) {
    const MarkerCase cases[] = {
        {"\u2022 Apples", true, ListKind::bullet, 0, ""},
        {"\u2022Apples", true, ListKind::bullet, 0, ""},
        {"\u2013 Pommes", true, ListKind::bullet, 0, ""},
        {"\u25C6 Key point", true, ListKind::bullet, 0, ""},
        {"\u2756 Wingdings' diamond", true, ListKind::bullet, 0, ""},
        {"\uF0B7\tSymbol font bullet", true, ListKind::bullet, 0, ""},
        {"1. First", true, ListKind::decimal, 1, "."},
        {"12) Twelfth", true, ListKind::decimal, 12, ")"},
        {"(3) Third", true, ListKind::decimal, 3, ")"},
        {"b) Second", true, ListKind::lower_letter, 2, ")"},
        {"C. Third", true, ListKind::upper_letter, 3, "."},
        {"iv. Fourth", true, ListKind::lower_roman, 4, "."},
        {"(ii) Second", true, ListKind::lower_roman, 2, ")"},
        // After a wide number the tab before the text may shrink to nothing.
        {"10.Study the method", true, ListKind::decimal, 10, "."},
        {"11.\u00C9quipe du projet", true, ListKind::decimal, 11, "."},
        {"3.x is a version", false, ListKind::bullet, 0, ""},
        {"1.L. is a constant", false, ListKind::bullet, 0, ""},
        {"b.Second glued to a letter", false, ListKind::bullet, 0, ""},
        {"-Dash glued to the word", false, ListKind::bullet, 0, ""},
        {"\u25C6\u25C6\u25C6 a row of glyphs", false, ListKind::bullet, 0, ""},
        {"\u25A1\u25A1\u25A1\u300D placeholders", false, ListKind::bullet, 0, ""},
        {"\u2022"
         "2017-02-08 first version",
         true, ListKind::bullet, 0, ""},
        {"\u25A0\\discretionary breaks", true, ListKind::bullet, 0, ""},
        {"\u2022*.tfm files", true, ListKind::bullet, 0, ""},
        {"2024. A year", false, ListKind::bullet, 0, ""},
        {"1.5 million people", false, ListKind::bullet, 0, ""},
        {"e.g. an example", false, ListKind::bullet, 0, ""},
        {"ab. two letters", false, ListKind::bullet, 0, ""},
        {"(3. mismatched", false, ListKind::bullet, 0, ""},
        {"1.", false, ListKind::bullet, 0, ""},
        {"Plain text", false, ListKind::bullet, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto m = parse_list_marker(c.text);
        // A mismatch ends the whole test here, so the rows after it are not tried.
        ASSERT_EQ(m.has_value(), c.is_marker);
        if (!m) continue;
        EXPECT_EQ(m->kind, c.kind);
        EXPECT_EQ(m->value, c.value);
        EXPECT_EQ(m->suffix, c.suffix);
    }
    // The loop variable is a std::string because substr is called on it below.
    for (const std::string text : {"1.  First", "12.First"}) {
        const auto m = parse_list_marker(text);
        ASSERT_TRUE(m);
        // The length takes in the spaces after the marker, so cutting it off leaves the bare text:
        // 4 for "1.  First", 3 for "12.First".
        EXPECT_EQ(text.substr(m->length), "First");
    }
}

TEST(Lists, BulletedAndNumberedListsBecomeTwoLists) {
    // The numbers are the paragraph's left edge and where the text after its marker starts, with
    // -1 when it has no marker.
    const std::vector<ListParagraph> paragraphs{
        {"Shopping:", 72, -1},   {"\u2022 Apples", 72, 90},   {"\u2022 Pears", 72, 90},
        {"Steps:", 72, -1},      {"1. Open the box", 72, 90}, {"2. Take it out", 72, 90},
        {"3. Enjoy it", 72, 90},
    };
    const ListAnalysis a = find_lists(paragraphs);
    // Must hold before lists[0] and lists[1] are indexed below.
    ASSERT_EQ(a.lists.size(), 2u);
    EXPECT_EQ(a.items[0].list, -1);
    EXPECT_EQ(a.items[1].list, 0);
    EXPECT_EQ(a.items[2].list, 0);
    EXPECT_EQ(a.items[3].list, -1);
    for (int i : {4, 5, 6}) EXPECT_EQ(a.items[i].list, 1);
    EXPECT_EQ(a.lists[0].levels[0].kind, ListKind::bullet);
    EXPECT_EQ(a.lists[1].levels[0].kind, ListKind::decimal);
    EXPECT_DOUBLE_EQ(a.lists[1].levels[0].indent, 90);
    // The distance from the marker to its text: 90 - 72 = 18.
    EXPECT_DOUBLE_EQ(a.lists[1].levels[0].hanging, 18);
    // Digit, dot and space of "1. ".
    EXPECT_EQ(a.items[4].marker_length, 3u);
}

TEST(Lists, DeeperIndentsAreLevelsAndContinuationsKeepTheList) {
    const std::vector<ListParagraph> paragraphs{
        {"1. Fruit", 72, 90},      {"a) apples", 90, 108},
        {"b) pears", 90, 108},     {"more about pears, on a line of its own", 108, -1},
        {"2. Vegetables", 72, 90}, {"a) leeks", 90, 108},
        {"i. in soup", 108, 126},  {"3. Bread", 72, 90},
    };
    // The unmarked paragraph at 108 lines up with the text of "b) pears" and does not end the
    // list, so "2. Vegetables" goes on from "1. Fruit". The second "a)" starts over beneath a new
    // parent, which does not start a new list either.
    const ListAnalysis a = find_lists(paragraphs);
    ASSERT_EQ(a.lists.size(), 1u);
    // -1 stands for a paragraph outside the list, whose level is not checked.
    const int expected_levels[] = {0, 1, 1, -1, 0, 1, 2, 0};
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        SCOPED_TRACE(paragraphs[i].text);
        if (expected_levels[i] < 0) {
            EXPECT_EQ(a.items[i].list, -1);
        } else {
            EXPECT_EQ(a.items[i].list, 0);
            EXPECT_EQ(a.items[i].level, expected_levels[i]);
        }
    }
    // Levels belong to the list, not to each parent: the "a)" items under 1 and under 2 share
    // levels[1].
    ASSERT_EQ(a.lists[0].levels.size(), 3u);
    EXPECT_EQ(a.lists[0].levels[1].kind, ListKind::lower_letter);
    // "i." could also be the ninth letter; opening a deeper level, it is read as Roman one.
    EXPECT_EQ(a.lists[0].levels[2].kind, ListKind::lower_roman);
}

TEST(Lists, LoneNumbersAndDashesAreText) {
    const std::vector<ListParagraph> paragraphs{
        {"1. Introduction to the topic", 72, 90}, {"Body text that follows at the margin.", 72, -1},
        {"- a dash that starts a line", 72, 80},  {"Body again.", 72, -1},
        {"3. not following on", 72, 90},          {"\u2022 a single real bullet", 72, 90},
    };
    // "1." has no "2." after it and "3." does not follow from it, so neither makes a list, while
    // one real bullet is enough.
    const ListAnalysis a = find_lists(paragraphs);
    ASSERT_EQ(a.lists.size(), 1u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.items[i].list, -1) << paragraphs[i].text;
    EXPECT_EQ(a.items[5].list, 0);
}

// Numbers that start again, or another bullet at the same indent, start another list: the
// second's items must not show the first's markers.
TEST(Lists, BrokenSequenceOrAnotherBulletStartsANewList) {
    const std::vector<std::vector<ListParagraph>> cases{
        {{"1. one", 72, 90},
         {"2. two", 72, 90},
         {"1. one again", 72, 90},
         {"2. two again", 72, 90}},
        {{"\u2022 one", 72, 90},
         {"\u2022 two", 72, 90},
         {"\u2014 a dash", 72, 90},
         {"\u2014 another dash", 72, 90}},
    };
    for (const auto& paragraphs : cases) {
        // The third paragraph is where the second list starts, and its text differs between the
        // cases.
        SCOPED_TRACE(paragraphs[2].text);
        const ListAnalysis a = find_lists(paragraphs);
        ASSERT_EQ(a.lists.size(), 2u);
        EXPECT_EQ(a.items[1].list, 0);
        EXPECT_EQ(a.items[2].list, 1);
        EXPECT_EQ(a.items[3].list, 1);
    }
}

// Each page's margin is where its own text starts, so a list that goes on over a page break may
// stand a few points left or right of where it stood: its numbers place it on the new page.
TEST(Lists, ListGoesOnOverAPageWhoseMarginLiesElsewhere) {
    const struct {
        const char* name;
        double shift;  // of the second page's list
        // Expected level of each paragraph; the same in every case, because "3. Bread" is at level
        // 0 whether it continues the first list or opens another.
        std::vector<int> levels;
        size_t lists;
    } cases[] = {
        {"same margin", 0, {0, 0, 1, 1, 0, 1}, 1},
        {"list further left", -6, {0, 0, 1, 1, 0, 1}, 1},
        {"list further right", 9, {0, 0, 1, 1, 0, 1}, 1},
        // Farther than any margin moves: the number starts a list of its own.
        {"far to the left", -60, {0, 0, 1, 1, 0, 1}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With a shift of 9, "3." stands at 81, midway between the first page's levels at 72 and
        // 90, so its position alone cannot tell the level; following "2. Vegetables" does.
        const double x = 72 + c.shift;
        // The last value is the page. "a) rye" is lettered where the first page's nested items are
        // numbered, yet it still takes level 1 without adding a list.
        const std::vector<ListParagraph> paragraphs{
            {"1. Fruit", 72, 90, 0},   {"2. Vegetables", 72, 90, 0}, {"1. leeks", 90, 108, 0},
            {"2. onions", 90, 108, 0}, {"3. Bread", x, x + 18, 1},   {"a) rye", x + 18, x + 36, 1},
        };
        const ListAnalysis a = find_lists(paragraphs);
        EXPECT_EQ(a.lists.size(), c.lists);
        for (size_t i = 0; i < paragraphs.size(); ++i) {
            SCOPED_TRACE(paragraphs[i].text);
            EXPECT_EQ(a.items[i].level, c.levels[i]);
        }
        // Far to the left, at 12, "3. Bread" opens list 1 and its items carry no shift, since they
        // no longer belong to a list placed on the page before.
        EXPECT_EQ(a.items[4].list, c.lists == 1 ? 0 : 1);
        // The second page's items are indented from their own page's margin.
        for (size_t i : {4, 5}) EXPECT_DOUBLE_EQ(a.items[i].shift, c.lists == 1 ? c.shift : 0);
    }
}

}  // namespace
}  // namespace tamsel::converter::structure
