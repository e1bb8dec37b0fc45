#pragma once
// Geometry of the page: points, with the origin at the page's top-left corner and y downwards.

#include <algorithm>

namespace tamsel::converter {

struct Rect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    double cx() const { return (x0 + x1) / 2; }
    double cy() const { return (y0 + y1) / 2; }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    // Strictly inside.
    bool contains(double x, double y) const { return x > x0 && x < x1 && y > y0 && y < y1; }
    // Inside or on an edge.
    bool on_or_inside(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    void include(const Rect& r) {
        if (empty()) {
            *this = r;
            return;
        }
        x0 = std::min(x0, r.x0), y0 = std::min(y0, r.y0);
        x1 = std::max(x1, r.x1), y1 = std::max(y1, r.y1);
    }
};

}  // namespace tamsel::converter
