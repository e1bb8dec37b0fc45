#include "converter/analyse/figures.h"

#include <algorithm>

#include "converter/analyse/measure.h"

namespace tamsel::converter {
namespace {

// Lines of running text stacked inside `r` (each with another close below it): labels of a
// figure stand apart, a paragraph over a background does not.
int stacked_lines(const PageModel& page, const Rect& r) {
    std::vector<const Line*> inside;
    for (const Line& l : page.lines)
        if (l.box.cx() > r.x0 && l.box.cx() < r.x1 && l.box.cy() > r.y0 && l.box.cy() < r.y1)
            inside.push_back(&l);
    int stacked = 0;
    for (const Line* a : inside)
        for (const Line* b : inside) {
            double size = line_size(*a), delta = b->baseline - a->baseline;
            double overlap = std::min(a->box.x1, b->box.x1) - std::max(a->box.x0, b->box.x0);
            if (delta > 0.5 * size && delta < 1.6 * size &&
                overlap > 0.5 * std::min(a->box.width(), b->box.width())) {
                stacked++;
                break;
            }
        }
    return stacked;
}

// Drawn figures (charts, diagrams): clusters of curved or slanted paths. Their labels are kept at
// their place rather than in the text flow, where they would stack up as a column of short
// paragraphs.
std::vector<Rect> figure_regions(const PageModel& page) {
    std::vector<Rect> regions;
    for (const Rect& shape : page.shapes) {
        // Small pieces count only together (the marks and short strokes of a plotted curve): one
        // alone (a bullet, a tick) is dropped by its area below.
        if (shape.width() < 0.5 && shape.height() < 0.5) continue;
        regions.push_back(shape);
    }
    auto near = [](const Rect& a, const Rect& b) {
        return a.x0 < b.x1 + 4 && b.x0 < a.x1 + 4 && a.y0 < b.y1 + 4 && b.y0 < a.y1 + 4;
    };
    for (bool grown = true; grown;) {
        grown = false;
        for (size_t i = 0; i < regions.size(); i++)
            for (size_t j = i + 1; j < regions.size(); j++)
                if (near(regions[i], regions[j])) {
                    regions[i].include(regions[j]);
                    regions.erase(regions.begin() + static_cast<long>(j));
                    grown = true;
                    j = i;
                }
    }
    std::erase_if(regions, [&](const Rect& r) {
        double area = r.width() * r.height();
        if (area > 0.6 * page.width * page.height) return true;
        // A small drawing (a logo, an emblem) is kept when no text lies over it.
        if (area < 3000) {
            if (area < 800) return true;
            for (const Line& l : page.lines)
                if (l.box.x0 < r.x1 && l.box.x1 > r.x0 && l.box.y0 < r.y1 && l.box.y1 > r.y0)
                    return true;
        }
        // Running text inside: a box around text, not a figure. A figure's labels are sparse.
        double text_area = 0;
        for (const Line& l : page.lines)
            if (l.box.cx() > r.x0 && l.box.cx() < r.x1 && l.box.cy() > r.y0 && l.box.cy() < r.y1) {
                if (l.box.width() >= 0.5 * r.width()) return true;
                text_area += l.box.width() * l.box.height();
            }
        return text_area > 0.25 * area || stacked_lines(page, r) >= 3;
    });
    return regions;
}

}  // namespace

std::vector<Rect> find_figures(const PageModel& page) {
    std::vector<Rect> figures = figure_regions(page);
    // A picture with labels over it is a figure too; only the part not under the next column's
    // text holds its place among the columns.
    for (const PageImage& image : page.images) {
        if (image.box.width() * image.box.height() > 0.5 * page.width * page.height) continue;
        bool labels = false, running_text = false;
        double text_area = 0;
        for (const Line& l : page.lines) {
            if (l.box.cx() > image.box.x0 && l.box.cx() < image.box.x1 &&
                l.box.cy() > image.box.y0 && l.box.cy() < image.box.y1) {
                labels = true;
                running_text = running_text || l.box.width() >= 0.5 * image.box.width();
                text_area += l.box.width() * l.box.height();
            }
        }
        // Labels are sparse; text that covers much of the picture is text on a background.
        running_text = running_text || text_area > 0.15 * image.box.width() * image.box.height() ||
                       stacked_lines(page, image.box) >= 3;
        if (labels && !running_text) figures.push_back(image.box);
    }
    for (Rect& f : figures) {
        Rect kept = f;
        for (const Line& l : page.lines) {
            bool inside =
                l.box.cx() > f.x0 && l.box.cx() < f.x1 && l.box.cy() > f.y0 && l.box.cy() < f.y1;
            if (inside || l.box.y1 <= f.y0 || l.box.y0 >= f.y1 || l.box.x1 <= f.x0 ||
                l.box.x0 >= f.x1)
                continue;
            if (l.box.x0 > f.cx())
                kept.x1 = std::min(kept.x1, l.box.x0 - min_gutter - 3);
            else if (l.box.x1 < f.cx())
                kept.x0 = std::max(kept.x0, l.box.x1 + min_gutter + 3);
        }
        if (kept.width() > 0.5 * f.width()) f = kept;
    }
    return figures;
}

}  // namespace tamsel::converter
