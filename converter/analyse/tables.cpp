#include "converter/analyse/tables.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

#include "converter/model/list_markers.h"

namespace tamsel::converter::structure {

bool add_stroke(std::vector<Ruling>& out, double ax, double ay, double bx, double by, double width,
                std::uint32_t rgb) {
    const double dx = std::abs(bx - ax), dy = std::abs(by - ay);
    // A stroke leaning by up to about 1 in 50 is still a ruling drawn by a program.
    if (dy <= std::max(0.5, dx / 50)) {
        const double y = (ay + by) / 2;
        out.push_back({std::min(ax, bx), y, std::max(ax, bx), y, width, rgb});
        return true;
    }
    if (dx <= std::max(0.5, dy / 50)) {
        const double x = (ax + bx) / 2;
        out.push_back({x, std::min(ay, by), x, std::max(ay, by), width, rgb});
        return true;
    }
    return false;
}

void add_stroked_rect(std::vector<Ruling>& out, const Rect& b, double width, std::uint32_t rgb) {
    add_stroke(out, b.x0, b.y0, b.x1, b.y0, width, rgb);
    add_stroke(out, b.x0, b.y1, b.x1, b.y1, width, rgb);
    add_stroke(out, b.x0, b.y0, b.x0, b.y1, width, rgb);
    add_stroke(out, b.x1, b.y0, b.x1, b.y1, width, rgb);
}

bool add_filled_rect(std::vector<Ruling>& out, const Rect& b, std::uint32_t rgb, double thin) {
    const double w = b.width(), h = b.height();
    if (h <= thin && w > h) {
        out.push_back({b.x0, b.cy(), b.x1, b.cy(), h, rgb});
        return true;
    }
    if (w <= thin && h > w) {
        out.push_back({b.cx(), b.y0, b.cx(), b.y1, w, rgb});
        return true;
    }
    return false;
}

const TableCell* Table::cell_at(int row, int col) const {
    for (const auto& c : cells)
        if (row >= c.row && row < c.row + c.row_span && col >= c.col && col < c.col + c.col_span)
            return &c;
    return nullptr;
}

int Table::cell_index_at(double x, double y) const {
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i].box.on_or_inside(x, y)) return static_cast<int>(i);
    return -1;
}

namespace {

// A ruling seen along its own axis: `pos` is y for a horizontal one and x for a vertical one,
// [a, b] its extent along the axis.
struct Line {
    double pos, a, b, width;
    std::uint32_t rgb;
    bool edge = false;  // the side of a cell's fill: it shapes the grid but draws no border
    double length() const { return b - a; }
};

// Each channel above this level looks white on paper.
constexpr std::uint32_t kWhiteLevel = 0xf5;

bool is_white(std::uint32_t rgb) {
    return ((rgb >> 16) & 0xff) > kWhiteLevel && ((rgb >> 8) & 0xff) > kWhiteLevel &&
           (rgb & 0xff) > kWhiteLevel;
}

// Pieces of one line take the colour of the piece that shows most: a coloured piece before a
// white one (the white borders of the cells beside a coloured rule are no border of their own),
// then the thickest, then the longest.
std::vector<Line> merge_lines(std::vector<Line> lines, double snap) {
    std::sort(lines.begin(), lines.end(),
              [](const Line& l, const Line& r) { return l.pos < r.pos; });
    std::vector<Line> merged;
    for (size_t start = 0; start < lines.size();) {
        size_t end = start + 1;
        while (end < lines.size() && lines[end].pos - lines[start].pos <= snap) ++end;
        std::vector<Line> group(lines.begin() + start, lines.begin() + end);
        std::sort(group.begin(), group.end(),
                  [](const Line& l, const Line& r) { return l.a < r.a; });
        Line cur = group.front();
        double weighted_pos = cur.pos * cur.length(), weight = cur.length();
        auto rank = [](const Line& l) {
            return std::tuple(!is_white(l.rgb), std::round(l.width * 10), l.length());
        };
        auto best = rank(cur);
        auto flush = [&] {
            if (weight > 0) cur.pos = weighted_pos / weight;
            merged.push_back(cur);
        };
        for (size_t i = 1; i < group.size(); ++i) {
            const Line& l = group[i];
            if (l.a <= cur.b + snap) {
                cur.b = std::max(cur.b, l.b);
                cur.width = std::max(cur.width, l.width);
                if (rank(l) > best) best = rank(l), cur.rgb = l.rgb;
                weighted_pos += l.pos * l.length();
                weight += l.length();
            } else {
                flush();
                cur = l;
                weighted_pos = l.pos * l.length();
                weight = l.length();
                best = rank(l);
            }
        }
        flush();
        start = end;
    }
    return merged;
}

struct UnionFind {
    std::vector<int> parent;
    explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    int find(int i) { return parent[i] == i ? i : parent[i] = find(parent[i]); }
    void join(int a, int b) { parent[find(a)] = find(b); }
};

// Distinct positions, those within `snap` of each other taken as one (their mean).
std::vector<double> cluster(std::vector<double> values, double snap) {
    std::sort(values.begin(), values.end());
    std::vector<double> out;
    for (size_t start = 0; start < values.size();) {
        size_t end = start + 1;
        while (end < values.size() && values[end] - values[end - 1] <= snap) ++end;
        out.push_back(std::accumulate(values.begin() + start, values.begin() + end, 0.0) /
                      static_cast<double>(end - start));
        start = end;
    }
    return out;
}

// How much of [a, b] the lines at `pos` cover (0..1), and the line covering most of it.
double coverage(const std::vector<const Line*>& lines, double pos, double a, double b, double snap,
                const Line** best) {
    std::vector<std::pair<double, double>> parts;
    double best_overlap = 0;
    *best = nullptr;
    for (const Line* l : lines) {
        if (std::abs(l->pos - pos) > snap) continue;
        const double lo = std::max(a, l->a), hi = std::min(b, l->b);
        if (hi <= lo) continue;
        parts.emplace_back(lo, hi);
        if (hi - lo > best_overlap) best_overlap = hi - lo, *best = l;
    }
    std::sort(parts.begin(), parts.end());
    double covered = 0, reach = a;
    for (auto [lo, hi] : parts) {
        lo = std::max(lo, reach);
        if (hi > lo) covered += hi - lo, reach = hi;
    }
    return b > a ? covered / (b - a) : 0;
}

// A boundary is ruled where lines cover most of it; dashed and broken rulings leave gaps.
constexpr double kRuledCoverage = 0.6;

Border border_along(const std::vector<const Line*>& all, double pos, double a, double b,
                    double snap) {
    std::vector<const Line*> lines;
    for (const Line* l : all)
        if (!l->edge) lines.push_back(l);
    const Line* best = nullptr;
    if (coverage(lines, pos, a, b, snap, &best) < kRuledCoverage || !best) return {};
    return {true, best->width, best->rgb};
}

// Drops grid levels that are closer than `min_side` to the previous one.
std::vector<double> fold_thin(const std::vector<double>& levels, double min_side) {
    std::vector<double> out;
    for (double v : levels)
        if (out.empty() || v - out.back() >= min_side) out.push_back(v);
    return out;
}

// Grid lines at the rulings; the sides of fills count only where no ruling runs, so that they
// do not pull a ruled line off its place.
std::vector<double> grid_levels(const std::vector<const Line*>& lines, double snap) {
    std::vector<double> out;
    for (const Line* l : lines)
        if (!l->edge) out.push_back(l->pos);
    for (const Line* l : lines)
        if (l->edge && std::none_of(lines.begin(), lines.end(), [&](const Line* r) {
                return !r->edge && std::abs(r->pos - l->pos) <= snap;
            }))
            out.push_back(l->pos);
    return cluster(out, snap);
}

// Rulings across the levels that run past the outermost ones close the grid there (a table with
// no outer side lines, say).
void close_grid(std::vector<double>& levels, const std::vector<const Line*>& across, double snap) {
    if (across.empty()) return;
    double a = 1e300, b = -1e300;
    for (const Line* l : across) a = std::min(a, l->a), b = std::max(b, l->b);
    if (levels.empty() || a < levels.front() - snap) levels.insert(levels.begin(), a);
    if (b > levels.back() + snap) levels.push_back(b);
}

// The elementary grid of a group of crossing rulings: a cell between every two neighbouring
// grid lines, and whether the boundary between two such cells is ruled.
struct Grid {
    std::vector<double> xs, ys;
    const std::vector<const Line*>& hs;
    const std::vector<const Line*>& vs;
    double snap;
    int rows() const { return static_cast<int>(ys.size()) - 1; }
    int cols() const { return static_cast<int>(xs.size()) - 1; }
    // The boundary left of elementary cell (r, c).
    bool ruled_left(int r, int c) const {
        const Line* unused = nullptr;
        return coverage(vs, xs[c], ys[r], ys[r + 1], snap, &unused) >= kRuledCoverage;
    }
    // The boundary above elementary cell (r, c).
    bool ruled_above(int r, int c) const {
        const Line* unused = nullptr;
        return coverage(hs, ys[r], xs[c], xs[c + 1], snap, &unused) >= kRuledCoverage;
    }
};

std::optional<Grid> elementary_grid(const std::vector<const Line*>& hs,
                                    const std::vector<const Line*>& vs,
                                    const RuledTableOptions& opt) {
    Grid grid{grid_levels(vs, opt.snap), grid_levels(hs, opt.snap), hs, vs, opt.snap};
    close_grid(grid.xs, hs, opt.snap);
    close_grid(grid.ys, vs, opt.snap);
    grid.xs = fold_thin(grid.xs, opt.min_cell_side);
    grid.ys = fold_thin(grid.ys, opt.min_cell_side);
    const std::vector<double>&xs = grid.xs, &ys = grid.ys;
    if (xs.size() < 2 || ys.size() < 2 || (xs.size() < 3 && ys.size() < 3)) return std::nullopt;
    if (xs.back() - xs.front() < opt.min_width || ys.back() - ys.front() < opt.min_height)
        return std::nullopt;
    return grid;
}

// A cell of the table in elementary cells of the grid.
struct CellSpan {
    int row, col, row_span, col_span;
};

// Which elementary cells a cell already covers.
class Coverage {
  public:
    Coverage(int rows, int cols) : cols_(cols), taken_(static_cast<size_t>(rows * cols)) {}
    bool free_at(int r, int c) const { return !taken_[static_cast<size_t>(r * cols_ + c)]; }
    void take(const CellSpan& s) {
        for (int dr = 0; dr < s.row_span; ++dr)
            for (int dc = 0; dc < s.col_span; ++dc)
                taken_[static_cast<size_t>((s.row + dr) * cols_ + s.col + dc)] = true;
    }

  private:
    int cols_;
    std::vector<bool> taken_;
};

// Whether the cell over columns [c, c + w) grows down into row `next`: free cells with no
// ruling above nor between them, and a row that does not run on past the cell's sides.
bool grows_into(const Grid& g, const Coverage& cover, int next, int c, int w) {
    if (next >= g.rows()) return false;
    for (int k = 0; k < w; ++k)
        if (!cover.free_at(next, c + k) || g.ruled_above(next, c + k) ||
            (k > 0 && g.ruled_left(next, c + k)))
            return false;
    if (c + w < g.cols() && !g.ruled_left(next, c + w) && cover.free_at(next, c + w)) return false;
    if (c > 0 && !g.ruled_left(next, c) && cover.free_at(next, c - 1)) return false;
    return true;
}

// Cells as the largest rectangles the missing rulings leave, taken left to right and top to
// bottom; a region of another shape becomes several cells.
std::vector<CellSpan> merged_cells(const Grid& g) {
    std::vector<CellSpan> spans;
    Coverage cover(g.rows(), g.cols());
    for (int r = 0; r < g.rows(); ++r)
        for (int c = 0; c < g.cols(); ++c) {
            if (!cover.free_at(r, c)) continue;
            CellSpan s{r, c, 1, 1};
            while (c + s.col_span < g.cols() && cover.free_at(r, c + s.col_span) &&
                   !g.ruled_left(r, c + s.col_span))
                ++s.col_span;
            while (grows_into(g, cover, r + s.row_span, c, s.col_span)) ++s.row_span;
            cover.take(s);
            spans.push_back(s);
        }
    return spans;
}

// The grid lines that some cell's edge uses (a stray stroke's end is dropped), and for each
// grid line the index it gets among them.
struct KeptLines {
    std::vector<double> kept;
    std::vector<int> index;
};

KeptLines kept_lines(const std::vector<double>& levels, const std::vector<bool>& used) {
    KeptLines out;
    for (size_t i = 0; i < levels.size(); ++i) {
        out.index.push_back(static_cast<int>(out.kept.size()));
        if (used[i]) out.kept.push_back(levels[i]);
    }
    return out;
}

TableCell cell_of(const CellSpan& s, const Grid& g, const KeptLines& cols, const KeptLines& rows) {
    TableCell cell;
    cell.row = rows.index[s.row];
    cell.col = cols.index[s.col];
    cell.row_span = rows.index[s.row + s.row_span] - cell.row;
    cell.col_span = cols.index[s.col + s.col_span] - cell.col;
    cell.box = {g.xs[s.col], g.ys[s.row], g.xs[s.col + s.col_span], g.ys[s.row + s.row_span]};
    const Rect& b = cell.box;
    cell.top = border_along(g.hs, b.y0, b.x0, b.x1, g.snap);
    cell.bottom = border_along(g.hs, b.y1, b.x0, b.x1, g.snap);
    cell.left = border_along(g.vs, b.x0, b.y0, b.y1, g.snap);
    cell.right = border_along(g.vs, b.x1, b.y0, b.y1, g.snap);
    return cell;
}

// A fill over most of a ruled cell is its shading; one over part of it shades a paragraph.
constexpr double kRuledCellShadingCover = 0.8;
// Rulings shorter than this share of a chart's axis are its ticks; a frame with this many ticks
// is a chart's.
constexpr double kTickShare = 0.1;
constexpr size_t kLeastTicks = 4;

// A chart's axes rather than a table: one long ruling each way crossing inside both, or the
// four sides of a chart's frame with ticks along them, and besides them only short rulings (the
// ticks).
bool are_axes(const std::vector<const Line*>& hs, const std::vector<const Line*>& vs, double snap) {
    const auto long_ones = [](const std::vector<const Line*>& lines, size_t& ticks) {
        double longest = 0;
        for (const Line* l : lines) longest = std::max(longest, l->length());
        std::vector<const Line*> out;
        for (const Line* l : lines)
            if (l->length() >= kTickShare * longest)
                out.push_back(l);
            else
                ticks++;
        return out;
    };
    size_t ticks = 0;
    const std::vector<const Line*> h = long_ones(hs, ticks), v = long_ones(vs, ticks);
    if (h.size() == 1 && v.size() == 1)
        return v[0]->pos > h[0]->a + snap && v[0]->pos < h[0]->b - snap &&
               h[0]->pos > v[0]->a + snap && h[0]->pos < v[0]->b - snap;
    return h.size() == 2 && v.size() == 2 && ticks >= kLeastTicks;
}

std::optional<Table> build_table(const std::vector<const Line*>& hs,
                                 const std::vector<const Line*>& vs, const std::vector<Fill>& fills,
                                 const RuledTableOptions& opt) {
    if (are_axes(hs, vs, opt.snap)) return std::nullopt;
    const std::optional<Grid> grid = elementary_grid(hs, vs, opt);
    if (!grid) return std::nullopt;
    const std::vector<CellSpan> spans = merged_cells(*grid);
    if (spans.size() < 2) return std::nullopt;
    std::vector<bool> used_x(grid->xs.size()), used_y(grid->ys.size());
    for (const CellSpan& s : spans) {
        used_x[s.col] = used_x[s.col + s.col_span] = true;
        used_y[s.row] = used_y[s.row + s.row_span] = true;
    }
    const KeptLines cols = kept_lines(grid->xs, used_x), rows = kept_lines(grid->ys, used_y);
    Table table;
    table.col_x = cols.kept;
    table.row_y = rows.kept;
    table.box = {table.col_x.front(), table.row_y.front(), table.col_x.back(), table.row_y.back()};
    for (const CellSpan& s : spans) table.cells.push_back(cell_of(s, *grid, cols, rows));
    shade_cells(table, fills, kRuledCellShadingCover);
    return table;
}

// Boxes seen along one axis: across it (x for sides that stand side by side when `vertical`)
// and along it.
struct Axis {
    bool vertical;
    double lo(const Rect& b) const { return vertical ? b.x0 : b.y0; }
    double hi(const Rect& b) const { return vertical ? b.x1 : b.y1; }
    double along_lo(const Rect& b) const { return vertical ? b.y0 : b.x0; }
    double along_hi(const Rect& b) const { return vertical ? b.y1 : b.x1; }
    Line side(const Rect& b, bool high) const {
        return {high ? hi(b) : lo(b), along_lo(b), along_hi(b), 0, 0};
    }
};

constexpr double kTouch = 1.0;  // points: boxes this close meet

// Which sides of each box (low, high) meet another box over more than half the shorter one.
std::vector<std::pair<bool, bool>> touching_sides(const std::vector<Rect>& boxes, Axis axis) {
    std::vector<size_t> sorted(boxes.size());
    std::iota(sorted.begin(), sorted.end(), 0);
    std::sort(sorted.begin(), sorted.end(),
              [&](size_t l, size_t r) { return axis.lo(boxes[l]) < axis.lo(boxes[r]); });
    std::vector<std::pair<bool, bool>> taken(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Rect& a = boxes[i];
        auto it = std::lower_bound(sorted.begin(), sorted.end(), axis.hi(a) - kTouch,
                                   [&](size_t k, double v) { return axis.lo(boxes[k]) < v; });
        for (; it != sorted.end() && axis.lo(boxes[*it]) <= axis.hi(a) + kTouch; ++it) {
            const Rect& b = boxes[*it];
            const double overlap = std::min(axis.along_hi(a), axis.along_hi(b)) -
                                   std::max(axis.along_lo(a), axis.along_lo(b));
            const double shorter =
                std::min(axis.along_hi(a) - axis.along_lo(a), axis.along_hi(b) - axis.along_lo(b));
            if (overlap <= 0.5 * shorter) continue;
            taken[i].second = true;
            taken[*it].first = true;
        }
    }
    return taken;
}

// Adds the free sides in line with a side in `out` they touch, until none is left, so that a
// cell whose neighbour has no fill keeps its column.
void extend_in_line(const std::vector<Rect>& boxes, Axis axis, double snap,
                    std::vector<std::pair<bool, bool>>& taken, std::vector<Line>& out) {
    auto in_line = [&](const Rect& b, double pos) {
        return std::any_of(out.begin(), out.end(), [&](const Line& l) {
            return std::abs(l.pos - pos) <= snap && l.a <= axis.along_hi(b) + kTouch &&
                   l.b >= axis.along_lo(b) - kTouch;
        });
    };
    for (bool grown = true; grown;) {
        grown = false;
        for (size_t i = 0; i < boxes.size(); ++i)
            for (bool high : {false, true}) {
                bool& done = high ? taken[i].second : taken[i].first;
                if (done) continue;
                done = in_line(boxes[i], high ? axis.hi(boxes[i]) : axis.lo(boxes[i]));
                if (done) out.push_back(axis.side(boxes[i], high)), grown = true;
            }
    }
}

// The sides of boxes that meet along one axis (side by side when `vertical`, else one above the
// other), as lines; `meets` tells per box whether it met another. A free side in line with a
// meeting it touches continues that line.
std::vector<Line> meeting_sides(const std::vector<Rect>& boxes, bool vertical, double snap,
                                std::vector<bool>* meets = nullptr) {
    const Axis axis{vertical};
    std::vector<std::pair<bool, bool>> taken = touching_sides(boxes, axis);
    if (meets) {
        meets->assign(boxes.size(), false);
        for (size_t i = 0; i < boxes.size(); ++i) (*meets)[i] = taken[i].first || taken[i].second;
    }
    std::vector<Line> out;
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (taken[i].first) out.push_back(axis.side(boxes[i], false));
        if (taken[i].second) out.push_back(axis.side(boxes[i], true));
    }
    extend_in_line(boxes, axis, snap, taken, out);
    return out;
}

// The grid a table shows in the fills of its cells, when its borders are white or missing:
// the sides of fills that meet side by side, and of those the sides where they meet the row
// above or below. A fill inside another one shades part of a cell (a paragraph's background),
// and bands that only stack up (the backgrounds of paragraphs) make no grid.
std::pair<std::vector<Line>, std::vector<Line>> fill_edges(const std::vector<Fill>& all,
                                                           double snap) {
    constexpr size_t kMostFills = 4000;  // beyond, a plot of many boxes, no table of fills
    if (all.size() > kMostFills) return {};
    std::vector<Rect> boxes;
    for (const Fill& f : all) {
        const bool inside = std::any_of(all.begin(), all.end(), [&](const Fill& o) {
            return &o != &f && o.box.x0 <= f.box.x0 + 0.1 && o.box.x1 >= f.box.x1 - 0.1 &&
                   o.box.y0 <= f.box.y0 + 0.1 && o.box.y1 >= f.box.y1 - 0.1 &&
                   o.box.width() * o.box.height() > f.box.width() * f.box.height() + 0.01;
        });
        if (!inside) boxes.push_back(f.box);
    }
    std::vector<bool> side_by_side;
    std::vector<Line> vs = meeting_sides(boxes, true, snap, &side_by_side);
    std::vector<Rect> cells;
    for (size_t i = 0; i < boxes.size(); ++i)
        if (side_by_side[i]) cells.push_back(boxes[i]);
    return {meeting_sides(cells, false, snap), vs};
}

}  // namespace

void shade_cells(Table& table, const std::vector<Fill>& fills, double cover) {
    for (TableCell& cell : table.cells) {
        const Rect& b = cell.box;
        // The last fill painted over most of the cell is its shading.
        for (const Fill& f : fills) {
            const double w = std::min(b.x1, f.box.x1) - std::max(b.x0, f.box.x0);
            const double h = std::min(b.y1, f.box.y1) - std::max(b.y0, f.box.y0);
            if (w > 0 && h > 0 && w * h >= cover * b.width() * b.height()) {
                cell.shading = is_white(f.rgb) ? std::nullopt : std::optional(f.rgb);
                cell.shading_fill = is_white(f.rgb) ? -1 : f.id;
            }
        }
    }
}

std::vector<Table> find_ruled_tables(const std::vector<Ruling>& rulings,
                                     const std::vector<Fill>& fills, const RuledTableOptions& opt) {
    std::vector<Line> h_in, v_in;
    for (const Ruling& r : rulings) {
        if (r.horizontal())
            h_in.push_back({r.y0, r.x0, r.x1, r.width, r.rgb});
        else
            v_in.push_back({r.x0, r.y0, r.y1, r.width, r.rgb});
    }
    std::vector<Line> hs = merge_lines(std::move(h_in), opt.snap);
    std::vector<Line> vs = merge_lines(std::move(v_in), opt.snap);
    auto [h_edges, v_edges] = fill_edges(fills, opt.snap);
    for (Line& l : merge_lines(std::move(h_edges), opt.snap)) l.edge = true, hs.push_back(l);
    for (Line& l : merge_lines(std::move(v_edges), opt.snap)) l.edge = true, vs.push_back(l);
    UnionFind uf(hs.size() + vs.size());
    for (size_t i = 0; i < hs.size(); ++i)
        for (size_t j = 0; j < vs.size(); ++j)
            if (vs[j].pos >= hs[i].a - opt.snap && vs[j].pos <= hs[i].b + opt.snap &&
                hs[i].pos >= vs[j].a - opt.snap && hs[i].pos <= vs[j].b + opt.snap)
                uf.join(static_cast<int>(i), static_cast<int>(hs.size() + j));

    std::vector<Table> tables;
    std::vector<bool> done(hs.size() + vs.size());
    for (size_t i = 0; i < hs.size() + vs.size(); ++i) {
        const int root = uf.find(static_cast<int>(i));
        if (done[root]) continue;
        done[root] = true;
        std::vector<const Line*> group_h, group_v;
        for (size_t k = 0; k < hs.size() + vs.size(); ++k) {
            if (uf.find(static_cast<int>(k)) != root) continue;
            if (k < hs.size())
                group_h.push_back(&hs[k]);
            else
                group_v.push_back(&vs[k - hs.size()]);
        }
        if (group_h.empty() || group_v.empty()) continue;
        if (auto table = build_table(group_h, group_v, fills, opt)) tables.push_back(*table);
    }
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) {
        return a.box.y0 < b.box.y0 || (a.box.y0 == b.box.y0 && a.box.x0 < b.box.x0);
    });
    return tables;
}

bool holds_text(const Table& table, const std::vector<Rect>& text) {
    int with_text = 0;
    for (const TableCell& cell : table.cells)
        if (std::any_of(text.begin(), text.end(),
                        [&](const Rect& b) { return cell.box.on_or_inside(b.cx(), b.cy()); }))
            ++with_text;
    return with_text >= 2 && with_text * 2 >= static_cast<int>(table.cells.size());
}

namespace {

// Lines of text that share a height across the cells of a row.
struct Band {
    double y0, y1, last_cy;
};

// The row's lines grouped into bands, top to bottom: a line whose middle lies within half a
// usual line's height of the band's last one joins it.
std::vector<Band> line_bands(std::vector<Rect> boxes) {
    std::sort(boxes.begin(), boxes.end(),
              [](const Rect& a, const Rect& b) { return a.cy() < b.cy(); });
    std::vector<double> heights;
    for (const Rect& b : boxes) heights.push_back(b.height());
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const double tolerance = 0.5 * heights[heights.size() / 2];
    std::vector<Band> bands;
    for (const Rect& b : boxes) {
        if (!bands.empty() && b.cy() - bands.back().last_cy <= tolerance) {
            bands.back().y0 = std::min(bands.back().y0, b.y0);
            bands.back().y1 = std::max(bands.back().y1, b.y1);
            bands.back().last_cy = b.cy();
        } else {
            bands.push_back({b.y0, b.y1, b.cy()});
        }
    }
    return bands;
}

class CellLines {
  public:
    explicit CellLines(const std::vector<std::vector<Rect>>& lines) : lines_(lines) {}
    const std::vector<Rect>& of(size_t cell) const {
        static const std::vector<Rect> none;
        return cell < lines_.size() ? lines_[cell] : none;
    }

  private:
    const std::vector<std::vector<Rect>>& lines_;
};

// Where row `r` splits into one row per line, top to bottom; empty when it stays whole. Most of
// its cells must hold one line in each band: rows of figures, not a wrapped cell.
std::vector<double> row_splits(const Table& t, int r, const CellLines& lines) {
    std::vector<size_t> cells;
    std::vector<Rect> boxes;
    for (size_t i = 0; i < t.cells.size(); ++i) {
        const TableCell& c = t.cells[i];
        if (c.row != r || c.row_span != 1 || lines.of(i).empty()) continue;
        cells.push_back(i);
        boxes.insert(boxes.end(), lines.of(i).begin(), lines.of(i).end());
    }
    if (cells.size() < 2) return {};
    const std::vector<Band> bands = line_bands(std::move(boxes));
    const size_t k = bands.size();
    if (k < 2) return {};
    size_t matching = 0;
    for (size_t i : cells) matching += lines.of(i).size() == k;
    if (matching < 2 || matching * 2 < cells.size()) return {};
    std::vector<double> splits;
    for (size_t b = 1; b < k; ++b) {
        const double y = (bands[b - 1].y1 + bands[b].y0) / 2;
        if (y > t.row_y[r] && y < t.row_y[r + 1] && (splits.empty() || y > splits.back()))
            splits.push_back(y);
    }
    if (splits.size() + 1 != k) return {};
    return splits;
}

// The table with its rows split at `splits` (per row). A cell with a line in each new row is
// cut into one cell per line; any other cell spans the rows its row became.
Table with_rows_split(const Table& t, const std::vector<std::vector<double>>& splits,
                      const CellLines& lines) {
    const int rows = t.rows();
    Table out;
    out.box = t.box;
    out.col_x = t.col_x;
    std::vector<int> index(t.row_y.size());
    for (int r = 0; r <= rows; ++r) {
        index[r] = static_cast<int>(out.row_y.size());
        out.row_y.push_back(t.row_y[r]);
        if (r < rows) out.row_y.insert(out.row_y.end(), splits[r].begin(), splits[r].end());
    }
    for (size_t i = 0; i < t.cells.size(); ++i) {
        const TableCell& c = t.cells[i];
        const size_t k = c.row_span == 1 ? splits[c.row].size() + 1 : 1;
        const size_t count = lines.of(i).size();
        if (k > 1 && (count == k || count == 0)) {
            for (size_t part = 0; part < k; ++part) {
                TableCell piece = c;
                piece.row = index[c.row] + static_cast<int>(part);
                piece.box.y0 = out.row_y[piece.row];
                piece.box.y1 = out.row_y[piece.row + 1];
                if (part > 0) piece.top = {};
                if (part + 1 < k) piece.bottom = {};
                out.cells.push_back(piece);
            }
            continue;
        }
        TableCell moved = c;
        moved.row = index[c.row];
        moved.row_span = index[c.row + c.row_span] - moved.row;
        out.cells.push_back(moved);
    }
    std::sort(out.cells.begin(), out.cells.end(), [](const TableCell& a, const TableCell& b) {
        return a.row < b.row || (a.row == b.row && a.col < b.col);
    });
    return out;
}

}  // namespace

Table split_rows_by_lines(const Table& t, const std::vector<std::vector<Rect>>& cell_lines) {
    const CellLines lines(cell_lines);
    std::vector<std::vector<double>> splits(static_cast<size_t>(std::max(t.rows(), 0)));
    for (int r = 0; r < t.rows(); ++r) splits[r] = row_splits(t, r, lines);
    if (std::all_of(splits.begin(), splits.end(), [](const auto& v) { return v.empty(); }))
        return t;
    return with_rows_split(t, splits, lines);
}

std::vector<double> fit_row_heights(const std::vector<double>& row_y,
                                    const std::vector<CellNeed>& needs) {
    const int rows = static_cast<int>(row_y.size()) - 1;
    std::vector<double> heights;
    if (rows <= 0) return heights;
    std::vector<double> bottom(static_cast<size_t>(rows), 0);  // where each row ends
    double pos = row_y.front();
    for (int r = 0; r < rows; ++r) {
        double end = std::max(pos, row_y[static_cast<size_t>(r) + 1]);
        for (const CellNeed& n : needs) {
            if (n.last != r || n.first < 0 || n.first > r) continue;
            const double start =
                n.first == 0 ? row_y.front() : bottom[static_cast<size_t>(n.first) - 1];
            end = std::max(end, start + n.height);
        }
        bottom[static_cast<size_t>(r)] = end;
        heights.push_back(end - pos);
        pos = end;
    }
    return heights;
}

// ---- Tables without rulings ----

namespace {

struct Phrase {
    double x0 = 0, x1 = 0;
    std::vector<int> words;
};

struct TextLine {
    double y0 = 0, y1 = 0, height = 0;
    std::vector<Phrase> phrases;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

std::vector<TextLine> text_lines(const std::vector<Word>& words, const std::vector<int>& ids) {
    std::vector<int> order = ids;
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return words[a].box.cy() < words[b].box.cy(); });
    std::vector<std::vector<int>> groups;
    double line_cy = 0, line_h = 0;
    for (int id : order) {
        const Rect& b = words[id].box;
        if (!groups.empty() && std::abs(b.cy() - line_cy) <= 0.5 * std::min(line_h, b.height())) {
            groups.back().push_back(id);
            continue;
        }
        groups.push_back({id});
        line_cy = b.cy();
        line_h = b.height();
    }
    std::vector<TextLine> lines;
    for (auto& g : groups) {
        std::sort(g.begin(), g.end(),
                  [&](int a, int b) { return words[a].box.x0 < words[b].box.x0; });
        TextLine line;
        std::vector<double> heights;
        line.y0 = 1e300, line.y1 = -1e300;
        for (int id : g) {
            heights.push_back(words[id].box.height());
            line.y0 = std::min(line.y0, words[id].box.y0);
            line.y1 = std::max(line.y1, words[id].box.y1);
        }
        line.height = median(heights);
        // A gap of about an em or more between words separates two cells; spaces, even those
        // of justified text, stay well under it.
        const double gap = 0.8 * line.height;
        for (int id : g) {
            const Rect& b = words[id].box;
            if (line.phrases.empty() || b.x0 - line.phrases.back().x1 > gap)
                line.phrases.push_back({b.x0, b.x1, {}});
            Phrase& p = line.phrases.back();
            p.x1 = std::max(p.x1, b.x1);
            p.words.push_back(id);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

using Intervals = std::vector<std::pair<double, double>>;

// The union of the intervals, as disjoint intervals left to right; intervals less than `gap`
// apart join.
Intervals merge_intervals(Intervals v, double gap) {
    std::sort(v.begin(), v.end());
    Intervals out;
    for (auto& iv : v) {
        if (!out.empty() && iv.first - out.back().second < gap)
            out.back().second = std::max(out.back().second, iv.second);
        else
            out.push_back(iv);
    }
    return out;
}

// Whether `after` keeps every interval of `before` apart (no gutter was closed).
bool keeps_apart(const Intervals& before, const Intervals& after) {
    for (const auto& a : after) {
        int inside = 0;
        for (const auto& b : before)
            if (b.first >= a.first && b.second <= a.second) ++inside;
        if (inside > 1) return false;
    }
    return true;
}

bool has_digit(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The words of lines [first, last) in the columns whose span holds their phrases.
std::vector<std::vector<std::vector<int>>> words_in_cells(const std::vector<TextLine>& lines,
                                                          size_t first, size_t last,
                                                          const Intervals& columns) {
    const size_t rows = last - first, cols = columns.size();
    std::vector<std::vector<std::vector<int>>> cells(rows, std::vector<std::vector<int>>(cols));
    for (size_t r = 0; r < rows; ++r)
        for (const Phrase& p : lines[first + r].phrases)
            for (size_t c = 0; c < cols; ++c)
                if (p.x0 >= columns[c].first - 0.01 && p.x1 <= columns[c].second + 0.01)
                    cells[r][c].insert(cells[r][c].end(), p.words.begin(), p.words.end());
    return cells;
}

// A cell of running text averages this many words, or characters, or more.
constexpr int kProseWordsPerCell = 5;
constexpr int kProseCharsPerCell = 30;
// A cell of figures: digits in at most this many words.
constexpr size_t kMostFigureWords = 3;

// What a column of a candidate table holds.
struct ColumnLook {
    int cells = 0;         // cells with words
    bool prose = false;    // running text: many words to a line, as in a column of prose
    bool figures = false;  // most of its cells are a few words with digits
    bool markers = false;  // every cell is one list marker ("1.", "b)", "iv.", a bullet)
};

// Whether the word reads as a list marker standing before an item's text.
bool is_list_marker(const std::string& word) {
    const auto m = parse_list_marker(word + " x");
    return m && m->length == word.size() + 1;
}

ColumnLook look_of_column(const std::vector<Word>& words, const TextTable& t, int c) {
    ColumnLook look;
    int word_count = 0, chars = 0, numeric = 0, markers = 0;
    for (const auto& row : t.cells) {
        const std::vector<int>& cell = row[c];
        if (cell.empty()) continue;
        ++look.cells;
        if (cell.size() == 1 && is_list_marker(words[cell[0]].text)) ++markers;
        bool digits = false;
        for (int id : cell) {
            ++word_count;
            chars += static_cast<int>(words[id].text.size());
            digits = digits || has_digit(words[id].text);
        }
        if (digits && cell.size() <= kMostFigureWords) ++numeric;
    }
    look.prose =
        word_count >= kProseWordsPerCell * look.cells || chars >= kProseCharsPerCell * look.cells;
    look.figures = numeric * 2 >= look.cells;
    look.markers = look.cells > 0 && markers == look.cells;
    return look;
}

// Strong evidence only: two thirds of the cells filled; two columns (the shape of a page set in
// columns) need a column of figures and this many rows; without figures, this many columns or
// rows.
constexpr int kFilledThirds = 2;
constexpr int kLeastTwoColumnRows = 4;
constexpr int kLeastColumnsWithoutFigures = 4;
constexpr int kLeastRowsWithoutFigures = 6;

// Whether columns of this look are a table and not text set side by side.
bool table_evidence(const std::vector<ColumnLook>& looks, int rows) {
    const int cols = static_cast<int>(looks.size());
    int filled = 0, numeric_columns = 0;
    for (const ColumnLook& look : looks) {
        // A column of running text beside others is a page set in columns, or a figure beside
        // the text.
        if (look.cells == 0 || look.prose) return false;
        filled += look.cells;
        numeric_columns += look.figures;
    }
    if (filled * 3 < rows * cols * kFilledThirds) return false;
    // Numbers or bullets before lines of text are a list set with a tab after its markers;
    // before figures, or before several columns (glosses, lists side by side), a table.
    if (cols == 2 && looks[0].markers && !looks[1].figures) return false;
    // Two columns are the shape of a page set in columns, so they need more: one of them
    // figures, and more rows.
    if (cols == 2) return numeric_columns > 0 && rows >= kLeastTwoColumnRows;
    // A few short words side by side without figures (an author block, say) may as well stay
    // text.
    return numeric_columns > 0 || cols >= kLeastColumnsWithoutFigures ||
           rows >= kLeastRowsWithoutFigures;
}

// Fewer rows are a few lines side by side, whatever their alignment.
constexpr int kLeastRows = 3;

std::optional<TextTable> judge_run(const std::vector<Word>& words,
                                   const std::vector<TextLine>& lines, size_t first, size_t last,
                                   const Intervals& columns) {
    const int rows = static_cast<int>(last - first), cols = static_cast<int>(columns.size());
    if (rows < kLeastRows || cols < 2) return std::nullopt;
    TextTable t;
    t.cells = words_in_cells(lines, first, last, columns);
    std::vector<ColumnLook> looks;
    for (int c = 0; c < cols; ++c) looks.push_back(look_of_column(words, t, c));
    if (!table_evidence(looks, rows)) return std::nullopt;

    t.col_x.push_back(columns.front().first);
    for (int c = 1; c < cols; ++c)
        t.col_x.push_back((columns[c - 1].second + columns[c].first) / 2);
    t.col_x.push_back(columns.back().second);
    t.row_y.push_back(lines[first].y0);
    for (size_t i = first + 1; i < last; ++i)
        t.row_y.push_back((lines[i - 1].y1 + lines[i].y0) / 2);
    t.row_y.push_back(lines[last - 1].y1);
    t.box = {t.col_x.front(), t.row_y.front(), t.col_x.back(), t.row_y.back()};
    return t;
}

}  // namespace

std::vector<TextTable> find_text_tables(const std::vector<Word>& words,
                                        const std::vector<Rect>& exclude) {
    std::vector<int> ids;
    for (size_t i = 0; i < words.size(); ++i) {
        const Rect& b = words[i].box;
        const bool excluded = std::any_of(exclude.begin(), exclude.end(), [&](const Rect& e) {
            return e.on_or_inside(b.cx(), b.cy());
        });
        if (!excluded && b.width() > 0 && b.height() > 0) ids.push_back(static_cast<int>(i));
    }
    const std::vector<TextLine> lines = text_lines(words, ids);
    std::vector<TextTable> tables;
    size_t start = 0;
    while (start < lines.size()) {
        if (lines[start].phrases.size() < 2) {
            ++start;
            continue;
        }
        Intervals columns;
        auto add = [&](Intervals cols, const TextLine& line) {
            for (const Phrase& p : line.phrases) cols.emplace_back(p.x0, p.x1);
            return merge_intervals(std::move(cols), 0.5 * line.height);
        };
        columns = add({}, lines[start]);
        size_t end = start + 1;
        while (end < lines.size()) {
            const TextLine& line = lines[end];
            const TextLine& prev = lines[end - 1];
            if (line.phrases.size() < 2 ||
                line.y0 - prev.y1 > 2.0 * std::max(line.height, prev.height))
                break;
            Intervals next = add(columns, line);
            if (!keeps_apart(columns, next)) break;
            columns = std::move(next);
            ++end;
        }
        if (auto t = judge_run(words, lines, start, end, columns)) {
            tables.push_back(std::move(*t));
            start = end;
        } else {
            ++start;
        }
    }
    return tables;
}

}  // namespace tamsel::converter::structure
