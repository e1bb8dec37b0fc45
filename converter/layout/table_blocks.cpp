#include "converter/layout/table_blocks.h"

#include <algorithm>
#include <numeric>

#include "converter/fit/word_processor.h"
#include "converter/layout/drawings.h"
#include "converter/layout/paragraphs.h"

namespace tamsel::converter::layout {
namespace {

namespace wp = word_processor;

// A cell's text keeps at least this much width (points), however thick its borders.
constexpr double min_text_width = 1;
// A row is at least this high (points).
constexpr double min_row_height = 1.0;

// The paragraphs of a table cell, laid out as a column of the cell's width, with the cell's
// pictures in line among them. `needed` gets the height they take in the word processor, from
// the cell's top.
std::vector<Paragraph> cell_paragraphs(PageContext& ctx, const std::vector<Line>& lines,
                                       const std::vector<int>& images, const Rect& box,
                                       double& needed) {
    std::vector<Item> items;
    for (const Line& l : lines) items.push_back(Item{l.box, &l, -1});
    std::vector<const Item*> pointers;
    for (const Item& it : items) pointers.push_back(&it);
    std::vector<Row> rows = build_rows(pointers);
    struct Piece {
        Placed placed;
        double height;  // what the word processor gives it
    };
    std::vector<Piece> pieces;
    for (const ParagraphRows& para : group_paragraphs(rows, box.x0, box.x1, true)) {
        Placed placed = text_paragraph(ctx, para, box.x0, box.x1, false);
        // A single line in a tight row takes no more than the row: a taller line would grow the
        // row, and a long table would run off its page.
        const Row& only = *para.rows.front();
        if (para.rows.size() == 1 && placed.paragraph.line_spacing > box.height() &&
            box.height() >= only.size) {
            placed.paragraph.line_spacing = box.height();
            placed.top = only.baseline - wp::baseline_in_exact_line * box.height();
            placed.bottom = only.baseline + wp::below_baseline_in_exact_line * box.height();
        }
        // Lines at an exact pitch, one per row of the PDF (runs are condensed to keep them so).
        double height = placed.paragraph.line_spacing * static_cast<double>(para.rows.size());
        pieces.push_back({std::move(placed), height});
    }
    for (int i : images) {
        const PageImage& image = ctx.page.images[static_cast<size_t>(i)];
        Placed placed;
        placed.paragraph.drawings.push_back(drawing_of(ctx, image, Placement::inline_));
        placed.paragraph.indent_left = std::max(0.0, image.box.x0 - box.x0);
        placed.top = image.box.y0;
        placed.bottom = image.box.y1 + wp::picture_line_extra;
        pieces.push_back({std::move(placed), image.box.height() + wp::picture_line_extra});
    }
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.placed.top < b.placed.top; });
    std::vector<Paragraph> out;
    double y = box.y0, end = box.y0;
    for (Piece& piece : pieces) {
        piece.placed.paragraph.space_before = std::max(0.0, piece.placed.top - y);
        y = std::max(y, piece.placed.bottom);
        end += piece.placed.paragraph.space_before + piece.height;
        out.push_back(std::move(piece.placed.paragraph));
    }
    // Text set low in its row (a form's line of text on the row's lower rule) would reach below
    // the row and grow it: the space above the text gives way first, so that the row keeps its
    // height and a long table its page.
    for (auto p = out.rbegin(); p != out.rend() && end - box.y0 > box.height(); ++p) {
        const double give = std::min(p->space_before, end - box.y0 - box.height());
        p->space_before -= give;
        end -= give;
    }
    needed = end - box.y0;
    return out;
}

CellBorder border_of(const structure::Border& b) {
    return CellBorder{b.present, b.width, b.rgb};
}

// The cell of the document's table for `cell` of the grid on row `r` (a merged cell shows on
// each of its rows); `needs` gets the height its text takes.
TableCell table_cell(PageContext& ctx, const PageTable& found, const structure::TableCell& cell,
                     int r, std::vector<structure::CellNeed>& needs) {
    TableCell tc;
    tc.grid_span = cell.col_span;
    tc.merge_continue = cell.row != r;
    tc.merge_restart = cell.row == r && cell.row_span > 1;
    // A merged cell shows its top border on its first row and its bottom on its last.
    if (cell.row == r) tc.top = border_of(cell.top);
    if (cell.row + cell.row_span - 1 == r) tc.bottom = border_of(cell.bottom);
    tc.left = border_of(cell.left);
    tc.right = border_of(cell.right);
    if (cell.shading) tc.shading = *cell.shading;
    if (!tc.merge_continue) {
        // Word and LibreOffice set the text inside the borders: leave their width and a little
        // more, so that a line filling its cell in the PDF still fits on one line.
        Rect inner = cell.box;
        inner.x1 -= wp::cell_text_margin + (cell.left.present ? cell.left.width : 0) +
                    (cell.right.present ? cell.right.width : 0);
        inner.x1 = std::max(inner.x1, inner.x0 + min_text_width);
        // The text starts under the cell's top border, which the row's height includes.
        const double top_width = cell.top.present ? cell.top.width : 0;
        inner.y0 += top_width;
        double needed = 0;
        const size_t index = static_cast<size_t>(&cell - found.grid.cells.data());
        tc.paragraphs =
            cell_paragraphs(ctx, found.cell_lines[index], found.cell_images[index], inner, needed);
        needs.push_back({r, r + cell.row_span - 1, needed + top_width});
    }
    // An empty cell still holds a paragraph: make it low, or it sets the row's height.
    if (tc.paragraphs.empty()) {
        tc.paragraphs.emplace_back();
        tc.paragraphs.back().line_spacing = wp::min_line_height;
    }
    return tc;
}

}  // namespace

Table table_block(PageContext& ctx, const PageTable& found, double col_x0) {
    const structure::Table& g = found.grid;
    Table t;
    t.borders = false;
    t.indent = g.col_x.front() - col_x0;
    for (int c = 0; c < g.cols(); c++) t.column_widths.push_back(g.col_x[c + 1] - g.col_x[c]);
    std::vector<structure::CellNeed> needs;
    for (int r = 0; r < g.rows(); r++) {
        std::vector<TableCell> row;
        for (int c = 0; c < g.cols();) {
            const structure::TableCell* cell = g.cell_at(r, c);
            if (!cell) {
                row.emplace_back();
                c++;
                continue;
            }
            row.push_back(table_cell(ctx, found, *cell, r, needs));
            c += cell->col_span;
        }
        t.rows.push_back(std::move(row));
    }
    // A row that its text makes taller in the word processor is made up for by the rows below.
    t.row_heights = structure::fit_row_heights(g.row_y, needs);
    // The word processor adds the bottom border below the last row, where the PDF centres it on
    // the row's lower edge.
    double bottom_border = 0;
    for (const structure::TableCell& cell : g.cells)
        if (cell.row + cell.row_span == g.rows() && cell.bottom.present)
            bottom_border = std::max(bottom_border, cell.bottom.width);
    if (!t.row_heights.empty())
        t.row_heights.back() = std::max(min_row_height, t.row_heights.back() - bottom_border / 2);
    t.page_top = g.box.y0;
    t.page_bottom = g.box.y0 + std::accumulate(t.row_heights.begin(), t.row_heights.end(), 0.0);
    return t;
}

double table_start(const structure::Table& g) {
    double top_border = 0;
    for (const structure::TableCell& cell : g.cells)
        if (cell.row == 0 && cell.top.present) top_border = std::max(top_border, cell.top.width);
    return g.box.y0 - top_border / 2;
}

}  // namespace tamsel::converter::layout
