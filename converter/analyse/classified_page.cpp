#include "converter/analyse/classified_page.h"

#include <algorithm>
#include <cmath>

#include "converter/model/characters.h"

namespace tamsel::converter {
namespace {

// Sizes in ems of the span's text unless said otherwise.

// A fraction's denominator starts within this share of its height below the bar (or touches
// it, within a point), is narrower than this share of the bar and centred within this share.
constexpr double fraction_gap = 0.5;
constexpr double fraction_touch = 1;  // points
constexpr double fraction_width = 0.9;
constexpr double fraction_centring = 0.1;
// An underline or a strike-through is thinner than the larger of these (points, ems)...
constexpr double rule_thickness_pt = 1.5;
constexpr double rule_thickness = 0.15;
// ... covers this share of the span, and reaches beyond it by less than this many span widths
// and points.
constexpr double rule_cover = 0.6;
constexpr double rule_reach = 3;
constexpr double rule_reach_pt = 20;
// An underline's middle lies between these above and below the baseline...
constexpr double underline_above = 0.05;
constexpr double underline_below = 0.35;
// ... a strike-through's between these above it.
constexpr double strike_low = 0.15;
constexpr double strike_high = 0.5;

// Rules shorter than this (points) are a drawing's details, not separators.
constexpr double min_rule_length = 15;
// A rule inside a figure's picture by this margin (points) is a line of the figure.
constexpr double figure_rule_margin = 1;

// A highlight is a band between these heights (points): thinner is a rule, taller a box.
constexpr double min_highlight_height = 3;
constexpr double max_highlight_height = 40;
// More bands than this are a plot of many boxes: none is a highlight.
constexpr size_t max_highlights = 2000;
// A band marks a line of text whose middle lies in it, when it is at most this many times the
// line's height (runs read the same of their spans).
constexpr double highlight_line_height = 2.5;
// A box thicker than this (points) both ways is drawn; a thinner one is a rule already.
constexpr double min_block_side = 2.5;
// More boxes than this are a plot or a pattern: none is drawn.
constexpr size_t max_blocks = 300;
// A block this much of which a white box drawn after it covers shows only as a rim (a frame's
// shadow): drawn whole, it would hide what the white box held.
constexpr double hidden_block_share = 0.9;

// A rule with a shorter line centred right under it divides a fraction.
bool is_fraction_bar(const PageModel& page, const Rect& r) {
    for (const Line& l : page.lines) {
        double gap = l.box.y0 - r.y1;
        if (gap > -fraction_touch && gap < fraction_gap * l.box.height() &&
            l.box.width() < fraction_width * r.width() &&
            std::fabs(l.box.cx() - r.cx()) < fraction_centring * r.width())
            return true;
    }
    return false;
}

bool is_blank(const Line& line) {
    return std::all_of(line.spans.begin(), line.spans.end(), [](const Span& s) {
        return std::all_of(s.text.begin(), s.text.end(), [](char32_t c) { return is_space(c); });
    });
}

// The lines whose spans become runs: the page's lines with text outside its tables, and the
// parts of lines in the tables' cells.
std::vector<const Line*> lines_of_text(const PageModel& page, const PageTables& tables) {
    std::vector<const Line*> out;
    for (size_t i = 0; i < page.lines.size(); i++)
        if (!tables.line_used[i] && !is_blank(page.lines[i])) out.push_back(&page.lines[i]);
    for (const PageTable& t : tables.tables)
        for (const std::vector<Line>& cell : t.cell_lines)
            for (const Line& line : cell) out.push_back(&line);
    return out;
}

// The mark a rule makes on the first span it marks, if any.
RuleRole first_mark(const PageModel& page, const Rect& rule, const std::vector<const Line*>& text) {
    for (const Line* line : text)
        for (const Span& span : line->spans)
            if (const RuleRole mark = text_mark(page, rule, span); mark != RuleRole::none)
                return mark;
    return RuleRole::none;
}

bool inside_figure(const PageModel& page, const Rect& b) {
    return std::any_of(page.images.begin(), page.images.end(), [&](const PageImage& f) {
        const double e = figure_rule_margin;
        return f.figure && b.x0 >= f.box.x0 - e && b.x1 <= f.box.x1 + e && b.y0 >= f.box.y0 - e &&
               b.y1 <= f.box.y1 + e;
    });
}

std::vector<RuleRole> rule_roles(const PageModel& page, const PageTables& tables) {
    const std::vector<const Line*> text = lines_of_text(page, tables);
    std::vector<RuleRole> roles;
    for (size_t i = 0; i < page.rules.size(); i++) {
        const Rect& b = page.rules[i].box;
        RuleRole role = tables.rule_used[i] ? RuleRole::table_border : first_mark(page, b, text);
        if (role == RuleRole::none && std::max(b.width(), b.height()) >= min_rule_length &&
            !inside_figure(page, b))
            role = RuleRole::drawing;
        roles.push_back(role);
    }
    return roles;
}

bool marks_a_line(const PageModel& page, const Rect& band) {
    return std::any_of(page.lines.begin(), page.lines.end(), [&](const Line& l) {
        return band.contains(l.box.cx(), l.box.cy()) &&
               band.height() <= highlight_line_height * l.box.height();
    });
}

// The coloured bands that may lie behind a line of text: neither white nor a thin rule nor a
// block much taller than a line, nor a cell's shading. The other coloured boxes are drawn where
// they are (a slide's panels, a block's background, a coloured mark), unless they are part of a
// drawn figure's picture.
std::vector<FillRole> fill_roles(const PageModel& page, const PageTables& tables) {
    std::vector<FillRole> roles(page.fills.size(), FillRole::none);
    for (const PageTable& t : tables.tables)
        for (const structure::TableCell& cell : t.grid.cells)
            if (cell.shading_fill >= 0)
                roles[static_cast<size_t>(cell.shading_fill)] = FillRole::cell_shading;
    std::vector<size_t> bands;
    for (size_t i = 0; i < page.fills.size(); i++) {
        const PageFill& f = page.fills[i];
        bool white = (f.color & 0xF0F0F0) == 0xF0F0F0;
        if (f.rectangle && !white && f.box.height() <= max_highlight_height &&
            f.box.height() > min_highlight_height)
            bands.push_back(i);
    }
    if (bands.size() > max_highlights) bands.clear();
    for (size_t i : bands)
        if (roles[i] == FillRole::none && marks_a_line(page, page.fills[i].box))
            roles[i] = FillRole::highlight;
    std::vector<size_t> blocks, white_blocks;
    for (size_t i = 0; i < page.fills.size(); i++) {
        const PageFill& f = page.fills[i];
        bool white = (f.color & 0xF0F0F0) == 0xF0F0F0;
        if (white && std::min(f.box.width(), f.box.height()) > min_block_side)
            white_blocks.push_back(i);
    }
    auto hidden = [&](size_t i) {
        const Rect& b = page.fills[i].box;
        return std::any_of(white_blocks.begin(), white_blocks.end(), [&](size_t w) {
            const Rect& c = page.fills[w].box;
            double covered = std::max(0.0, std::min(b.x1, c.x1) - std::max(b.x0, c.x0)) *
                             std::max(0.0, std::min(b.y1, c.y1) - std::max(b.y0, c.y0));
            return w > i && covered >= hidden_block_share * b.width() * b.height();
        });
    };
    for (size_t i = 0; i < page.fills.size(); i++) {
        const PageFill& f = page.fills[i];
        bool white = (f.color & 0xF0F0F0) == 0xF0F0F0;
        if (roles[i] == FillRole::none && f.rectangle && !white &&
            std::min(f.box.width(), f.box.height()) > min_block_side &&
            !inside_figure(page, f.box) && !hidden(i))
            blocks.push_back(i);
    }
    if (blocks.size() <= max_blocks)
        for (size_t i : blocks) roles[i] = FillRole::block;
    return roles;
}

}  // namespace

RuleRole text_mark(const PageModel& page, const Rect& r, const Span& span) {
    if (r.height() > std::max(rule_thickness_pt, rule_thickness * span.size)) return RuleRole::none;
    double overlap = std::min(r.x1, span.box.x1) - std::max(r.x0, span.box.x0);
    if (overlap < rule_cover * span.box.width() ||
        r.width() > rule_reach * span.box.width() + rule_reach_pt)
        return RuleRole::none;
    double y = r.cy() - span.baseline;
    if (y > -underline_above * span.size && y < underline_below * span.size &&
        !is_fraction_bar(page, r))
        return RuleRole::underline;
    if (y < -strike_low * span.size && y > -strike_high * span.size) return RuleRole::strike;
    return RuleRole::none;
}

ClassifiedPage classify_page(const PageModel& page) {
    ClassifiedPage out;
    out.tables = find_page_tables(page);
    out.rules = rule_roles(page, out.tables);
    out.fills = fill_roles(page, out.tables);
    return out;
}

}  // namespace tamsel::converter
