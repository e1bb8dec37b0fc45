#pragma once
// Reading order: the page cut into bands, each a single column or columns between gutters.

#include <vector>

#include "converter/model/page.h"

namespace tamsel::converter::layout {

// What takes part in the reading order: a horizontal line or an image in the flow.
struct Item {
    Rect box;
    const Line* line = nullptr;
    int image = -1;       // index in PageModel::images
    int table = -1;       // index in the page's tables
    bool figure = false;  // a drawn figure: holds its place among the columns, writes nothing
};

struct Interval {
    double a, b;
    double width() const { return b - a; }
};

struct Band {
    std::vector<const Item*> items;
    std::vector<Interval> gutters;  // empty: one column
};

// The column, of those the `gutters` separate, that x falls in (0 for the first).
size_t column_at(const std::vector<Interval>& gutters, double x);

// Cuts the page into horizontal slabs (items joined by vertical overlap), then joins
// consecutive slabs into bands that share the same column gutters. [x0, x1] is the text area.
std::vector<Band> find_bands(std::vector<const Item*> items, double x0, double x1);

}  // namespace tamsel::converter::layout
