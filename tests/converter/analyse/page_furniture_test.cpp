#include "converter/analyse/page_furniture.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace tamsel::converter::structure {
namespace {

FurnitureInput page_with(std::vector<FurnitureInput::Line> lines) {
    for (size_t l = 0; l < lines.size(); ++l) lines[l].index = static_cast<int>(l);
    const int count = static_cast<int>(lines.size());
    return {612, 792, std::move(lines), {}, count};
}

TEST(PageFurniture, RepeatedFooterWithPageNumbersBecomesFields) {
    std::vector<FurnitureInput> pages;
    for (int p = 0; p < 4; ++p)
        pages.push_back(page_with({
            {"Annual report 2024", {72, 30, 250, 42}},
            {"Body text " + std::to_string(p * 7), {72, 100, 500, 112}},
            {"Page " + std::to_string(p + 1) + " of 4", {280, 750, 340, 762}},
        }));
    const Furniture f = find_furniture(pages);
    ASSERT_EQ(f.header.size(), 1u);
    ASSERT_EQ(f.header[0].pieces.size(), 1u);
    EXPECT_EQ(f.header[0].pieces[0].text, "Annual report 2024");
    ASSERT_EQ(f.footer.size(), 1u);
    const auto& pieces = f.footer[0].pieces;
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].text, "Page ");
    EXPECT_EQ(pieces[1].field, FieldKind::page);
    EXPECT_EQ(pieces[2].text, " of ");
    EXPECT_EQ(pieces[3].field, FieldKind::num_pages);
    EXPECT_EQ(f.first_page_number, 1);
    EXPECT_EQ(f.numbering, (std::vector<NumberingRestart>{{0, 1, NumberStyle::arabic}}));
    EXPECT_FALSE(f.first_page_differs);
    for (int p = 0; p < 4; ++p) {
        EXPECT_TRUE(f.removed[p][0]);
        EXPECT_FALSE(f.removed[p][1]);
        EXPECT_TRUE(f.removed[p][2]);
    }
}

TEST(PageFurniture, NumbersCountedFromAnOffsetAndATitlePage) {
    std::vector<FurnitureInput> pages{page_with({{"Title page", {200, 300, 400, 330}}})};
    for (int p = 1; p < 5; ++p)
        pages.push_back(page_with(
            {{"Body", {72, 100, 500, 112}}, {std::to_string(p + 10), {300, 752, 312, 762}}}));
    const Furniture f = find_furniture(pages);
    ASSERT_EQ(f.footer.size(), 1u);
    ASSERT_EQ(f.footer[0].pieces.size(), 1u);
    EXPECT_EQ(f.footer[0].pieces[0].field, FieldKind::page);
    EXPECT_EQ(f.first_page_number, 10);
    EXPECT_TRUE(f.first_page_differs);
    EXPECT_TRUE(f.header.empty());
}

// Page numbers that start again, in roman then from 1, and that start past the first page:
// each run of numbers restarts where the one before ended, in its own style, never below 0.
TEST(PageFurniture, NumberingRestartsInItsStyleAndNeverBelowZero) {
    struct Case {
        std::vector<std::string> labels;  // per page; "" for none
        std::vector<NumberingRestart> expected;
    };
    const Case cases[] = {
        {{"", "i", "ii", "iii", "1", "2", "3", "4"},
         {{1, 1, NumberStyle::lower_roman}, {4, 1, NumberStyle::arabic}}},
        {{"", "", "", "1", "2", "3", "4"}, {{3, 1, NumberStyle::arabic}}},
        {{"IX", "X", "XI", "XII"}, {{0, 9, NumberStyle::upper_roman}}},
        {{"", "", "", "", "", "", "", "", "", "1", "2", "3", "4", "5", "6", "7", "8", "9"},
         {{9, 1, NumberStyle::arabic}}},
    };
    for (const Case& c : cases) {
        std::vector<FurnitureInput> pages;
        for (const std::string& label : c.labels) {
            std::vector<FurnitureInput::Line> lines{{"Body", {72, 100, 500, 112}}};
            if (!label.empty()) lines.push_back({"- " + label + " -", {290, 752, 322, 762}});
            pages.push_back(page_with(lines));
        }
        const Furniture f = find_furniture(pages);
        ASSERT_EQ(f.footer.size(), 1u) << c.labels[1];
        ASSERT_EQ(f.footer[0].pieces.size(), 3u);
        EXPECT_EQ(f.footer[0].pieces[1].field, FieldKind::page);
        EXPECT_EQ(f.numbering, c.expected) << c.labels[1];
    }
    // A word that reads as a numeral beside other words is text ("Part II" names a part).
    std::vector<FurnitureInput> pages;
    for (const char* head : {"Part I", "Part II", "Part III", "Part IV"})
        pages.push_back(page_with({{head, {72, 30, 200, 42}}, {"Body", {72, 100, 500, 112}}}));
    for (const FurnitureLine& line : find_furniture(pages).header)
        for (const FurniturePiece& piece : line.pieces) EXPECT_EQ(piece.field, FieldKind::none);
}

// A running head that names the chapter shares its row with the page number, on the left of
// even pages and the right of odd ones: it leaves the page with the number, and each page gets
// a header of its own with both.
TEST(PageFurniture, RunningHeadBesideThePageNumberGoesWithIt) {
    std::vector<FurnitureInput> pages;
    for (int p = 0; p < 6; ++p) {
        const std::string number = std::to_string(p + 7);
        const std::string head = p < 2 ? "INTRODUCTION" : "CHAPTER 2. METHODS";
        std::vector<FurnitureInput::Line> lines{{"Body text", {72, 100, 500, 112}}};
        if (p % 2 == 0) {
            lines.push_back({number, {72, 40, 84, 50}});
            lines.push_back({head, {100, 41, 250, 50}});
        } else {
            lines.push_back({head, {350, 41, 520, 50}});
            lines.push_back({number, {528, 40, 540, 50}});
        }
        pages.push_back(page_with(lines));
    }
    const Furniture f = find_furniture(pages);
    ASSERT_EQ(f.page_header.size(), 6u);
    for (int p = 0; p < 6; ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        EXPECT_TRUE(f.removed[p][1]);
        EXPECT_TRUE(f.removed[p][2]);
        EXPECT_FALSE(f.removed[p][0]);
        ASSERT_EQ(f.page_header[p].size(), 2u);
        // Left to right, as the page has them; the number is a PAGE field.
        const auto& left = f.page_header[p][0];
        const auto& right = f.page_header[p][1];
        EXPECT_LT(left.box.x0, right.box.x0);
        const auto& number = p % 2 == 0 ? left : right;
        ASSERT_EQ(number.pieces.size(), 1u);
        EXPECT_EQ(number.pieces[0].field, FieldKind::page);
        EXPECT_EQ((p % 2 == 0 ? right : left).pieces[0].text,
                  p < 2 ? "INTRODUCTION" : "CHAPTER 2. METHODS");
    }
    EXPECT_EQ(f.numbering, (std::vector<NumberingRestart>{{0, 7, NumberStyle::arabic}}));
}

TEST(PageFurniture, ANumberBesideSomethingLowerStaysInThePage) {
    // Slides: the number sits beside a logo that reaches lower than it.
    std::vector<FurnitureInput> pages;
    for (int p = 0; p < 4; ++p)
        pages.push_back(page_with({{"Slide text", {72, 100, 300, 120}},
                                   {std::to_string(p + 1), {560, 760, 570, 770}},
                                   {"", {20, 740, 60, 785}}}));
    EXPECT_TRUE(find_furniture(pages).footer.empty());
    // Two repeated lines side by side do not keep each other out.
    for (auto& page : pages) page.lines.back() = {"Confidential", {72, 760, 150, 770}, 2};
    EXPECT_EQ(find_furniture(pages).footer.size(), 2u);
}

// A table's heading row repeated at the top of each page, its column rules running on down
// through the body, stays in the page (its cells' text, a second line of one included); a running
// head inside a frame drawn round the whole page is still a header.
TEST(PageFurniture, ARepeatedTableHeadingRowStaysInThePage) {
    auto pages_with_rules = [](const std::vector<Rect>& rules) {
        std::vector<FurnitureInput> pages;
        for (int p = 0; p < 4; ++p) {
            FurnitureInput page = page_with({
                {"Symbol", {60, 68, 110, 80}},
                {"Name", {130, 68, 180, 80}},
                {"in full", {130, 80, 170, 92}},
                {"Meaning", {200, 68, 260, 80}},
                {"row " + std::to_string(p * 9), {60, 110, 300, 122}},
            });
            page.vertical_rules = rules;
            pages.push_back(std::move(page));
        }
        return pages;
    };
    const Furniture table =
        find_furniture(pages_with_rules({{120, 62, 120, 700}, {190, 62, 190, 700}}));
    EXPECT_TRUE(table.header.empty());
    for (const auto& page : table.removed)
        for (bool removed : page) EXPECT_FALSE(removed);
    // The page's frame, outside the row, and a rule that ends within the band.
    const Furniture framed =
        find_furniture(pages_with_rules({{30, 20, 30, 770}, {120, 62, 120, 90}}));
    EXPECT_EQ(framed.header.size(), 4u);
}

TEST(PageFurniture, TextOnFewPagesOrMidPageStays) {
    std::vector<FurnitureInput> pages;
    for (int p = 0; p < 5; ++p) {
        std::vector<FurnitureInput::Line> lines{{"Same sentence mid-page", {72, 400, 300, 412}}};
        if (p < 2) lines.push_back({"Draft", {72, 30, 120, 42}});
        pages.push_back(page_with(lines));
    }
    const Furniture f = find_furniture(pages);
    EXPECT_TRUE(f.header.empty());
    EXPECT_TRUE(f.footer.empty());
    for (const auto& page : f.removed)
        for (bool removed : page) EXPECT_FALSE(removed);
    // A single page's number alone tells nothing.
    EXPECT_TRUE(find_furniture({page_with({{"1", {300, 752, 312, 762}}})}).footer.empty());
}

// What the search found, all of it, to compare two searches.
std::string described(const Furniture& f) {
    std::ostringstream out;
    auto lines = [&](const char* what, const std::vector<FurnitureLine>& ls) {
        out << what << ":";
        for (const FurnitureLine& l : ls) {
            out << " [p" << l.page << " l" << l.line << " " << l.box.x0 << "," << l.box.y0;
            for (const FurniturePiece& piece : l.pieces)
                out << " " << static_cast<int>(piece.field) << "'" << piece.text << "'";
            out << "]";
        }
        out << "\n";
    };
    lines("header", f.header);
    lines("footer", f.footer);
    for (const auto& own : f.page_header) lines("page header", own);
    for (const auto& own : f.page_footer) lines("page footer", own);
    for (const auto& removed : f.removed) {
        for (bool r : removed) out << r;
        out << "\n";
    }
    for (const NumberingRestart& r : f.numbering)
        out << r.page << ":" << r.start << ":" << static_cast<int>(r.style) << " ";
    out << f.first_page_number << " " << f.first_page_differs;
    return out.str();
}

// The search on the lines of the bands alone finds what it finds on the whole pages.
void expect_banded_search_alike(const std::vector<FurnitureInput>& pages, const std::string& what) {
    std::vector<FurnitureInput> banded = pages;
    for (FurnitureInput& page : banded) leave_lines_furniture_ignores(page);
    EXPECT_EQ(described(find_furniture(banded)), described(find_furniture(pages))) << what;
}

// A long document's search is given only the lines of the bands at the top and bottom of its
// pages: it finds what it finds on the whole pages. Pages of many kinds: running heads beside
// page numbers, lines above a header or under a footer on some pages, notes, pictures, lines at
// the bands' edges.
TEST(PageFurniture, OnlyTheBandsOfThePagesMatter) {
    // At the bands' edges (0.12 of 792 points): a header and a footer, on two pages of five
    // with a line reaching past them, which keeps them in the pages; a running head beside the
    // page number, with a number on its row on two pages, which keeps it there.
    struct Case {
        const char* what;
        std::vector<FurnitureInput::Line> repeated, past;
    };
    const Case cases[] = {
        {"header", {{"Annual report", {72, 82, 250, 94}}}, {{"Body", {72, 92, 500, 104}}}},
        {"footer", {{"Annual report", {72, 698, 250, 710}}}, {{"Body", {72, 688, 500, 700}}}},
        {"running head",
         {{"HEAD", {100, 84, 250, 93}}, {"#", {72, 83, 84, 93}}},
         {{"12.5", {300, 84, 330, 94}}}},
    };
    // A table's heading row at the top band's edge, its second line below the band, its column
    // rule running on into the body: it stays in the table.
    std::vector<FurnitureInput> table;
    for (int p = 0; p < 4; ++p) {
        table.push_back(page_with({{"Symbol", {60, 84, 110, 94}},
                                   {"Name", {130, 84, 180, 94}},
                                   {"in full", {190, 96, 240, 106}},
                                   {"row " + std::to_string(p * 9), {60, 300, 300, 312}}}));
        table.back().vertical_rules = {{185, 80, 185, 400}};
    }
    expect_banded_search_alike(table, "table");
    EXPECT_TRUE(find_furniture(table).header.empty());
    for (const Case& c : cases) {
        std::vector<FurnitureInput> pages;
        for (int p = 0; p < 5; ++p) {
            std::vector<FurnitureInput::Line> lines{{"Body text", {72, 300, 500, 312}}};
            for (FurnitureInput::Line line : c.repeated) {
                if (line.text == "#") line.text = std::to_string(p + 1);
                if (line.text == "HEAD") line.text = p < 2 ? "INTRODUCTION" : "METHODS";
                lines.push_back(line);
            }
            if (p % 2) lines.insert(lines.end(), c.past.begin(), c.past.end());
            pages.push_back(page_with(lines));
        }
        expect_banded_search_alike(pages, c.what);
    }
    int found = 0;
    for (unsigned seed = 0; seed < 40; ++seed) {
        std::mt19937 random(seed);
        auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        std::vector<FurnitureInput> pages;
        const int count = 3 + below(8);
        // Where the header and footer stand, up to the bands' edges (0.12 of 792 points).
        const double top = 20 + below(64), bottom = 697 + below(60);
        for (int p = 0; p < count; ++p) {
            std::vector<FurnitureInput::Line> lines;
            auto add = [&](std::string text, double y, double height, double x = 72) {
                lines.push_back({std::move(text), {x, y, x + 150, y + height}});
            };
            if (below(6)) add("Annual report", top + below(3), 12);
            if (below(5)) {
                add(std::to_string(p + 1 + (seed % 3)), top + 1, 10, p % 2 ? 520 : 72);
                if (seed % 2)
                    add(p < 3 ? "INTRODUCTION" : "CHAPTER 2", top + 2, 9, p % 2 ? 350 : 100);
            }
            if (below(5))
                add("Page " + std::to_string(p + 1) + " of " + std::to_string(count),
                    bottom + below(2), 12, 280);
            for (int l = below(12); l-- > 0;) {
                const double height = 4 + below(30);
                const int where = below(4);
                const double y = where == 0   ? below(780)
                                 : where == 1 ? top + below(30) - 15  // about the header
                                 : where == 2 ? bottom + below(30) - 15 - height
                                              : 80 + below(30);  // about the top band's edge
                add(below(3) ? "Body text " + std::to_string(below(50)) : "Draft", y, height,
                    20 + below(400));
            }
            if (below(3)) add("", 600 + below(150), 20 + below(80), 300);  // a picture
            if (below(4)) add("1 A note", bottom - 20 + below(60), 10);
            std::shuffle(lines.begin(), lines.end(), random);
            pages.push_back(page_with(lines));
        }
        expect_banded_search_alike(pages, "seed " + std::to_string(seed));
        found += !find_furniture(pages).header.empty() || !find_furniture(pages).footer.empty();
    }
    EXPECT_GT(found, 10);  // the pages have furniture to find
}

// A page alone: its lowest line is its footer when it stands apart at the foot of the page.
TEST(PageFurniture, LoneFooterOfAOnePageDocument) {
    struct Case {
        const char* what;
        FurnitureInput::Line last;  // under a note ending at y 720
        bool footer;
    };
    const Case cases[] = {
        {"apart at the foot", {"Internal document 24", {72, 745, 200, 757}}, true},
        {"close under the note", {"the note goes on here", {72, 722, 200, 734}}, false},
        {"above the foot of the page", {"Internal document 24", {72, 690, 200, 702}}, false},
        {"a number alone", {"24", {300, 745, 312, 757}}, false},
        {"a note of its own", {"2 Another note, further down", {72, 745, 250, 757}}, false},
    };
    for (const Case& c : cases) {
        const Furniture f = find_furniture({page_with({
            {"Body text of the page", {72, 100, 500, 112}},
            {"1 A note at the foot", {72, 708, 300, 720}},
            c.last,
        })});
        ASSERT_EQ(f.footer.size(), c.footer ? 1u : 0u) << c.what;
        EXPECT_EQ(f.removed[0], (std::vector<bool>{false, false, c.footer})) << c.what;
        if (c.footer) {
            EXPECT_EQ(f.footer[0].pieces[0].text, c.last.text);
        }
    }
}

}  // namespace
}  // namespace tamsel::converter::structure
