#include "converter/analyse/page_tables.h"

#include <algorithm>
#include <cmath>

#include "converter/model/characters.h"

namespace tamsel::converter {
namespace {

// Where character i of a span ends: where the next one starts, or the span's end.
double char_end(const Span& s, size_t i) {
    if (i + 1 < s.char_x.size()) return s.char_x[i + 1];
    return s.box.x1;
}

// The words of the page's horizontal lines with their boxes.
std::vector<structure::Word> page_words(const PageModel& page) {
    std::vector<structure::Word> words;
    for (const Line& line : page.lines) {
        if (!line.horizontal) continue;
        for (const Span& s : line.spans) {
            structure::Word w;
            bool open = false;
            for (size_t i = 0; i < s.text.size() && i < s.char_x.size(); i++) {
                if (is_space(s.text[i])) {
                    if (open) words.push_back(std::move(w)), w = {}, open = false;
                    continue;
                }
                if (!open) {
                    w.box = {s.char_x[i], s.box.y0, s.char_x[i], s.box.y1};
                    open = true;
                }
                w.box.x1 = std::max(w.box.x1, char_end(s, i));
                append_utf8_char(w.text, s.text[i]);
            }
            if (open) words.push_back(std::move(w));
        }
    }
    return words;
}

// The part of `line` whose characters start within [x0, x1), spaces at its ends dropped.
Line slice(const Line& line, double x0, double x1) {
    Line out;
    out.baseline = line.baseline;
    out.horizontal = line.horizontal;
    out.angle = line.angle;
    for (const Span& s : line.spans) {
        Span part = s;
        part.text.clear();
        part.char_x.clear();
        double end = s.box.x0;
        for (size_t i = 0; i < s.text.size() && i < s.char_x.size(); i++) {
            double mid = (s.char_x[i] + std::min(char_end(s, i), s.char_x[i] + s.size)) / 2;
            if (mid < x0 || mid >= x1) continue;
            if (part.text.empty() && is_space(s.text[i]) && out.spans.empty()) continue;
            part.text.push_back(s.text[i]);
            part.char_x.push_back(s.char_x[i]);
            if (!is_space(s.text[i])) end = std::max(end, std::min(char_end(s, i), s.box.x1));
        }
        if (part.text.empty()) continue;
        part.box.x0 = part.char_x.front();
        part.box.x1 = std::max(end, part.box.x0 + 0.1);
        out.spans.push_back(std::move(part));
    }
    while (!out.spans.empty()) {
        Span& last = out.spans.back();
        while (!last.text.empty() && is_space(last.text.back()))
            last.text.pop_back(), last.char_x.pop_back();
        if (!last.text.empty()) break;
        out.spans.pop_back();
    }
    bool first = true;
    for (const Span& s : out.spans) {
        if (first)
            out.box = s.box, first = false;
        else
            out.box.include(s.box);
    }
    return out;
}

structure::Table grid_of(const structure::TextTable& t) {
    structure::Table grid;
    grid.box = t.box;
    grid.col_x = t.col_x;
    grid.row_y = t.row_y;
    for (int r = 0; r < t.rows(); r++)
        for (int c = 0; c < t.cols(); c++) {
            structure::TableCell cell;
            cell.row = r, cell.col = c;
            cell.box = {t.col_x[c], t.row_y[r], t.col_x[c + 1], t.row_y[r + 1]};
            grid.cells.push_back(cell);
        }
    return grid;
}

// The parts of the page's lines in each cell of the grid: a line whose middle lies in the
// table is cut at the cells' sides.
std::vector<std::vector<Line>> lines_in_cells(const PageModel& page, const structure::Table& g) {
    std::vector<std::vector<Line>> out(g.cells.size());
    for (const Line& line : page.lines) {
        if (!line.horizontal || !g.box.on_or_inside(line.box.cx(), line.box.cy())) continue;
        for (size_t c = 0; c < g.cells.size(); c++) {
            const Rect& b = g.cells[c].box;
            if (line.box.cy() < b.y0 || line.box.cy() >= b.y1 || line.box.x1 <= b.x0 ||
                line.box.x0 >= b.x1)
                continue;
            Line part = slice(line, b.x0, b.x1);
            if (!part.spans.empty()) out[c].push_back(std::move(part));
        }
    }
    return out;
}

// A rule across this share of a table without rulings, within this distance (points) of a
// boundary between its rows, draws that boundary.
constexpr double kRowRuleShare = 0.6;
constexpr double kRowRuleDistance = 6;

// Horizontal rules across a table without rulings between its rows (a rule under the header,
// above and below the table) become the borders of the cells beside them.
void rule_rows(structure::Table& grid, const std::vector<structure::Ruling>& rulings) {
    const double width = grid.box.width();
    for (const structure::Ruling& r : rulings) {
        if (!r.horizontal() || r.x1 - r.x0 < kRowRuleShare * width) continue;
        double overlap = std::min(r.x1, grid.box.x1) - std::max(r.x0, grid.box.x0);
        if (overlap < kRowRuleShare * width) continue;
        int nearest = -1;
        double distance = kRowRuleDistance;
        for (size_t k = 0; k < grid.row_y.size(); k++)
            if (std::fabs(grid.row_y[k] - r.y0) < distance)
                distance = std::fabs(grid.row_y[k] - r.y0), nearest = static_cast<int>(k);
        if (nearest < 0) continue;
        structure::Border border{true, r.width, r.rgb};
        for (structure::TableCell& cell : grid.cells) {
            if (cell.row + 1 == nearest) cell.bottom = border;
            if (cell.row == nearest) cell.top = border;
        }
    }
}

// The page's straight strokes and thin filled rectangles as rulings, its other filled
// rectangles as candidate cell shadings.
struct TableVectors {
    std::vector<structure::Ruling> rulings;
    std::vector<structure::Fill> fills;
};

TableVectors table_vectors(const PageModel& page) {
    TableVectors out;
    for (const PageStroke& s : page.strokes)
        structure::add_stroke(out.rulings, s.x0, s.y0, s.x1, s.y1, s.width, s.color);
    for (size_t i = 0; i < page.fills.size(); i++) {
        const PageFill& f = page.fills[i];
        if (!f.rectangle) continue;
        if (!structure::add_filled_rect(out.rulings, f.box, f.color))
            out.fills.push_back({f.box, f.color, static_cast<int>(i)});
    }
    return out;
}

// A frame of a few boxes around this much of the page's height is layout, not a table.
constexpr double kFrameShare = 0.4;
constexpr size_t kMostFrameBoxes = 3;
// Rows without rulings sit tight between their lines, so a band behind a row needs to cover less
// of it than in a ruled table to be the row's shading.
constexpr double kUnruledShadingCover = 0.6;

std::vector<PageTable> ruled_and_unruled_tables(const PageModel& page, const TableVectors& v) {
    std::vector<PageTable> out;
    const std::vector<structure::Word> words = page_words(page);
    std::vector<Rect> word_boxes;
    for (const auto& w : words) word_boxes.push_back(w.box);
    std::vector<Rect> taken;
    for (structure::Table& t : structure::find_ruled_tables(v.rulings, v.fills)) {
        if (!structure::holds_text(t, word_boxes)) continue;
        if (t.cells.size() <= kMostFrameBoxes && t.box.height() > kFrameShare * page.height)
            continue;
        taken.push_back(t.box);
        out.push_back(PageTable{std::move(t), true, {}, {}});
    }
    for (const structure::TextTable& t : structure::find_text_tables(words, taken)) {
        structure::Table grid = grid_of(t);
        structure::shade_cells(grid, v.fills, kUnruledShadingCover);
        rule_rows(grid, v.rulings);
        out.push_back(PageTable{std::move(grid), false, {}, {}});
    }
    return out;
}

// A cell holding more lines than this is a column of text: the table is a frame around part of
// the page.
constexpr size_t kMostCellLines = 12;

// Gives each cell the parts of the page's lines in it; rows ruled only every few lines get a
// row per line.
void fill_cells(const PageModel& page, PageTable& table) {
    table.cell_lines = lines_in_cells(page, table.grid);
    std::vector<std::vector<Rect>> boxes(table.cell_lines.size());
    for (size_t c = 0; c < boxes.size(); c++)
        for (const Line& l : table.cell_lines[c]) boxes[c].push_back(l.box);
    structure::Table split = structure::split_rows_by_lines(table.grid, boxes);
    if (split.rows() != table.grid.rows()) {
        table.grid = std::move(split);
        table.cell_lines = lines_in_cells(page, table.grid);
    }
    table.frame =
        std::any_of(table.cell_lines.begin(), table.cell_lines.end(),
                    [](const std::vector<Line>& lines) { return lines.size() > kMostCellLines; });
}

// A picture inside a cell (a logo beside the cell's text) goes into that cell; it may stand out
// of the cell by this much.
constexpr double kPictureOverCell = 2;
// A rule whose middle lies this close to a table is one of its rulings, no underline of the text
// in its cells.
constexpr double kRulingNearTable = 3;

// Marks what the table takes from the page: the lines in it, the pictures in its cells, its
// rulings.
void take_contents(const PageModel& page, PageTable& table, PageTables& out) {
    const structure::Table& g = table.grid;
    for (size_t i = 0; i < page.lines.size(); i++)
        if (page.lines[i].horizontal &&
            g.box.on_or_inside(page.lines[i].box.cx(), page.lines[i].box.cy()))
            out.line_used[i] = true;
    table.cell_images.assign(g.cells.size(), {});
    for (size_t i = 0; i < page.images.size(); i++) {
        const Rect& b = page.images[i].box;
        const int cell = g.cell_index_at(b.cx(), b.cy());
        if (cell < 0 || out.image_used[i]) continue;
        const Rect& c = g.cells[static_cast<size_t>(cell)].box;
        const double m = kPictureOverCell;
        if (b.x0 < c.x0 - m || b.x1 > c.x1 + m || b.y0 < c.y0 - m || b.y1 > c.y1 + m) continue;
        table.cell_images[static_cast<size_t>(cell)].push_back(static_cast<int>(i));
        out.image_used[i] = true;
    }
    const double m = kRulingNearTable;
    for (size_t r = 0; r < page.rules.size(); r++) {
        const Rect& rule = page.rules[r].box;
        if (rule.cx() >= g.box.x0 - m && rule.cx() <= g.box.x1 + m && rule.cy() >= g.box.y0 - m &&
            rule.cy() <= g.box.y1 + m)
            out.rule_used[r] = true;
    }
}

}  // namespace

PageTables find_page_tables(const PageModel& page) {
    PageTables out;
    out.line_used.assign(page.lines.size(), false);
    out.rule_used.assign(page.rules.size(), false);
    out.image_used.assign(page.images.size(), false);
    out.tables = ruled_and_unruled_tables(page, table_vectors(page));
    for (PageTable& table : out.tables) {
        fill_cells(page, table);
        if (!table.frame) take_contents(page, table, out);
    }
    std::erase_if(out.tables, [](const PageTable& t) { return t.frame; });
    std::sort(out.tables.begin(), out.tables.end(),
              [](const PageTable& a, const PageTable& b) { return a.grid.box.y0 < b.grid.box.y0; });
    return out;
}

}  // namespace tamsel::converter
