#include "converter/analyse/figures.h"

#include <algorithm>

#include "converter/analyse/measure.h"
#include "converter/model/characters.h"

namespace tamsel::converter {
namespace {

// In ems of the upper line: a line under another by more than this and less than that is
// stacked under it, when they overlap across by this share of the narrower.
constexpr double stacked_min = 0.5;
constexpr double stacked_max = 1.6;
constexpr double stacked_overlap = 0.5;
// Three stacked lines are running text, not a figure's labels.
constexpr int running_lines = 3;
// Paths smaller than this (points) both ways count only together with others.
constexpr double speck = 0.5;
// Paths this close (points) belong to one drawing.
constexpr double path_reach = 4;
// A drawing over more than this share of the page is its border or background.
constexpr double page_share = 0.6;
// A drawing smaller than this (square points) is a mark; one up to that, a logo that no text
// may lie over.
constexpr double mark_area = 800;
constexpr double logo_area = 3000;
// A line across this share of a drawing is running text inside a box.
constexpr double running_width = 0.5;
// Text covering more than this share of a drawing (of a picture) is text over a background.
constexpr double drawing_text_share = 0.25;
constexpr double picture_text_share = 0.15;
// A picture over more than this share of the page is its background.
constexpr double background_share = 0.5;
// A figure is trimmed clear of the next column's text by a gutter and this much more (points),
// unless less than this share of it would be left.
constexpr double figure_clearance = 3;
constexpr double min_kept_share = 0.5;

bool centre_inside(const Rect& r, const Rect& area) {
    return r.cx() > area.x0 && r.cx() < area.x1 && r.cy() > area.y0 && r.cy() < area.y1;
}

// A line that is a number alone: a chart's axis has a column of them.
bool is_number(const Line& line) {
    bool digit = false;
    for (const Span& s : line.spans)
        for (char32_t c : s.text) {
            if (c >= '0' && c <= '9')
                digit = true;
            else if (!is_space(c) && c != '.' && c != ',' && c != '-' && c != 0x2212 && c != '+')
                return false;
        }
    return digit;
}

// Lines of running text stacked inside `r` (each with another close below it): labels of a
// figure stand apart, a paragraph over a background does not.
int stacked_lines(const PageModel& page, const Rect& r) {
    std::vector<const Line*> inside;
    for (const Line& l : page.lines)
        if (centre_inside(l.box, r) && !is_number(l)) inside.push_back(&l);
    int stacked = 0;
    for (const Line* a : inside)
        for (const Line* b : inside) {
            double size = line_size(*a), delta = b->baseline - a->baseline;
            double overlap = std::min(a->box.x1, b->box.x1) - std::max(a->box.x0, b->box.x0);
            if (delta > stacked_min * size && delta < stacked_max * size &&
                overlap > stacked_overlap * std::min(a->box.width(), b->box.width())) {
                stacked++;
                break;
            }
        }
    return stacked;
}

// Whether the page's text is all short lines, hardly any stacked on another: the labels of a
// chart.
bool labels_only(const PageModel& page, const Rect& r) {
    for (const Line& l : page.lines)
        if (l.box.width() >= running_width * r.width()) return false;
    return stacked_lines(page, Rect{0, 0, page.width, page.height}) < running_lines;
}

// Clusters of the page's curved or slanted paths, each path joined with those near it.
std::vector<Rect> clusters_of_shapes(const PageModel& page) {
    std::vector<Rect> regions;
    for (const Rect& shape : page.shapes) {
        // Small pieces count only together (the marks and short strokes of a plotted curve): one
        // alone (a bullet, a tick) is dropped by its area below.
        if (shape.width() < speck && shape.height() < speck) continue;
        regions.push_back(shape);
    }
    auto near = [](const Rect& a, const Rect& b) {
        const double d = path_reach;
        return a.x0 < b.x1 + d && b.x0 < a.x1 + d && a.y0 < b.y1 + d && b.y0 < a.y1 + d;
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
    // Over most of the page it is the page's border or background, unless the page is a chart
    // alone: nothing but the chart's labels beside it.
    if (area > page_share * page.width * page.height && !labels_only(page, r)) return true;
    // A small drawing (a logo, an emblem) is kept when no text lies over it.
    if (area < logo_area) {
        if (area < mark_area) return true;
        for (const Line& l : page.lines)
            if (l.box.x0 < r.x1 && l.box.x1 > r.x0 && l.box.y0 < r.y1 && l.box.y1 > r.y0)
                return true;
    }
    double text_area = 0;
    for (const Line& l : page.lines)
        if (centre_inside(l.box, r)) {
            if (l.box.width() >= running_width * r.width()) return true;
            text_area += l.box.width() * l.box.height();
        }
    return text_area > drawing_text_share * area || stacked_lines(page, r) >= running_lines;
}

// Drawn figures (charts, diagrams): clusters of curved or slanted paths. Their labels are kept at
// their place rather than in the text flow, where they would stack up as a column of short
// paragraphs.
std::vector<Rect> figure_regions(const PageModel& page) {
    std::vector<Rect> regions = clusters_of_shapes(page);
    std::erase_if(regions, [&](const Rect& r) { return is_no_figure(page, r); });
    // A chart alone on its page takes in its labels around it: its title, its axes' numbers.
    for (Rect& r : regions)
        if (r.width() * r.height() > page_share * page.width * page.height)
            for (const Line& l : page.lines) r.include(l.box);
    return regions;
}

// A picture with labels over it is a figure too. Labels are sparse; text that covers much of
// the picture is text on a background.
bool is_labelled_picture(const PageModel& page, const PageImage& image) {
    if (image.box.width() * image.box.height() > background_share * page.width * page.height)
        return false;
    bool labels = false, running_text = false;
    double text_area = 0;
    for (const Line& l : page.lines) {
        if (centre_inside(l.box, image.box)) {
            labels = true;
            running_text = running_text || l.box.width() >= running_width * image.box.width();
            text_area += l.box.width() * l.box.height();
        }
    }
    running_text = running_text ||
                   text_area > picture_text_share * image.box.width() * image.box.height() ||
                   stacked_lines(page, image.box) >= running_lines;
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
            kept.x1 = std::min(kept.x1, l.box.x0 - min_gutter - figure_clearance);
        else if (l.box.x1 < f.cx())
            kept.x0 = std::max(kept.x0, l.box.x1 + min_gutter + figure_clearance);
    }
    return kept.width() > min_kept_share * f.width() ? kept : f;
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
