#include "converter/layout/reading_order.h"

#include <algorithm>
#include <cmath>

#include "converter/analyse/measure.h"

namespace tamsel::converter::layout {
namespace {

// The free stretches of [x0, x1] that no item of `items` covers.
std::vector<Interval> free_intervals(const std::vector<const Item*>& items, double x0, double x1) {
    std::vector<Interval> used;
    for (const Item* it : items) used.push_back({it->box.x0, it->box.x1});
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

std::vector<Interval> intersect(const std::vector<Interval>& p, const std::vector<Interval>& q) {
    std::vector<Interval> out;
    for (const Interval& a : p)
        for (const Interval& b : q) {
            double lo = std::max(a.a, b.a), hi = std::min(a.b, b.b);
            if (hi > lo) out.push_back({lo, hi});
        }
    return out;
}

constexpr double min_column_share = 0.18;  // of the region's width

// Gutters among `free`: gaps wide enough with content on both sides, each column they leave
// wide enough to be a column of text rather than a table column.
std::vector<Interval> gutters(const std::vector<Interval>& free,
                              const std::vector<const Item*>& items, double x0, double x1) {
    std::vector<Interval> cand;
    for (const Interval& f : free)
        if (f.width() >= min_gutter && f.a > x0 + 0.5 && f.b < x1 - 0.5) cand.push_back(f);
    if (cand.empty()) return cand;
    double content_x0 = 1e9, content_x1 = -1e9;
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
        double width = 1e9;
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

}  // namespace

std::vector<Band> find_bands(std::vector<const Item*> items, double x0, double x1) {
    std::sort(items.begin(), items.end(),
              [](const Item* a, const Item* b) { return a->box.y0 < b->box.y0; });
    std::vector<std::vector<const Item*>> slabs;
    double slab_bottom = -1e9;
    for (const Item* it : items) {
        // Boxes of consecutive lines touch a little: only a real overlap joins them.
        double shrink = std::min(it->box.height() * 0.2, 3.0);
        if (slabs.empty() || it->box.y0 + shrink >= slab_bottom) {
            slabs.emplace_back();
            slab_bottom = it->box.y1 - shrink;
        }
        slabs.back().push_back(it);
        slab_bottom = std::max(slab_bottom, it->box.y1 - shrink);
    }

    std::vector<Band> bands;
    std::vector<size_t> band_slabs;  // number of slabs in each band
    std::vector<Interval> band_free;
    for (auto& slab : slabs) {
        std::vector<Interval> slab_free = free_intervals(slab, x0, x1);
        if (!bands.empty()) {
            Band& band = bands.back();
            std::vector<const Item*> joined = band.items;
            joined.insert(joined.end(), slab.begin(), slab.end());
            std::vector<Interval> joined_free = intersect(band_free, slab_free);
            std::vector<Interval> joined_gutters = gutters(joined_free, joined, x0, x1);
            bool slab_has_gutters = !gutters(slab_free, slab, x0, x1).empty();
            if (!joined_gutters.empty() || (band.gutters.empty() && !slab_has_gutters)) {
                band.items = std::move(joined);
                band.gutters = std::move(joined_gutters);
                band_free = std::move(joined_free);
                band_slabs.back()++;
                continue;
            }
        }
        bands.push_back(Band{slab, gutters(slab_free, slab, x0, x1)});
        band_slabs.push_back(1);
        band_free = std::move(slab_free);
    }

    // A lone line at the top or bottom of a column joined the full-width band beside it: give
    // the slabs that cross no gutter back to the band of columns.
    // A slab fits a band of columns when it crosses no gutter and starts where a column starts
    // (a centred title line above the columns does not).
    auto crosses = [](const std::vector<const Item*>& slab, const Band& band) {
        const std::vector<Interval>& gs = band.gutters;
        std::vector<double> column_x0(gs.size() + 1, 1e9);
        for (const Item* it : band.items) {
            size_t c = 0;
            while (c < gs.size() && it->box.cx() > gs[c].a) c++;
            column_x0[c] = std::min(column_x0[c], it->box.x0);
        }
        for (const Item* it : slab) {
            for (const Interval& g : gs)
                if (it->box.x1 > g.a + 0.5 && it->box.x0 < g.b - 0.5) return true;
            size_t c = 0;
            while (c < gs.size() && it->box.cx() > gs[c].a) c++;
            if (std::fabs(it->box.x0 - column_x0[c]) > 3) return true;
        }
        return false;
    };
    size_t first_slab = 0;
    std::vector<size_t> band_start;
    for (size_t n : band_slabs) band_start.push_back(first_slab), first_slab += n;
    std::vector<int> owner(slabs.size());
    for (size_t b = 0; b < bands.size(); b++)
        for (size_t k = 0; k < band_slabs[b]; k++) owner[band_start[b] + k] = static_cast<int>(b);
    for (size_t b = 0; b < bands.size(); b++) {
        if (bands[b].gutters.empty()) continue;
        for (size_t k = band_start[b]; k-- > 0 && owner[k] == static_cast<int>(b) - 1 &&
                                       bands[b - 1].gutters.empty() &&
                                       !crosses(slabs[k], bands[b]);)
            owner[k] = static_cast<int>(b);
        for (size_t k = band_start[b] + band_slabs[b];
             k < slabs.size() && owner[k] == static_cast<int>(b) + 1 &&
             bands[b + 1].gutters.empty() && !crosses(slabs[k], bands[b]);
             k++)
            owner[k] = static_cast<int>(b);
    }
    for (Band& band : bands) band.items.clear();
    for (size_t k = 0; k < slabs.size(); k++) {
        auto& items_of = bands[static_cast<size_t>(owner[k])].items;
        items_of.insert(items_of.end(), slabs[k].begin(), slabs[k].end());
    }
    std::erase_if(bands, [](const Band& band) { return band.items.empty(); });

    // Columns hold running text: lines close under each other, several in each column. Else
    // the gaps are those of a table or of scattered labels.
    for (Band& band : bands) {
        if (band.gutters.empty()) continue;
        // Columns of a page are alike; a gap narrower than an em beside a much narrower column
        // is the one between questions and their answer boxes.
        std::vector<double> sizes;
        double content_x0 = 1e9, content_x1 = -1e9;
        for (const Item* it : band.items) {
            if (it->line) sizes.push_back(line_size(*it->line));
            content_x0 = std::min(content_x0, it->box.x0),
            content_x1 = std::max(content_x1, it->box.x1);
        }
        double body_size = median(sizes);
        std::vector<Interval> kept;
        for (size_t g = 0; g < band.gutters.size(); g++) {
            double left = band.gutters[g].a - (g > 0 ? band.gutters[g - 1].b : content_x0);
            double right = (g + 1 < band.gutters.size() ? band.gutters[g + 1].a : content_x1) -
                           band.gutters[g].b;
            bool unlike = std::min(left, right) < 0.6 * std::max(left, right);
            if (band.gutters[g].width() >= body_size || !unlike) kept.push_back(band.gutters[g]);
        }
        band.gutters = std::move(kept);
        if (band.gutters.empty()) continue;
        std::vector<std::vector<const Item*>> columns(band.gutters.size() + 1);
        std::vector<bool> tabled(columns.size());  // a table stands in the column
        for (const Item* it : band.items) {
            size_t c = 0;
            while (c < band.gutters.size() && it->box.cx() > band.gutters[c].a) c++;
            if (it->line) columns[c].push_back(it);
            if (it->table >= 0) tabled[c] = true;
        }
        // Columns of a few lines each (an author block, a row of labels) read better as rows.
        size_t longest = 0;
        bool running = true;
        for (size_t ci = 0; ci < columns.size(); ci++) {
            auto& column = columns[ci];
            if (tabled[ci]) {  // a table is as good as running text
                longest = std::max<size_t>(longest, 6);
                continue;
            }
            std::sort(column.begin(), column.end(),
                      [](auto* p, auto* q) { return p->line->baseline < q->line->baseline; });
            size_t dense = 0, steps = 0;  // steps down from one line to the next, and close ones
            for (size_t i = 1; i < column.size(); i++) {
                double size = line_size(*column[i]->line);
                double delta = column[i]->line->baseline - column[i - 1]->line->baseline;
                if (delta < 0.5 * size) continue;  // the same row
                steps++;
                if (delta < 1.7 * size) dense++;
            }
            longest = std::max(longest, column.size());
            if (column.size() < 3 || dense < 2 || dense * 2 < steps) running = false;
        }
        if (!running || longest < 6) band.gutters.clear();
    }
    // Join neighbouring single-column bands again.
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

}  // namespace tamsel::converter::layout
