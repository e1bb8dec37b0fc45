#include "converter/analyse/figures.h"

#include <algorithm>

#include "converter/analyse/measure.h"

namespace tamsel::converter {
namespace {

bool centre_inside(const Rect& r, const Rect& area) {
    return r.cx() > area.x0 && r.cx() < area.x1 && r.cy() > area.y0 && r.cy() < area.y1;
}

// Lines of running text stacked inside `r` (each with another close below it): labels of a
// figure stand apart, a paragraph over a background does not.
int stacked_lines(const PageModel& page, const Rect& r) {
    std::vector<const Line*> inside;
    for (const Line& l : page.lines)
        if (centre_inside(l.box, r)) inside.push_back(&l);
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

// Clusters of the page's curved or slanted paths, each path joined with those near it.
std::vector<Rect> clusters_of_shapes(const PageModel& page) {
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
    return regions;
}

// Whether a cluster of paths is no figure: nearly the whole page (a border), a small drawing
// under text, or a box around running text (a figure's labels are sparse).
bool is_no_figure(const PageModel& page, const Rect& r) {
    double area = r.width() * r.height();
    if (area > 0.6 * page.width * page.height) return true;
    // A small drawing (a logo, an emblem) is kept when no text lies over it.
    if (area < 3000) {
        if (area < 800) return true;
        for (const Line& l : page.lines)
            if (l.box.x0 < r.x1 && l.box.x1 > r.x0 && l.box.y0 < r.y1 && l.box.y1 > r.y0)
                return true;
    }
    double text_area = 0;
    for (const Line& l : page.lines)
        if (centre_inside(l.box, r)) {
            if (l.box.width() >= 0.5 * r.width()) return true;
            text_area += l.box.width() * l.box.height();
        }
    return text_area > 0.25 * area || stacked_lines(page, r) >= 3;
}

// Drawn figures (charts, diagrams): clusters of curved or slanted paths. Their labels are kept at
// their place rather than in the text flow, where they would stack up as a column of short
// paragraphs.
std::vector<Rect> figure_regions(const PageModel& page) {
    std::vector<Rect> regions = clusters_of_shapes(page);
    std::erase_if(regions, [&](const Rect& r) { return is_no_figure(page, r); });
    return regions;
}

// A picture with labels over it is a figure too. Labels are sparse; text that covers much of
// the picture is text on a background.
bool is_labelled_picture(const PageModel& page, const PageImage& image) {
    if (image.box.width() * image.box.height() > 0.5 * page.width * page.height) return false;
    bool labels = false, running_text = false;
    double text_area = 0;
    for (const Line& l : page.lines) {
        if (centre_inside(l.box, image.box)) {
            labels = true;
            running_text = running_text || l.box.width() >= 0.5 * image.box.width();
            text_area += l.box.width() * l.box.height();
        }
    }
    running_text = running_text || text_area > 0.15 * image.box.width() * image.box.height() ||
                   stacked_lines(page, image.box) >= 3;
    return labels && !running_text;
}

// Only the part of a figure not under the text of the columns beside it holds its place among
// the columns.
Rect trimmed_clear_of_text(const PageModel& page, const Rect& f) {
    Rect kept = f;
    for (const Line& l : page.lines) {
        if (centre_inside(l.box, f) || l.box.y1 <= f.y0 || l.box.y0 >= f.y1 || l.box.x1 <= f.x0 ||
            l.box.x0 >= f.x1)
            continue;
        if (l.box.x0 > f.cx())
            kept.x1 = std::min(kept.x1, l.box.x0 - min_gutter - 3);
        else if (l.box.x1 < f.cx())
            kept.x0 = std::max(kept.x0, l.box.x1 + min_gutter + 3);
    }
    return kept.width() > 0.5 * f.width() ? kept : f;
}

}  // namespace

std::vector<Rect> find_figures(const PageModel& page) {
    std::vector<Rect> figures = figure_regions(page);
    for (const PageImage& image : page.images)
        if (is_labelled_picture(page, image)) figures.push_back(image.box);
    for (Rect& f : figures) f = trimmed_clear_of_text(page, f);
    return figures;
}

}  // namespace tamsel::converter
