#include "converter/analyse/tables.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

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

void add_stroked_rect(std::vector<Ruling>& out, const Box& b, double width, std::uint32_t rgb) {
    add_stroke(out, b.x0, b.y0, b.x1, b.y0, width, rgb);
    add_stroke(out, b.x0, b.y1, b.x1, b.y1, width, rgb);
    add_stroke(out, b.x0, b.y0, b.x0, b.y1, width, rgb);
    add_stroke(out, b.x1, b.y0, b.x1, b.y1, width, rgb);
}

bool add_filled_rect(std::vector<Ruling>& out, const Box& b, std::uint32_t rgb, double thin) {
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
        if (cells[i].box.contains(x, y)) return static_cast<int>(i);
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

bool is_white(std::uint32_t rgb) {
    return ((rgb >> 16) & 0xff) > 0xf5 && ((rgb >> 8) & 0xff) > 0xf5 && (rgb & 0xff) > 0xf5;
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

std::optional<Table> build_table(const std::vector<const Line*>& hs,
                                 const std::vector<const Line*>& vs, const std::vector<Fill>& fills,
                                 const RuledTableOptions& opt) {
    std::vector<double> xv, yv;
    double ha = 1e300, hb = -1e300, va = 1e300, vb = -1e300;
    for (const Line* v : vs) va = std::min(va, v->a), vb = std::max(vb, v->b);
    for (const Line* h : hs) ha = std::min(ha, h->a), hb = std::max(hb, h->b);
    // Grid lines at the rulings; the sides of fills count only where no ruling runs, so that
    // they do not pull a ruled line off its place.
    auto levels = [&](const std::vector<const Line*>& lines) {
        std::vector<double> out;
        for (const Line* l : lines)
            if (!l->edge) out.push_back(l->pos);
        for (const Line* l : lines)
            if (l->edge && std::none_of(lines.begin(), lines.end(), [&](const Line* r) {
                    return !r->edge && std::abs(r->pos - l->pos) <= opt.snap;
                }))
                out.push_back(l->pos);
        return out;
    };
    xv = levels(vs);
    yv = levels(hs);
    std::vector<double> xs = cluster(xv, opt.snap), ys = cluster(yv, opt.snap);
    // Rulings that run past the outermost crossing ones close the grid there (a table with no
    // outer side lines, say).
    if (!hs.empty()) {
        if (xs.empty() || ha < xs.front() - opt.snap) xs.insert(xs.begin(), ha);
        if (hb > xs.back() + opt.snap) xs.push_back(hb);
    }
    if (!vs.empty()) {
        if (ys.empty() || va < ys.front() - opt.snap) ys.insert(ys.begin(), va);
        if (vb > ys.back() + opt.snap) ys.push_back(vb);
    }
    xs = fold_thin(xs, opt.min_cell_side);
    ys = fold_thin(ys, opt.min_cell_side);
    if (xs.size() < 2 || ys.size() < 2 || (xs.size() < 3 && ys.size() < 3)) return std::nullopt;
    if (xs.back() - xs.front() < opt.min_width || ys.back() - ys.front() < opt.min_height)
        return std::nullopt;

    const int rows = static_cast<int>(ys.size()) - 1, cols = static_cast<int>(xs.size()) - 1;
    const Line* unused = nullptr;
    auto ruled_v = [&](int r, int c) {  // the boundary left of elementary cell (r, c)
        return coverage(vs, xs[c], ys[r], ys[r + 1], opt.snap, &unused) >= kRuledCoverage;
    };
    auto ruled_h = [&](int r, int c) {  // the boundary above elementary cell (r, c)
        return coverage(hs, ys[r], xs[c], xs[c + 1], opt.snap, &unused) >= kRuledCoverage;
    };
    struct Span {
        int row, col, row_span, col_span;
    };
    // Cells as the largest rectangles the missing rulings leave, taken left to right and top
    // to bottom; a region of another shape becomes several cells.
    std::vector<Span> spans;
    std::vector<bool> taken(static_cast<size_t>(rows * cols));
    auto free_at = [&](int r, int c) { return !taken[static_cast<size_t>(r * cols + c)]; };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (!free_at(r, c)) continue;
            int w = 1, h = 1;
            while (c + w < cols && free_at(r, c + w) && !ruled_v(r, c + w)) ++w;
            for (;;) {
                const int next = r + h;
                bool grows = next < rows;
                for (int k = 0; grows && k < w; ++k)
                    grows = free_at(next, c + k) && !ruled_h(next, c + k) &&
                            (k == 0 || !ruled_v(next, c + k));
                // The row below must not run on past the rectangle's sides either.
                if (grows && c + w < cols) grows = ruled_v(next, c + w) || !free_at(next, c + w);
                if (grows && c > 0) grows = ruled_v(next, c) || !free_at(next, c - 1);
                if (!grows) break;
                ++h;
            }
            for (int dr = 0; dr < h; ++dr)
                for (int dc = 0; dc < w; ++dc)
                    taken[static_cast<size_t>((r + dr) * cols + c + dc)] = true;
            spans.push_back({r, c, h, w});
        }
    if (spans.size() < 2) return std::nullopt;

    // Grid lines that no cell edge uses (a stray stroke's end) are dropped.
    std::vector<bool> used_x(xs.size()), used_y(ys.size());
    for (const Span& s : spans) {
        used_x[s.col] = used_x[s.col + s.col_span] = true;
        used_y[s.row] = used_y[s.row + s.row_span] = true;
    }
    std::vector<int> map_x(xs.size()), map_y(ys.size());
    Table table;
    for (size_t i = 0; i < xs.size(); ++i) {
        map_x[i] = static_cast<int>(table.col_x.size());
        if (used_x[i]) table.col_x.push_back(xs[i]);
    }
    for (size_t i = 0; i < ys.size(); ++i) {
        map_y[i] = static_cast<int>(table.row_y.size());
        if (used_y[i]) table.row_y.push_back(ys[i]);
    }
    table.box = {table.col_x.front(), table.row_y.front(), table.col_x.back(), table.row_y.back()};
    for (const Span& s : spans) {
        TableCell cell;
        cell.row = map_y[s.row];
        cell.col = map_x[s.col];
        cell.row_span = map_y[s.row + s.row_span] - cell.row;
        cell.col_span = map_x[s.col + s.col_span] - cell.col;
        cell.box = {xs[s.col], ys[s.row], xs[s.col + s.col_span], ys[s.row + s.row_span]};
        const Box& b = cell.box;
        cell.top = border_along(hs, b.y0, b.x0, b.x1, opt.snap);
        cell.bottom = border_along(hs, b.y1, b.x0, b.x1, opt.snap);
        cell.left = border_along(vs, b.x0, b.y0, b.y1, opt.snap);
        cell.right = border_along(vs, b.x1, b.y0, b.y1, opt.snap);
        table.cells.push_back(cell);
    }
    shade_cells(table, fills, 0.8);
    return table;
}

// The sides of boxes that meet along one axis (side by side when `vertical`, else one above the
// other), as lines; `meets` tells per box whether it met another. A free side in line with a
// meeting it touches continues that line, so that a cell whose neighbour has no fill keeps its
// column.
std::vector<Line> meeting_sides(const std::vector<Box>& boxes, bool vertical, double snap,
                                std::vector<bool>* meets = nullptr) {
    constexpr double kTouch = 1.0;  // boxes this close meet
    auto lo = [&](const Box& b) { return vertical ? b.x0 : b.y0; };
    auto hi = [&](const Box& b) { return vertical ? b.x1 : b.y1; };
    auto along_lo = [&](const Box& b) { return vertical ? b.y0 : b.x0; };
    auto along_hi = [&](const Box& b) { return vertical ? b.y1 : b.x1; };
    std::vector<size_t> sorted(boxes.size());
    std::iota(sorted.begin(), sorted.end(), 0);
    std::sort(sorted.begin(), sorted.end(),
              [&](size_t l, size_t r) { return lo(boxes[l]) < lo(boxes[r]); });
    std::vector<std::pair<bool, bool>> taken(boxes.size());  // low side, high side
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Box& a = boxes[i];
        auto it = std::lower_bound(sorted.begin(), sorted.end(), hi(a) - kTouch,
                                   [&](size_t k, double v) { return lo(boxes[k]) < v; });
        for (; it != sorted.end() && lo(boxes[*it]) <= hi(a) + kTouch; ++it) {
            const Box& b = boxes[*it];
            const double overlap =
                std::min(along_hi(a), along_hi(b)) - std::max(along_lo(a), along_lo(b));
            const double shorter = std::min(along_hi(a) - along_lo(a), along_hi(b) - along_lo(b));
            if (overlap <= 0.5 * shorter) continue;
            taken[i].second = true;
            taken[*it].first = true;
        }
    }
    if (meets) {
        meets->assign(boxes.size(), false);
        for (size_t i = 0; i < boxes.size(); ++i) (*meets)[i] = taken[i].first || taken[i].second;
    }
    std::vector<Line> out;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        if (taken[i].first) out.push_back({lo(b), along_lo(b), along_hi(b), 0, 0});
        if (taken[i].second) out.push_back({hi(b), along_lo(b), along_hi(b), 0, 0});
    }
    for (bool grown = true; grown;) {
        grown = false;
        for (size_t i = 0; i < boxes.size(); ++i)
            for (int side = 0; side < 2; ++side) {
                bool& done = side == 0 ? taken[i].first : taken[i].second;
                if (done) continue;
                const Box& b = boxes[i];
                const double pos = side == 0 ? lo(b) : hi(b);
                done = std::any_of(out.begin(), out.end(), [&](const Line& l) {
                    return std::abs(l.pos - pos) <= snap && l.a <= along_hi(b) + kTouch &&
                           l.b >= along_lo(b) - kTouch;
                });
                if (done) out.push_back({pos, along_lo(b), along_hi(b), 0, 0}), grown = true;
            }
    }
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
    std::vector<Box> boxes;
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
    std::vector<Box> cells;
    for (size_t i = 0; i < boxes.size(); ++i)
        if (side_by_side[i]) cells.push_back(boxes[i]);
    return {meeting_sides(cells, false, snap), vs};
}

}  // namespace

void shade_cells(Table& table, const std::vector<Fill>& fills, double cover) {
    for (TableCell& cell : table.cells) {
        const Box& b = cell.box;
        // The last fill painted over most of the cell is its shading.
        for (const Fill& f : fills) {
            const double w = std::min(b.x1, f.box.x1) - std::max(b.x0, f.box.x0);
            const double h = std::min(b.y1, f.box.y1) - std::max(b.y0, f.box.y0);
            if (w > 0 && h > 0 && w * h >= cover * b.width() * b.height())
                cell.shading = is_white(f.rgb) ? std::nullopt : std::optional(f.rgb);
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

bool holds_text(const Table& table, const std::vector<Box>& text) {
    int with_text = 0;
    for (const TableCell& cell : table.cells)
        if (std::any_of(text.begin(), text.end(),
                        [&](const Box& b) { return cell.box.contains(b.cx(), b.cy()); }))
            ++with_text;
    return with_text >= 2 && with_text * 2 >= static_cast<int>(table.cells.size());
}

Table split_rows_by_lines(const Table& t, const std::vector<std::vector<Box>>& cell_lines) {
    const int rows = t.rows();
    std::vector<std::vector<double>> splits(static_cast<size_t>(std::max(rows, 0)));
    auto lines_of = [&](size_t cell) -> const std::vector<Box>& {
        static const std::vector<Box> none;
        return cell < cell_lines.size() ? cell_lines[cell] : none;
    };
    for (int r = 0; r < rows; ++r) {
        std::vector<size_t> cells;
        std::vector<Box> boxes;
        for (size_t i = 0; i < t.cells.size(); ++i) {
            const TableCell& c = t.cells[i];
            if (c.row != r || c.row_span != 1 || lines_of(i).empty()) continue;
            cells.push_back(i);
            boxes.insert(boxes.end(), lines_of(i).begin(), lines_of(i).end());
        }
        if (cells.size() < 2) continue;
        std::sort(boxes.begin(), boxes.end(),
                  [](const Box& a, const Box& b) { return a.cy() < b.cy(); });
        std::vector<double> heights;
        for (const Box& b : boxes) heights.push_back(b.height());
        std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
        const double tolerance = 0.5 * heights[heights.size() / 2];
        struct Band {
            double y0, y1, last_cy;
        };
        std::vector<Band> bands;
        for (const Box& b : boxes) {
            if (!bands.empty() && b.cy() - bands.back().last_cy <= tolerance) {
                bands.back().y0 = std::min(bands.back().y0, b.y0);
                bands.back().y1 = std::max(bands.back().y1, b.y1);
                bands.back().last_cy = b.cy();
            } else {
                bands.push_back({b.y0, b.y1, b.cy()});
            }
        }
        const size_t k = bands.size();
        if (k < 2) continue;
        // Most cells must hold one line in each band: rows of figures, not a wrapped cell.
        size_t matching = 0;
        for (size_t i : cells) matching += lines_of(i).size() == k;
        if (matching < 2 || matching * 2 < cells.size()) continue;
        for (size_t b = 1; b < k; ++b) {
            const double y = (bands[b - 1].y1 + bands[b].y0) / 2;
            if (y > t.row_y[r] && y < t.row_y[r + 1] && (splits[r].empty() || y > splits[r].back()))
                splits[r].push_back(y);
        }
        if (splits[r].size() + 1 != k) splits[r].clear();
    }
    if (std::all_of(splits.begin(), splits.end(), [](const auto& v) { return v.empty(); }))
        return t;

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
        const size_t count = lines_of(i).size();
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
        const Box& b = words[id].box;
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
            const Box& b = words[id].box;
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

std::optional<TextTable> judge_run(const std::vector<Word>& words,
                                   const std::vector<TextLine>& lines, size_t first, size_t last,
                                   const Intervals& columns) {
    const int rows = static_cast<int>(last - first), cols = static_cast<int>(columns.size());
    if (rows < 3 || cols < 2) return std::nullopt;
    TextTable t;
    t.cells.assign(rows, std::vector<std::vector<int>>(cols));
    for (int r = 0; r < rows; ++r)
        for (const Phrase& p : lines[first + r].phrases)
            for (int c = 0; c < cols; ++c)
                if (p.x0 >= columns[c].first - 0.01 && p.x1 <= columns[c].second + 0.01)
                    t.cells[r][c].insert(t.cells[r][c].end(), p.words.begin(), p.words.end());

    int filled = 0, prose_columns = 0, numeric_columns = 0;
    for (int c = 0; c < cols; ++c) {
        int cells = 0, word_count = 0, chars = 0, numeric = 0;
        for (int r = 0; r < rows; ++r) {
            if (t.cells[r][c].empty()) continue;
            ++cells;
            bool digits = false;
            for (int id : t.cells[r][c]) {
                ++word_count;
                chars += static_cast<int>(words[id].text.size());
                digits = digits || has_digit(words[id].text);
            }
            if (digits && t.cells[r][c].size() <= 3) ++numeric;
        }
        filled += cells;
        if (cells == 0) return std::nullopt;
        // Running text: many words to a line, as in a column of prose.
        if (word_count >= 5 * cells || chars >= 30 * cells) ++prose_columns;
        if (numeric * 2 >= cells) ++numeric_columns;
    }
    if (filled * 3 < rows * cols * 2) return std::nullopt;
    // A column of running text beside others is a page set in columns, or a figure beside
    // the text.
    if (prose_columns > 0) return std::nullopt;
    if (cols == 2) {
        // Two columns are the shape of a page set in columns, so they need more: one of them
        // figures, and more rows.
        if (numeric_columns == 0 || rows < 4) return std::nullopt;
    } else if (numeric_columns == 0 && cols < 4 && rows < 6) {
        // A few short words side by side without figures (an author block, say) may as well
        // stay text.
        return std::nullopt;
    }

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
                                        const std::vector<Box>& exclude) {
    std::vector<int> ids;
    for (size_t i = 0; i < words.size(); ++i) {
        const Box& b = words[i].box;
        const bool excluded = std::any_of(exclude.begin(), exclude.end(),
                                          [&](const Box& e) { return e.contains(b.cx(), b.cy()); });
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
