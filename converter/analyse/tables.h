#pragma once
// Table finding: ruled tables from a page's vector strokes and fills, and tables without rulings
// from the alignment of words in rows and columns. Pure geometry on page coordinates (points,
// y downwards), so it knows nothing of the PDF library.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "converter/model/geometry.h"

namespace tamsel::converter::structure {

// A horizontal or vertical stroke: a line, an edge of a stroked rectangle or a thin filled
// rectangle. The add_* helpers below build them from the shapes a path is made of.
struct Ruling {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x0 <= x1, y0 <= y1; one of the two pairs is equal
    double width = 1;                       // stroke width in points
    std::uint32_t rgb = 0;                  // 0xRRGGBB
    bool horizontal() const { return y0 == y1; }
};

// A filled area that is no ruling: a candidate cell shading.
struct Fill {
    Rect box;
    std::uint32_t rgb = 0;
    int id = -1;  // the caller's name for it (its index among the page's fills)
};

// Adds a stroked line from (ax, ay) to (bx, by) when it is horizontal or vertical (within a
// small slope); returns false for a slanted line, which is no ruling.
bool add_stroke(std::vector<Ruling>& out, double ax, double ay, double bx, double by, double width,
                std::uint32_t rgb);
// Adds the four edges of a stroked rectangle.
void add_stroked_rect(std::vector<Ruling>& out, const Rect& box, double width, std::uint32_t rgb);
// A filled rectangle at most `thin` points across is a ruling along its long side: adds it and
// returns true. A larger one is left to the caller (a shading) and false comes back.
bool add_filled_rect(std::vector<Ruling>& out, const Rect& box, std::uint32_t rgb,
                     double thin = 3.0);

struct Border {
    bool present = false;
    double width = 0;
    std::uint32_t rgb = 0;
};

struct TableCell {
    int row = 0, col = 0;  // top-left grid position
    int row_span = 1, col_span = 1;
    Rect box;
    Border top, bottom, left, right;
    std::optional<std::uint32_t> shading;
    int shading_fill = -1;  // the id of the fill that shades it, -1 for none
};

struct Table {
    Rect box;
    std::vector<double> col_x;     // column edges, left to right: columns + 1 values
    std::vector<double> row_y;     // row edges, top to bottom: rows + 1 values
    std::vector<TableCell> cells;  // row-major by top-left position, each merged cell once
    int rows() const { return static_cast<int>(row_y.size()) - 1; }
    int cols() const { return static_cast<int>(col_x.size()) - 1; }
    // The cell that covers grid position (row, col), or nullptr.
    const TableCell* cell_at(int row, int col) const;
    // Index in `cells` of the cell whose box holds the point, or -1.
    int cell_index_at(double x, double y) const;
};

struct RuledTableOptions {
    double snap = 2.5;      // strokes this close are one line; ends this close meet
    double min_width = 30;  // smallest table, in points
    double min_height = 12;
    double min_cell_side = 4;  // thinner grid rows or columns are folded into their neighbour
};

// Finds the ruled tables among the strokes and fills of one page, top to bottom. A group of
// crossing strokes is a table when it makes at least two cells.
std::vector<Table> find_ruled_tables(const std::vector<Ruling>& rulings,
                                     const std::vector<Fill>& fills,
                                     const RuledTableOptions& options = {});

// Gives each cell the colour of the last fill painted over at least `cover` of it (white
// counts as none).
void shade_cells(Table& table, const std::vector<Fill>& fills, double cover);

// Whether the grid is a table rather than a drawing or a form: text in at least two cells and
// in half of them (a chart's grid of lines holds almost none, a form's boxes are mostly empty).
// `text` holds word or line boxes.
bool holds_text(const Table& table, const std::vector<Rect>& text);

// Splits the grid rows whose cells hold several lines side by side at the same heights (a
// table ruled only every few rows) into one row per line. `cell_lines` holds, per cell, the
// boxes of its lines of text.
Table split_rows_by_lines(const Table& table, const std::vector<std::vector<Rect>>& cell_lines);

// What the text of one cell needs: rows [first, last] of the grid together must be at least
// `height` points high.
struct CellNeed {
    int first = 0, last = 0;
    double height = 0;
};

// Row heights for a word processor that grows a row to fit its text: each row as high as the
// grid has it, unless a cell needs more; then the rows after it give the excess back where they
// have room, so the rows below the grown one stay level with the page.
std::vector<double> fit_row_heights(const std::vector<double>& row_y,
                                    const std::vector<CellNeed>& needs);

// A word of text with its box, for tables without rulings.
struct Word {
    Rect box;
    std::string text;
};

struct TextTable {
    Rect box;
    std::vector<double> col_x;  // columns + 1 edges, at the middle of the gutters
    std::vector<double> row_y;  // rows + 1 edges, halfway between rows
    // Indices into the words given, per row then per column, left to right.
    std::vector<std::vector<std::vector<int>>> cells;
    int rows() const { return static_cast<int>(row_y.size()) - 1; }
    int cols() const { return static_cast<int>(col_x.size()) - 1; }
};

// Finds tables without rulings among the words of a page. Only strong evidence counts: at least
// three rows whose words line up in the same columns across shared gutters, cells that are
// short rather than running prose, and enough filled cells; words inside `exclude` boxes (ruled
// tables already found) take no part. Text set in columns stays text.
std::vector<TextTable> find_text_tables(const std::vector<Word>& words,
                                        const std::vector<Rect>& exclude = {});

}  // namespace tamsel::converter::structure
