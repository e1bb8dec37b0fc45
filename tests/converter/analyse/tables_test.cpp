/*
 * Checks how tables are found on a page, from drawn rules and from the way words line up. Strokes
 * and thin fills are gathered into a list of rulings, which find_ruled_tables turns into tables
 * together with the page's fills; holds_text and split_rows_by_lines then work on a table found
 * that way. find_text_tables needs words alone, and fit_row_heights works on plain row positions.
 * Grid and words_in_rows lay out the input, with y growing down the page. Many tests expect no
 * table, since frames, charts, lists and prose can look much like one.
 */
#include "converter/analyse/tables.h"

#include <gtest/gtest.h>

namespace tamsel::converter::structure {
namespace {

// A ruled grid with its lines, optionally leaving out inner segments.
struct Grid {
    // The positions of the grid's lines, in ascending order: n of them bound n - 1 columns or
    // rows.
    std::vector<double> xs, ys;
    std::vector<Ruling> rulings;
    // Every segment of the grid between neighbouring crossings, except those `skip` refuses.
    template <typename Skip>
    Grid(std::vector<double> x, std::vector<double> y, Skip skip, double width = 1,
         std::uint32_t rgb = 0)
        : xs(std::move(x)), ys(std::move(y)) {
        // The loops read the members, as the parameters x and y have been moved from. For 'h', r
        // is the line's index in ys and c the column it runs over; for 'v' further down, c is the
        // line's index in xs and r the row it runs beside. So ('v', 0, 1) is the piece of the
        // second vertical line that stands in the top row.
        for (size_t r = 0; r < ys.size(); ++r)
            for (size_t c = 0; c + 1 < xs.size(); ++c)
                if (!skip('h', r, c))
                    add_stroke(rulings, xs[c], ys[r], xs[c + 1], ys[r], width, rgb);
        for (size_t c = 0; c < xs.size(); ++c)
            for (size_t r = 0; r + 1 < ys.size(); ++r)
                if (!skip('v', r, c))
                    add_stroke(rulings, xs[c], ys[r], xs[c], ys[r + 1], width, rgb);
    }
};

// Refuses no segment, which gives the complete grid with its outer frame.
auto keep_all = [](char, size_t, size_t) { return false; };

TEST(RuledTables, FullGridGivesOneCellPerCrossingBox) {
    Grid g({50, 150, 250, 350}, {100, 120, 140, 160}, keep_all);
    const auto tables = find_ruled_tables(g.rulings, {});
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].rows(), 3);
    EXPECT_EQ(tables[0].cols(), 3);
    EXPECT_EQ(tables[0].cells.size(), 9u);
    EXPECT_DOUBLE_EQ(tables[0].box.x0, 50);
    EXPECT_DOUBLE_EQ(tables[0].box.y1, 160);
}

TEST(RuledTables, MissingRulingsMergeCellsAcrossColumnsAndRows) {
    // Row 0: no vertical between columns 0 and 1. Column 2: no horizontal between rows 1 and 2.
    Grid g({50, 150, 250, 350}, {100, 120, 140, 160}, [](char d, size_t r, size_t c) {
        // The first condition drops the line at x 150 between y 100 and 120, the second the line
        // at y 140 between x 250 and 350. Each joins two boxes, so the nine boxes of the grid
        // become seven cells.
        return (d == 'v' && r == 0 && c == 1) || (d == 'h' && r == 2 && c == 2);
    });
    const auto tables = find_ruled_tables(g.rulings, {});
    ASSERT_EQ(tables.size(), 1u);
    const Table& t = tables[0];
    EXPECT_EQ(t.rows(), 3);
    EXPECT_EQ(t.cols(), 3);
    EXPECT_EQ(t.cells.size(), 7u);
    // cell_at gives the cell that covers a grid position, not just one that starts there: position
    // (0, 1) lies in the merged cell, whose own column is 0.
    const TableCell* wide = t.cell_at(0, 1);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->col, 0);
    EXPECT_EQ(wide->col_span, 2);
    EXPECT_EQ(wide->row_span, 1);
    const TableCell* tall = t.cell_at(2, 2);
    ASSERT_NE(tall, nullptr);
    EXPECT_EQ(tall->row, 1);
    EXPECT_EQ(tall->row_span, 2);
    // Both points are in the top row, one on either side of the missing line at x 150, so they
    // must fall in the same cell.
    EXPECT_EQ(t.cell_index_at(100, 110), t.cell_index_at(200, 110));
}

TEST(RuledTables, RegionsOfOtherShapesSplitIntoRectangles) {
    // A title row without verticals over a grid, the rule under it missing below column 0 only.
    Grid g({0, 100, 200, 300}, {0, 20, 40, 60}, [](char d, size_t r, size_t c) {
        // The gap under column 0 joins the title row to the box below it, an L of four boxes that
        // no single cell can describe. It has to come apart as the title over three columns and a
        // cell of its own for the box below: 1 + 6 = 7 cells.
        return (d == 'v' && r == 0 && (c == 1 || c == 2)) || (d == 'h' && r == 1 && c == 0);
    });
    const auto tables = find_ruled_tables(g.rulings, {});
    ASSERT_EQ(tables.size(), 1u);
    const TableCell* title = tables[0].cell_at(0, 2);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->col, 0);
    EXPECT_EQ(title->col_span, 3);
    EXPECT_EQ(title->row_span, 1);
    EXPECT_EQ(tables[0].cells.size(), 7u);
}

TEST(RuledTables, RowsRuledEveryFewLinesSplitAtTheLines) {
    // Two ruled rows, the second holding three lines of figures in each column.
    Grid g({0, 100, 200}, {0, 20, 80}, keep_all);
    const Table t = find_ruled_tables(g.rulings, {}).at(0);
    // Holds the boxes of the text lines in each cell, under the same index as the cell in t.cells.
    std::vector<std::vector<Rect>> lines(t.cells.size());
    for (size_t i = 0; i < t.cells.size(); ++i) {
        const Rect& b = t.cells[i].box;
        if (t.cells[i].row == 0) {
            lines[i].push_back({b.x0 + 2, 5, b.x0 + 40, 15});
            continue;
        }
        // The lines stand at the same heights in both columns, which is what lets the row be cut
        // between them: one row of three lines becomes three rows, and with the first row that
        // makes four.
        for (double y : {25.0, 45.0, 65.0}) lines[i].push_back({b.x0 + 2, y, b.x0 + 30, y + 10});
    }
    const Table split = split_rows_by_lines(t, lines);
    EXPECT_EQ(split.rows(), 4);
    EXPECT_EQ(split.cols(), 2);
    EXPECT_EQ(split.cells.size(), 8u);
    // The old row's rules stay at its outer edges, y 20 and y 80. The cuts between the lines have
    // no rule drawn on the page, so the new cells have no border there.
    EXPECT_TRUE(split.cell_at(1, 0)->top.present);
    EXPECT_FALSE(split.cell_at(1, 0)->bottom.present);
    EXPECT_FALSE(split.cell_at(2, 1)->top.present);
    EXPECT_TRUE(split.cell_at(3, 1)->bottom.present);
    // A wrapped cell beside one-line cells is left whole.
    std::vector<std::vector<Rect>> wrapped(t.cells.size());
    for (size_t i = 0; i < t.cells.size(); ++i)
        if (t.cells[i].row == 1)
            wrapped[i].push_back({t.cells[i].box.x0 + 2, 25, t.cells[i].box.x0 + 30, 35});
    // Index 2 is the first cell of the second row, as cells are stored row by row. It now has two
    // lines where its neighbour has one, so the second line is a continuation and not a row.
    wrapped[2].push_back({2, 45, 30, 55});
    EXPECT_EQ(split_rows_by_lines(t, wrapped).rows(), 2);
}

TEST(RuledTables, BordersAndShadingComeFromTheStrokesAndFills) {
    Grid g({0, 100, 200}, {0, 30, 60}, keep_all, 2, 0x336699);
    const std::vector<Fill> fills{{{0, 0, 100, 30}, 0xDDEEFF}, {{-50, -50, 500, 500}, 0xFFFFFF}};
    // The white page background painted first, then the cell's colour.
    const auto tables = find_ruled_tables(g.rulings, {fills[1], fills[0]});
    ASSERT_EQ(tables.size(), 1u);
    const TableCell* first = tables[0].cell_at(0, 0);
    ASSERT_TRUE(first->shading.has_value());
    EXPECT_EQ(*first->shading, 0xDDEEFFu);
    // This cell has the white page background alone behind it, which counts as no shading rather
    // than as white shading.
    EXPECT_FALSE(tables[0].cell_at(1, 1)->shading.has_value());
    EXPECT_TRUE(first->top.present);
    EXPECT_DOUBLE_EQ(first->top.width, 2);
    EXPECT_EQ(first->left.rgb, 0x336699u);
}

TEST(RuledTables, HorizontalRulesPastTheLastVerticalsCloseTheGrid) {
    // Full-width horizontal rules, verticals only between the columns (no outer frame).
    std::vector<Ruling> r;
    for (double y : {10.0, 30.0, 50.0, 70.0}) add_stroke(r, 0, y, 300, y, 0.5, 0);
    // Two verticals bound a single column between them. The outer two columns get their far edges
    // from the ends of the horizontal rules, at x 0 and x 300, where no line is drawn; hence the
    // missing left border below.
    for (double x : {100.0, 200.0}) add_stroke(r, x, 10, x, 70, 0.5, 0);
    const auto tables = find_ruled_tables(r, {});
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].cols(), 3);
    EXPECT_EQ(tables[0].rows(), 3);
    EXPECT_FALSE(tables[0].cell_at(0, 0)->left.present);
    EXPECT_TRUE(tables[0].cell_at(0, 0)->right.present);
}

TEST(RuledTables, PiecesOfALineAndThinFillsJoinIntoRulings) {
    std::vector<Ruling> r;
    // The top rule drawn in three pieces with small gaps, the others as thin filled boxes.
    add_stroke(r, 0, 0, 98, 0, 1, 0);
    add_stroke(r, 99.5, 0, 199, 0, 1, 0);
    add_stroke(r, 200, 0, 300, 0, 1, 0);
    // A box 1 point thick stands for a line along its middle, here y 40. The result tells whether
    // the box was taken as a ruling; the square of 40 by 40 further down is refused, being an area
    // and not a line.
    EXPECT_TRUE(add_filled_rect(r, {0, 39.5, 300, 40.5}, 0));
    EXPECT_TRUE(add_filled_rect(r, {0, 79.5, 300, 80.5}, 0));
    for (double x : {0.0, 150.0, 300.0})
        EXPECT_TRUE(add_filled_rect(r, {x - 0.5, 0, x + 0.5, 80}, 0));
    EXPECT_FALSE(add_filled_rect(r, {0, 0, 40, 40}, 0));
    const auto tables = find_ruled_tables(r, {});
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].rows(), 2);
    EXPECT_EQ(tables[0].cols(), 2);
}

TEST(RuledTables, CellFillsSideBySideGiveTheColumnsOfATableWithoutVerticals) {
    // White borders between the rows only; each cell a white fill, the middle row's last cell
    // without one, and a paragraph's background inset inside the first cell.
    std::vector<Ruling> r;
    for (double y : {0.0, 30.0, 60.0, 90.0})
        add_filled_rect(r, {0, y - 0.35, 300, y + 0.35}, 0xFFFFFF);
    std::vector<Fill> fills;
    const double xs[4] = {0, 40, 180, 300};
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            if (!(row == 1 && c == 2))
                fills.push_back({{xs[c], 30.0 * row, xs[c + 1], 30.0 * row + 30}, 0xFFFFFF});
    // These two lie 4 points inside the first cell's sides. Taken for cells, they would add column
    // edges at x 4 and x 36 and a row edge at y 14, which the counts of three below rule out.
    fills.push_back({{4, 0.7, 36, 14}, 0xFFFFFF});
    fills.push_back({{4, 14, 36, 29.3}, 0xFFFFFF});
    const auto tables = find_ruled_tables(r, fills);
    ASSERT_EQ(tables.size(), 1u);
    const Table& t = tables[0];
    EXPECT_EQ(t.rows(), 3);
    ASSERT_EQ(t.cols(), 3);
    EXPECT_EQ(t.cells.size(), 9u);
    EXPECT_NEAR(t.col_x[1], 40, 0.5);
    EXPECT_NEAR(t.col_x[2], 180, 0.5);
    // The fills shape the grid but draw nothing: the cells have no side borders.
    EXPECT_FALSE(t.cell_at(0, 1)->left.present);
    EXPECT_TRUE(t.cell_at(0, 1)->top.present);

    // Bands that only stack up (paragraph backgrounds) make no grid of their own.
    std::vector<Fill> bands;
    for (int row = 0; row < 3; ++row)
        bands.push_back({{0, 30.0 * row, 300, 30.0 * row + 30}, 0xFFFFFF});
    std::vector<Ruling> one_rule;
    // A real vertical rule through the bands must not turn them into a grid either: they share
    // their left and right edges and so show no columns.
    add_stroke(one_rule, 40, 0, 40, 90, 0.5, 0);
    EXPECT_TRUE(find_ruled_tables(one_rule, bands).empty());
}

TEST(RuledTables, BorderTakesTheColourOfTheRuleThatShows) {
    // A thick green rule under a row, with thin white borders of the cells beside it and a thin
    // rule of the header's colour just above it: the border is the green one.
    Grid g(
        {0, 100, 200}, {0, 30, 60}, [](char d, size_t r, size_t) { return d == 'h' && r == 1; },
        0.5, 0x000000);
    // Between y 29.3 and 33.7 lie four rulings that have to end up as one line of the grid, or
    // there would be more than two rows.
    add_filled_rect(g.rulings, {0, 29.3, 200, 30}, 0xC2D69B);
    add_filled_rect(g.rulings, {0, 30, 200, 33}, 0x00B050);
    add_filled_rect(g.rulings, {0, 33, 200, 33.7}, 0xFFFFFF);
    // Painted last and right where the grid's line is expected, so a choice by painting order or
    // by position alone would make the border white.
    add_filled_rect(g.rulings, {0, 29.6, 200, 30.3}, 0xFFFFFF);
    const auto tables = find_ruled_tables(g.rulings, {});
    ASSERT_EQ(tables.size(), 1u);
    ASSERT_EQ(tables[0].rows(), 2);
    const TableCell* below = tables[0].cell_at(1, 0);
    EXPECT_TRUE(below->top.present);
    EXPECT_EQ(below->top.rgb, 0x00B050u);
    // The width is that of the green rule by itself, 33 - 30 = 3, without its thin neighbours.
    EXPECT_DOUBLE_EQ(below->top.width, 3);
}

TEST(RuledTables, BoxesLinesAndSlantsAreNoTables) {
    std::vector<Ruling> r;
    add_stroked_rect(r, {10, 10, 300, 200}, 1, 0);  // a frame around a figure
    add_stroke(r, 10, 400, 500, 400, 1, 0);         // a rule between paragraphs
    // A slanted stroke is refused and adds no ruling, as rows and columns come from level and
    // upright lines.
    EXPECT_FALSE(add_stroke(r, 0, 0, 100, 60, 1, 0));
    EXPECT_TRUE(find_ruled_tables(r, {}).empty());
}

// A chart's axes, or its frame, with ticks along them, are no table; a grid of as few cells
// with its rulings all long is one.
TEST(RuledTables, ChartAxesWithTheirTicksAreNoTable) {
    // Ticks every 8 points, 5 long, into the chart from a side.
    const auto ticks = [](std::vector<Ruling>& r, double x0, double x1, double y, double in = -5) {
        // The sign of `in` chooses the side of the line: the default -5 goes up from an axis at
        // the bottom, and 5 goes down from the top edge. From x 20 to x 164 this gives 19 ticks,
        // the first and last of them at the corners.
        for (double x = x0; x <= x1; x += 8) add_stroke(r, x, y + in, x, y, 0.5, 0);
    };
    const auto side_ticks = [](std::vector<Ruling>& r, double x, double y0, double y1,
                               double in = 5) {
        // Here the default of 5 goes right, into the chart from its left side, and -5 goes left
        // from the right side.
        for (double y = y0; y <= y1; y += 8) add_stroke(r, x, y, x + in, y, 0.5, 0);
    };
    struct Case {
        const char* what;
        std::vector<Ruling> rulings;
        size_t tables;
    };
    // The elements start zeroed, so a case expects no table unless it sets `tables`, as the last
    // one does.
    std::vector<Case> cases(4);
    cases[0].what = "axes crossing, ticked";
    add_stroke(cases[0].rulings, 10, 150, 250, 150, 0.5, 0);
    add_stroke(cases[0].rulings, 120, 0, 120, 200, 0.5, 0);
    ticks(cases[0].rulings, 10, 250, 150);
    side_ticks(cases[0].rulings, 120, 10, 190);
    cases[1].what = "a chart's frame, ticked on every side";
    add_stroked_rect(cases[1].rulings, {20, 20, 164, 164}, 0.5, 0);
    ticks(cases[1].rulings, 20, 164, 164);
    ticks(cases[1].rulings, 20, 164, 20, 5);
    side_ticks(cases[1].rulings, 20, 20, 164);
    side_ticks(cases[1].rulings, 164, 20, 164, -5);
    cases[2].what = "axes crossing, no ticks";
    add_stroke(cases[2].rulings, 10, 150, 250, 150, 0.5, 0);
    add_stroke(cases[2].rulings, 120, 0, 120, 200, 0.5, 0);
    cases[3].what = "a framed grid of four cells";
    // Three lines each way, about as few as a grid can have. It guards the rule that keeps charts
    // out from being made so strict that small tables go too.
    cases[3].rulings = Grid({50, 150, 250}, {100, 120, 140}, keep_all).rulings;
    cases[3].tables = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(find_ruled_tables(c.rulings, {}).size(), c.tables);
    }
}

TEST(RuledTables, SeparateGridsAreSeparateTablesTopToBottom) {
    Grid low({0, 100, 200}, {500, 520, 540}, keep_all);
    Grid high({0, 50, 100, 150}, {100, 120, 140}, keep_all);
    std::vector<Ruling> r = low.rulings;
    // The lower grid's rulings come first in the list, so the order of the tables found must come
    // from their place on the page: the three columns of the upper one first.
    r.insert(r.end(), high.rulings.begin(), high.rulings.end());
    const auto tables = find_ruled_tables(r, {});
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].cols(), 3);
    EXPECT_EQ(tables[1].cols(), 2);
}

TEST(RuledTables, GridsWithoutTextAreDrawings) {
    Grid g({0, 100, 200, 300}, {0, 20, 40, 60}, keep_all);
    const Table t = find_ruled_tables(g.rulings, {}).at(0);
    EXPECT_FALSE(holds_text(t, {}));
    EXPECT_FALSE(holds_text(t, {{10, 5, 40, 15}}));  // one label on a chart's grid
    // Two cells of nine with text are still too few, while the six of nine below are enough.
    EXPECT_FALSE(holds_text(t, {{10, 5, 40, 15}, {110, 25, 140, 35}}));  // a form, mostly empty
    std::vector<Rect> filled;
    for (double y : {5.0, 25.0, 45.0})
        for (double x : {10.0, 110.0}) filled.push_back({x, y, x + 30, y + 10});
    EXPECT_TRUE(holds_text(t, filled));
}

// Words laid out as rows of cells: each cell's text at its column's x.
std::vector<Word> words_in_rows(const std::vector<std::vector<std::string>>& rows,
                                const std::vector<double>& col_x, double top, double pitch) {
    // Words are stored row by row and, within a row, from left to right; the tests that look words
    // up by index build on this order.
    std::vector<Word> words;
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) {
            double x = col_x[c];
            const double y = top + static_cast<double>(r) * pitch;
            std::string cell = rows[r][c];
            // Cuts the cell at its spaces. A letter counts 5 points and a space 2.5, so "Bob
            // Stone" at x 250 gives Bob from 250 to 265 and Stone from 267.5 to 292.5. An empty
            // cell adds no word but keeps its column, so the cells after it stay in place.
            for (size_t start = 0; start < cell.size();) {
                size_t end = cell.find(' ', start);
                if (end == std::string::npos) end = cell.size();
                const std::string w = cell.substr(start, end - start);
                const double width = 5.0 * static_cast<double>(w.size());
                if (!w.empty()) words.push_back({{x, y, x + width, y + 10}, w});
                x += width + 2.5;
                start = end + 1;
            }
        }
    return words;
}

TEST(RowHeights, RowsBelowATallerRowGiveTheExcessBack) {
    // Five positions bound four rows, each 20 high. In all the cases below the heights still add
    // up to 80, so what follows the table keeps its place.
    const std::vector<double> rows = {100, 120, 140, 160, 180};
    struct Case {
        const char* what;
        // A need names the first and last row of a cell and the height its content takes: {1, 2,
        // 50} is a cell merged over the second and third rows. Rows without a need can shrink
        // freely. In the third case the first row takes 10 too many; the next two rows can give 2
        // each before they reach 18, and the last gives the remaining 6, which leaves it 14.
        std::vector<CellNeed> needs;
        std::vector<double> heights;
    };
    const Case cases[] = {
        {"text that fits keeps the grid", {{0, 0, 15}, {1, 1, 20}, {3, 3, 5}}, {20, 20, 20, 20}},
        {"a taller row is made up by the next", {{0, 0, 26}}, {26, 14, 20, 20}},
        {"the excess runs on until rows have room",
         {{0, 0, 30}, {1, 1, 18}, {2, 2, 18}},
         {30, 18, 18, 14}},
        {"a merged cell grows its last row", {{1, 2, 50}}, {20, 20, 30, 10}},
        {"a row cannot go below what it needs", {{0, 0, 30}, {1, 1, 25}}, {30, 25, 5, 20}},
    };
    for (const Case& c : cases) {
        const std::vector<double> heights = fit_row_heights(rows, c.needs);
        ASSERT_EQ(heights.size(), c.heights.size()) << c.what;
        for (size_t i = 0; i < heights.size(); ++i)
            EXPECT_NEAR(heights[i], c.heights[i], 1e-9) << c.what << ", row " << i;
    }
    // One position bounds no row.
    EXPECT_TRUE(fit_row_heights({100}, {}).empty());
}

TEST(TextTables, AlignedShortCellsAreATable) {
    const auto words = words_in_rows({{"Region", "2021", "2022", "Change"},
                                      {"North", "120", "135", "12%"},
                                      {"South", "98", "91", "-7%"},
                                      {"East", "45", "60", "33%"},
                                      {"West", "77", "80", "4%"}},
                                     {50, 150, 220, 290}, 100, 14);
    const auto tables = find_text_tables(words);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].rows(), 5);
    EXPECT_EQ(tables[0].cols(), 4);
    // A cell of a text table is a list of indices into the words passed in, not text, so the words
    // must be kept to read it. With four words to a row, "South" is word 8.
    ASSERT_EQ(tables[0].cells[2][0].size(), 1u);
    EXPECT_EQ(words[tables[0].cells[2][0][0]].text, "South");
    EXPECT_EQ(words[tables[0].cells[4][3][0]].text, "4%");
}

TEST(TextTables, TwoColumnsOfProseStayText) {
    std::vector<std::vector<std::string>> rows;
    // Each line of the left column ends at x 272.5 and the right one starts at 320, so an even gap
    // runs down all 30 rows as it would in a table. The long lines of words are what tell the two
    // apart.
    for (int i = 0; i < 30; ++i)
        rows.push_back({"the quick brown fox jumps over the lazy dog again",
                        "and then it ran far away into the forest at night"});
    EXPECT_TRUE(find_text_tables(words_in_rows(rows, {50, 320}, 60, 12)).empty());
}

TEST(TextTables, TwoShortColumnsNeedFigures) {
    const std::vector<std::vector<std::string>> labels{
        {"Name", "Alice"}, {"Town", "Lyon"}, {"Team", "Blue"}, {"Role", "Lead"}};
    EXPECT_TRUE(find_text_tables(words_in_rows(labels, {50, 200}, 60, 14)).empty());
    const std::vector<std::vector<std::string>> figures{
        {"Apples", "12"}, {"Pears", "7"}, {"Plums", "31"}, {"Figs", "4"}};
    // Laid out just as the labels above, with as many rows and columns; the numbers in the second
    // column make the difference.
    EXPECT_EQ(find_text_tables(words_in_rows(figures, {50, 200}, 60, 14)).size(), 1u);
}

// A word processor sets a tab between an item's number and its text: the numbers line up in a
// column of their own, but the rows are a list's items.
TEST(TextTables, MarkersBeforeTextAreAListAndBeforeFiguresATable) {
    const std::vector<std::vector<std::string>> numbered{{"1.", "Analysis of the annex"},
                                                         {"2.", "Data for the period"},
                                                         {"3.", "Contract and version"},
                                                         {"4.", "Budget of the team"},
                                                         {"5.", "Meeting notes"}};
    EXPECT_TRUE(find_text_tables(words_in_rows(numbered, {50, 86}, 60, 14)).empty());
    const std::vector<std::vector<std::string>> lettered{
        {"a)", "North"}, {"b)", "South"}, {"c)", "East"}, {"d)", "West"}};
    // The texts are as short as a table's cells here, so the markers in the first column have to
    // decide it.
    EXPECT_TRUE(find_text_tables(words_in_rows(lettered, {50, 86}, 60, 14)).empty());
    // Numbered rows of figures, and numbered glosses of several columns, are tables still.
    const std::vector<std::vector<std::string>> figures{{"1.", "North", "120", "135"},
                                                        {"2.", "South", "98", "91"},
                                                        {"3.", "East", "45", "60"},
                                                        {"4.", "West", "77", "80"}};
    EXPECT_EQ(find_text_tables(words_in_rows(figures, {50, 86, 200, 300}, 60, 14)).size(), 1u);
    // The empty cells leave the first column with a single entry, and there are just three rows,
    // yet the five aligned columns must be enough.
    const std::vector<std::vector<std::string>> glosses{{"(105)", "k-", "wapm", "-a", "-uk"},
                                                        {"", "CL", "V", "AGR", "AGR"},
                                                        {"", "2", "see", "3acc", "3pl"}};
    EXPECT_EQ(find_text_tables(words_in_rows(glosses, {50, 100, 150, 200, 250}, 60, 14)).size(),
              1u);
}

TEST(TextTables, WordsInsideRuledTablesAreLeftOut) {
    const auto words =
        words_in_rows({{"A", "1", "2"}, {"B", "3", "4"}, {"C", "5", "6"}, {"D", "7", "8"}},
                      {50, 150, 250}, 100, 14);
    EXPECT_EQ(find_text_tables(words).size(), 1u);
    // The words reach from x 50 to 255 and from y 100 to 152, all within this box. The same words
    // without it do make a table, so it is the box that keeps them out.
    EXPECT_TRUE(find_text_tables(words, {{40, 90, 400, 200}}).empty());
}

TEST(TextTables, ProseBesideShortCellsStaysText) {
    // A column of text beside a numbered code listing.
    std::vector<std::vector<std::string>> rows;
    // The middle column holds figures and the rows line up, so neither may be enough on its own
    // when another column is running text.
    for (int i = 0; i < 6; ++i)
        rows.push_back({"typing will be exactly as they were during recording for",
                        std::to_string(i + 1), "if (x)"});
    EXPECT_TRUE(find_text_tables(words_in_rows(rows, {50, 400, 430}, 60, 12)).empty());
    // Names side by side with neither figures nor many rows: an author block.
    const std::vector<std::vector<std::string>> authors{{"Ann Lee", "Bob Stone", "Cy Young"},
                                                        {"Univ. A", "Univ. B", "Univ. C"},
                                                        {"ann@a.edu", "bob@b.edu", "cy@c.edu"}};
    EXPECT_TRUE(find_text_tables(words_in_rows(authors, {50, 250, 450}, 60, 12)).empty());
}

TEST(TextTables, TooFewRowsAreNoTable) {
    // These are the first two rows of the table in the test of ruled areas above, at the same
    // columns, so it is the number of rows that decides.
    const auto words = words_in_rows({{"A", "1", "2"}, {"B", "3", "4"}}, {50, 150, 250}, 100, 14);
    EXPECT_TRUE(find_text_tables(words).empty());
}

}  // namespace
}  // namespace tamsel::converter::structure
