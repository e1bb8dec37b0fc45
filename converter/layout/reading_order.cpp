#include "converter/layout/reading_order.h"

#include <algorithm>
#include <cmath>

#include "converter/analyse/measure.h"

namespace tamsel::converter::layout {
namespace {

// Beyond any coordinate of a page.
constexpr double far = 1e9;
// A gap closer than this (points) to the region's edge is a margin, not a gutter.
constexpr double gutter_inset = 0.5;
// Each column between gutters is at least this share of the region's width: narrower ones are
// a table's columns.
constexpr double min_column_share = 0.18;
// Boxes of consecutive lines overlap by up to this share of their height, and at most this
// many points: only more joins them into one slab.
constexpr double touching_share = 0.2;
constexpr double touching_max = 3.0;
// An item reaching this far (points) into a gutter crosses it.
constexpr double gutter_reach = 0.5;
// An item starting further than this (points) from its column's start is no line of it.
constexpr double column_start_tolerance = 3;
// A gutter narrower than the body size beside columns whose widths differ by more than this
// share is no gutter (questions and their answer boxes).
constexpr double unlike_columns_share = 0.6;
// In ems of the line: lines closer than this are one row, and lines closer than that run on
// as a paragraph does.
constexpr double same_row = 0.5;
constexpr double running_pitch = 1.7;
// A column of running text has at least this many lines, this many of them close under the
// line before, and as many close steps as wide ones.
constexpr size_t min_column_lines = 3;
constexpr size_t min_close_steps = 2;
// Some column of a band of columns holds at least this many lines (a table counts as many).
constexpr size_t min_longest_column = 6;
// A column this many times as wide as another whose lines are narrower than this share of it,
// by their median, holds the pieces of rows set apart (a tally's cells), not running text, when
// the lines of the other fill this share of it (names, labels: a glyph chart's are as short).
constexpr double wide_column_ratio = 2;
constexpr double min_column_fill = 0.1;
constexpr double min_label_fill = 0.2;
// The last column may hold only the few lines (two at least) that ran over from the one before
// it, when they start within this many of its lines' sizes of its top, are of its size within
// this share, and they and its lines fill this share of its width, their last line aside.
constexpr double run_over_top = 2.5;
constexpr double run_over_size_share = 0.15;
constexpr double run_over_fill = 0.8;
// Nor does any of them share a row, within this share of its size, with a line of that size in
// the column before: those are the pieces of rows (a listing's comments, a form's answers).
constexpr double run_over_row = 0.25;
constexpr size_t min_run_over_lines = 2;
// A line of a column may run on past the column's end, across the gutter and up to this many
// ems beyond it (an overfull line): it still belongs to the column, and keeps the band's gutter.
constexpr double overfull_reach = 1.0;

// The free stretches of [x0, x1] that no interval of `used` covers.
std::vector<Interval> free_of(std::vector<Interval> used, double x0, double x1) {
    std::sort(used.begin(), used.end(), [](auto& p, auto& q) { return p.a < q.a; });
    std::vector<Interval> free;
    double at = x0;
    for (const Interval& u : used) {
        if (u.a > at) free.push_back({at, u.a});
        at = std::max(at, u.b);
    }
    if (at < x1) free.push_back({at, x1});
    return free;
}

// The free stretches of [x0, x1] that no item of `items` covers.
std::vector<Interval> free_intervals(const std::vector<const Item*>& items, double x0, double x1) {
    std::vector<Interval> used;
    for (const Item* it : items) used.push_back({it->box.x0, it->box.x1});
    return free_of(std::move(used), x0, x1);
}

// The same with the overfull lines of `band`, a band of columns, taken as ending at the gutter
// they run into: lines that start where their column starts.
std::vector<Interval> free_intervals(const std::vector<const Item*>& items, const Band& band,
                                     double x0, double x1) {
    const std::vector<Interval>& gs = band.gutters;
    std::vector<double> column_x0(gs.size() + 1, far);
    for (const Item* it : band.items) {
        size_t c = column_at(gs, it->box.cx());
        column_x0[c] = std::min(column_x0[c], it->box.x0);
    }
    std::vector<Interval> used;
    for (const Item* it : items) {
        Interval extent{it->box.x0, it->box.x1};
        const size_t c = column_at(gs, it->box.cx());
        if (it->line && c < gs.size() && extent.b > gs[c].a &&
            extent.b <= gs[c].b + overfull_reach * line_size(*it->line) &&
            std::fabs(extent.a - column_x0[c]) <= column_start_tolerance)
            extent.b = gs[c].a;
        used.push_back(extent);
    }
    return free_of(std::move(used), x0, x1);
}

std::vector<Interval> intersect(const std::vector<Interval>& p, const std::vector<Interval>& q) {
    std::vector<Interval> out;
    for (const Interval& a : p)
        for (const Interval& b : q) {
            double lo = std::max(a.a, b.a), hi = std::min(a.b, b.b);
            if (hi > lo) out.push_back({lo, hi});
        }
    return out;
}

// Gutters among `free`: gaps wide enough with content on both sides, each column they leave
// wide enough to be a column of text rather than a table column.
std::vector<Interval> gutters(const std::vector<Interval>& free,
                              const std::vector<const Item*>& items, double x0, double x1) {
    std::vector<Interval> cand;
    for (const Interval& f : free)
        if (f.width() >= min_gutter && f.a > x0 + gutter_inset && f.b < x1 - gutter_inset)
            cand.push_back(f);
    if (cand.empty()) return cand;
    double content_x0 = far, content_x1 = -far;
    for (const Item* it : items)
        content_x0 = std::min(content_x0, it->box.x0),
        content_x1 = std::max(content_x1, it->box.x1);
    std::sort(cand.begin(), cand.end(), [](auto& p, auto& q) { return p.a < q.a; });
    double min_width = min_column_share * (x1 - x0);
    for (;;) {
        // Columns between the gutters; drop the narrower gutter beside the narrowest column.
        std::vector<double> edges{content_x0};
        for (const Interval& g : cand) edges.push_back(g.a), edges.push_back(g.b);
        edges.push_back(content_x1);
        size_t narrowest = 0;
        double width = far;
        for (size_t i = 0; i + 1 < edges.size(); i += 2)
            if (edges[i + 1] - edges[i] < width) width = edges[i + 1] - edges[i], narrowest = i / 2;
        if (width >= min_width || cand.empty()) break;
        size_t left = narrowest > 0 ? narrowest - 1 : 0;
        size_t right = std::min(narrowest, cand.size() - 1);
        size_t drop = (narrowest == 0) ? 0
                      : (narrowest >= cand.size())
                          ? cand.size() - 1
                          : (cand[left].width() < cand[right].width() ? left : right);
        cand.erase(cand.begin() + static_cast<long>(drop));
        if (cand.empty()) break;
    }
    return cand;
}

using Slab = std::vector<const Item*>;

bool holds_running_text(const Band& band);

// The page cut into horizontal slabs: items joined by vertical overlap, top to bottom.
std::vector<Slab> slabs_of(std::vector<const Item*> items) {
    std::sort(items.begin(), items.end(),
              [](const Item* a, const Item* b) { return a->box.y0 < b->box.y0; });
    std::vector<Slab> slabs;
    double slab_bottom = -far;
    for (const Item* it : items) {
        // Boxes of consecutive lines touch a little: only a real overlap joins them.
        double shrink = std::min(it->box.height() * touching_share, touching_max);
        if (slabs.empty() || it->box.y0 + shrink >= slab_bottom) {
            slabs.emplace_back();
            slab_bottom = it->box.y1 - shrink;
        }
        slabs.back().push_back(it);
        slab_bottom = std::max(slab_bottom, it->box.y1 - shrink);
    }
    return slabs;
}

// Bands of consecutive slabs, and the slabs each band took.
struct SlabBands {
    std::vector<Band> bands;
    std::vector<size_t> slab_count;  // per band
};

// Consecutive slabs joined into bands while they share column gutters, or while neither the
// band nor the slab has any.
SlabBands join_slabs(const std::vector<Slab>& slabs, double x0, double x1) {
    SlabBands out;
    std::vector<Interval> band_free;
    for (const Slab& slab : slabs) {
        std::vector<Interval> slab_free = free_intervals(slab, x0, x1);
        if (!out.bands.empty()) {
            Band& band = out.bands.back();
            std::vector<const Item*> joined = band.items;
            joined.insert(joined.end(), slab.begin(), slab.end());
            std::vector<Interval> joined_free = intersect(band_free, slab_free);
            std::vector<Interval> joined_gutters = gutters(joined_free, joined, x0, x1);
            // Columns of running text keep their gutter past an overfull line.
            if (joined_gutters.empty() && !band.gutters.empty() && holds_running_text(band)) {
                joined_free = intersect(band_free, free_intervals(slab, band, x0, x1));
                joined_gutters = gutters(joined_free, joined, x0, x1);
            }
            bool slab_has_gutters = !gutters(slab_free, slab, x0, x1).empty();
            if (!joined_gutters.empty() || (band.gutters.empty() && !slab_has_gutters)) {
                band.items = std::move(joined);
                band.gutters = std::move(joined_gutters);
                band_free = std::move(joined_free);
                out.slab_count.back()++;
                continue;
            }
        }
        out.bands.push_back(Band{slab, gutters(slab_free, slab, x0, x1)});
        out.slab_count.push_back(1);
        band_free = std::move(slab_free);
    }
    return out;
}

// Whether `slab` cannot join `band` of columns: it crosses a gutter, or does not start where a
// column starts (a centred title line above the columns does not).
bool crosses(const Slab& slab, const Band& band) {
    const std::vector<Interval>& gs = band.gutters;
    std::vector<double> column_x0(gs.size() + 1, far);
    for (const Item* it : band.items) {
        size_t c = column_at(gs, it->box.cx());
        column_x0[c] = std::min(column_x0[c], it->box.x0);
    }
    for (const Item* it : slab) {
        for (const Interval& g : gs)
            if (it->box.x1 > g.a + gutter_reach && it->box.x0 < g.b - gutter_reach) return true;
        size_t c = column_at(gs, it->box.cx());
        if (std::fabs(it->box.x0 - column_x0[c]) > column_start_tolerance) return true;
    }
    return false;
}

// A lone line at the top or bottom of a column joined the full-width band beside it: the slabs
// that fit the band of columns next to theirs go back to it. Returns the band of each slab.
std::vector<size_t> give_back_lone_slabs(const std::vector<Slab>& slabs, const SlabBands& joined) {
    const std::vector<Band>& bands = joined.bands;
    std::vector<size_t> band_start;
    for (size_t first = 0; size_t n : joined.slab_count) band_start.push_back(first), first += n;
    std::vector<size_t> owner(slabs.size());
    for (size_t b = 0; b < bands.size(); b++)
        for (size_t k = 0; k < joined.slab_count[b]; k++) owner[band_start[b] + k] = b;
    // A slab of the single-column band `from` next to band `b` moves to it when it fits.
    auto moves = [&](size_t k, size_t from, size_t b) {
        return owner[k] == from && bands[from].gutters.empty() && !crosses(slabs[k], bands[b]);
    };
    for (size_t b = 0; b < bands.size(); b++) {
        if (bands[b].gutters.empty()) continue;
        for (size_t k = band_start[b]; k-- > 0 && moves(k, b - 1, b);) owner[k] = b;
        for (size_t k = band_start[b] + joined.slab_count[b];
             k < slabs.size() && moves(k, b + 1, b); k++)
            owner[k] = b;
    }
    return owner;
}

// The lines of each column of the band, by their baselines.
std::vector<std::vector<const Item*>> column_lines(const Band& band) {
    std::vector<std::vector<const Item*>> columns(band.gutters.size() + 1);
    for (const Item* it : band.items)
        if (it->line) columns[column_at(band.gutters, it->box.cx())].push_back(it);
    for (auto& column : columns)
        std::sort(column.begin(), column.end(),
                  [](auto* p, auto* q) { return p->line->baseline < q->line->baseline; });
    return columns;
}

// Columns of a page are alike; a gap narrower than an em beside a much narrower column is the
// one between questions and their answer boxes.
std::vector<Interval> like_gutters(const Band& band) {
    std::vector<double> sizes;
    double content_x0 = far, content_x1 = -far;
    for (const Item* it : band.items) {
        if (it->line) sizes.push_back(line_size(*it->line));
        content_x0 = std::min(content_x0, it->box.x0),
        content_x1 = std::max(content_x1, it->box.x1);
    }
    double body_size = median(sizes);
    const std::vector<Interval>& gs = band.gutters;
    std::vector<Interval> kept;
    for (size_t g = 0; g < gs.size(); g++) {
        double left = gs[g].a - (g > 0 ? gs[g - 1].b : content_x0);
        double right = (g + 1 < gs.size() ? gs[g + 1].a : content_x1) - gs[g].b;
        bool unlike = std::min(left, right) < unlike_columns_share * std::max(left, right);
        if (gs[g].width() >= body_size || !unlike) kept.push_back(gs[g]);
    }
    return kept;
}

// Whether a column's lines run close under each other, several of them: running text.
bool runs_on(const std::vector<const Item*>& column) {
    // Text with readings over it (ruby) is set with room for them between its lines.
    double ruby = 0;
    for (const Item* it : column)
        for (const Span& span : it->line->spans) ruby = std::max(ruby, span.ruby_size);
    size_t dense = 0, steps = 0;  // steps down from one line to the next, and close ones
    for (size_t i = 1; i < column.size(); i++) {
        double size = line_size(*column[i]->line);
        double delta = column[i]->line->baseline - column[i - 1]->line->baseline;
        if (delta < same_row * size) continue;
        steps++;
        if (delta < running_pitch * size + ruby) dense++;
    }
    return column.size() >= min_column_lines && dense >= min_close_steps && dense * 2 >= steps;
}

// Whether `column`, the last of the band, holds the few lines that ran over from `before`, a
// column of text whose lines fill it up to `gutter`: they are set close under each other at
// its size, start at its top and fill a column as wide, the last line aside, on rows of their own.
bool runs_over(const std::vector<const Item*>& column, const std::vector<const Item*>& before,
               const Interval& gutter) {
    if (column.size() < min_run_over_lines || before.empty()) return false;
    std::vector<double> sizes, widths;
    double x0 = far, top = far;
    for (const Item* it : before) {
        sizes.push_back(line_size(*it->line));
        widths.push_back(it->box.width());
        x0 = std::min(x0, it->box.x0), top = std::min(top, it->box.y0);
    }
    const double body_size = median(sizes), width = gutter.a - x0;
    if (median(widths) < run_over_fill * width) return false;
    for (size_t i = 0; i < column.size(); i++) {
        double size = line_size(*column[i]->line);
        if (std::fabs(size - body_size) > run_over_size_share * body_size) return false;
        if (i + 1 < column.size() && column[i]->box.width() < run_over_fill * width) return false;
        if (i > 0 &&
            column[i]->line->baseline - column[i - 1]->line->baseline >= running_pitch * size)
            return false;
        for (const Item* it : before)
            if (std::fabs(line_size(*it->line) - size) <= run_over_size_share * size &&
                std::fabs(it->line->baseline - column[i]->line->baseline) < run_over_row * size)
                return false;
    }
    return column.front()->line->baseline - top < run_over_top * body_size;
}

// Whether `column`, between columns of running text, holds only the row or two at its top that
// ran over from the one before where the text ends (a reference card's last section).
bool tops_off(const std::vector<const Item*>& column, const std::vector<const Item*>& before) {
    if (column.empty() || column.size() >= min_column_lines || before.empty()) return false;
    double top = far;
    for (const Item* it : before) top = std::min(top, it->box.y0);
    const double size = line_size(*column.front()->line);
    return column.back()->line->baseline - top <
           static_cast<double>(column.size()) * running_pitch * size + run_over_top * size;
}

// Whether some column without a table, much wider than another of labels, holds lines too
// narrow for running text: the pieces of rows of a table between the gutters.
bool holds_pieces(const std::vector<std::vector<const Item*>>& columns,
                  const std::vector<bool>& tabled) {
    std::vector<double> widths(columns.size(), 0), fills(columns.size(), 1);
    for (size_t c = 0; c < columns.size(); c++) {
        if (columns[c].empty() || tabled[c]) continue;
        double x0 = far, x1 = -far;
        std::vector<double> lines;
        for (const Item* it : columns[c]) {
            x0 = std::min(x0, it->box.x0), x1 = std::max(x1, it->box.x1);
            lines.push_back(it->box.width());
        }
        widths[c] = x1 - x0;
        if (widths[c] > 0) fills[c] = median(lines) / widths[c];
    }
    for (size_t c = 0; c < columns.size(); c++)
        for (size_t o = 0; o < columns.size(); o++)
            if (o != c && widths[o] > 0 && widths[c] >= wide_column_ratio * widths[o] &&
                fills[c] < min_column_fill && fills[o] >= min_label_fill)
                return true;
    return false;
}

// Columns hold running text: lines close under each other, several in each column, none of
// them the pieces of rows, or a table; the last column may hold only what ran over from the one
// before. Else the gaps are those of a table or of scattered labels, and of columns of a few lines
// each (an author block, a row of labels), which read better as rows.
bool holds_running_text(const Band& band) {
    const std::vector<std::vector<const Item*>> columns = column_lines(band);
    std::vector<bool> tabled(columns.size());  // a table stands in the column
    for (const Item* it : band.items)
        if (it->table >= 0) tabled[column_at(band.gutters, it->box.cx())] = true;
    if (holds_pieces(columns, tabled)) return false;
    size_t longest = 0;
    bool running = true;
    for (size_t c = 0; c < columns.size(); c++) {
        if (tabled[c]) {  // a table is as good as running text
            longest = std::max(longest, min_longest_column);
            continue;
        }
        longest = std::max(longest, columns[c].size());
        const bool last = c > 0 && c + 1 == columns.size() && !tabled[c - 1];
        const bool middle = c > 0 && c + 1 < columns.size() &&
                            (tabled[c - 1] || runs_on(columns[c - 1])) &&
                            (tabled[c + 1] || runs_on(columns[c + 1]));
        running =
            running && (runs_on(columns[c]) ||
                        (last && runs_over(columns[c], columns[c - 1], band.gutters[c - 1])) ||
                        (middle && tops_off(columns[c], columns[c - 1])));
    }
    return running && longest >= min_longest_column;
}

// Neighbouring single-column bands joined again.
std::vector<Band> merge_single_columns(std::vector<Band> bands) {
    std::vector<Band> merged;
    for (Band& band : bands) {
        if (!merged.empty() && merged.back().gutters.empty() && band.gutters.empty())
            merged.back().items.insert(merged.back().items.end(), band.items.begin(),
                                       band.items.end());
        else
            merged.push_back(std::move(band));
    }
    return merged;
}

}  // namespace

size_t column_at(const std::vector<Interval>& gutters, double x) {
    size_t c = 0;
    while (c < gutters.size() && x > gutters[c].a) c++;
    return c;
}

std::vector<Band> find_bands(std::vector<const Item*> items, double x0, double x1) {
    const std::vector<Slab> slabs = slabs_of(std::move(items));
    SlabBands joined = join_slabs(slabs, x0, x1);
    const std::vector<size_t> owner = give_back_lone_slabs(slabs, joined);
    std::vector<Band>& bands = joined.bands;
    for (Band& band : bands) band.items.clear();
    for (size_t k = 0; k < slabs.size(); k++)
        bands[owner[k]].items.insert(bands[owner[k]].items.end(), slabs[k].begin(), slabs[k].end());
    std::erase_if(bands, [](const Band& band) { return band.items.empty(); });
    for (Band& band : bands) {
        if (band.gutters.empty()) continue;
        band.gutters = like_gutters(band);
        if (!band.gutters.empty() && !holds_running_text(band)) band.gutters.clear();
    }
    return merge_single_columns(std::move(bands));
}

}  // namespace tamsel::converter::layout
