#include "converter/fit/vertical.h"

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "converter/fit/word_processor.h"

namespace tamsel::converter::fit {

namespace wp = word_processor;

// A gap before a column's first paragraph smaller than this (points) needs no line of its own.
constexpr double min_leveling_gap = 1;
// The page's bottom margin leaves this much below its last line, at most the other: a slightly
// taller rendering must not spill onto another page.
constexpr double bottom_room = 18;
constexpr double max_bottom_margin = 24.0;
// The top margin of a page with no text; the first line starts at most halfway down.
constexpr double empty_page_top = 36;
constexpr double top_margin_parts = 2;
// Room for the one empty paragraph of a page (points).
constexpr double one_line = 12;
// Gaps shrink to take up this much more than the overflow (points).
constexpr double shrink_margin = 2;
// Exact line pitches, where the gaps cannot take up the overflow, shrink to at most this share
// of the room above their text's size: a tightly cropped page keeps a little of its leading.
constexpr double max_pitch_shrink = 0.8;

ColumnFlow::Gap ColumnFlow::place(double top, double bottom) {
    Gap gap{};
    gap.space_before = std::max(0.0, (top - y_) * slack_);
    double extent = bottom - top, tight_start = std::max(y_, tight_y_);
    gap.tight_before = std::max(0.0, (top - tight_start) * slack_);
    tight_y_ = tight_start + gap.tight_before + extent;
    y_ = std::max(y_, bottom);
    placed_ = true;
    return gap;
}

double ColumnFlow::place_table(double start, double bottom) {
    const double spacer = std::max(wp::min_line_height, start - y_);
    // A table at the page's top edge, with no room above it for its spacer, stands lower by it.
    const bool at_edge = !placed_ && start < wp::min_line_height;
    const double lower = at_edge ? std::max(0.0, spacer - std::max(0.0, start - y_)) : 0;
    y_ = std::max(y_, bottom);
    tight_y_ = y_ + lower;
    placed_ = true;
    return spacer;
}

void ColumnFlow::extend(double bottom) {
    y_ = std::max(y_, bottom);
    tight_y_ = std::max(tight_y_, y_);
    placed_ = true;
}

void BandFlow::end_column(const ColumnFlow& column) {
    bottom_ = std::max(bottom_, column.bottom());
    overrun_ = std::max(overrun_, column.overrun());
}

void BandFlow::finish() const {
    page_.overrun += overrun_;
    page_.bottom = bottom_;
}

std::optional<Paragraph> level_columns(Paragraph& first) {
    if (first.space_before < min_leveling_gap) return std::nullopt;
    Paragraph spacer;
    spacer.line_spacing = first.space_before;
    spacer.column_break_before = first.column_break_before;
    first.space_before = 0;
    first.column_break_before = false;
    return spacer;
}

namespace {

// The gaps between paragraphs shrink alike until `overflow` is taken up: lines move up a little
// rather than the page's end onto another page.
// A row is at least this high (points).
constexpr double min_row_height = 1;
// A table last on its page is followed by up to two paragraphs of this height (points): the
// word processor puts one after every table.
constexpr double after_table = 2;

// Returns how much it took up.
double shrink_gaps(std::vector<Section>& sections, double overflow) {
    std::vector<Paragraph*> spaced;
    double total = 0;
    for (Section& s : sections)
        for (size_t b = 1; b < s.blocks.size(); b++) {
            auto* p = std::get_if<Paragraph>(&s.blocks[b]);
            if (p && !p->runs.empty() && !p->column_break_before && p->space_before > 0)
                spaced.push_back(p), total += p->space_before;
        }
    const double keep = total > 0 ? std::max(0.0, 1 - (overflow + shrink_margin) / total) : 1;
    for (Paragraph* p : spaced) p->space_before *= keep;
    return total * (1 - keep);
}

// The size of the paragraph's largest letters: its exact lines never get lower.
double tallest_letters(const Paragraph& p) {
    double tallest = 0;
    for (const Run& r : p.runs) {
        const bool blank = std::all_of(r.text.begin(), r.text.end(), [](char32_t c) {
            return c == ' ' || c == 0xA0 || c == 0x200B;
        });
        if (!blank) tallest = std::max(tallest, r.style.size * (r.ruby.empty() ? 1.0 : 2.0));
    }
    return tallest * wp::min_exact_line;
}

// The exact line pitches of the page's paragraphs shrink alike, never below their letters,
// until `overflow` is taken up: a page cropped to its text (the lines of a standalone figure)
// whose PDF leading sums to more than the page keeps its lines on it.
// Returns how much it took up.
double shrink_pitches(std::vector<Section>& sections, double overflow) {
    std::vector<std::pair<Paragraph*, double>> pitched;  // and the room each line can give
    double total = 0;
    for (Section& s : sections)
        for (auto& b : s.blocks) {
            auto* p = std::get_if<Paragraph>(&b);
            if (!p || p->runs.empty() || p->line_spacing <= 0 || p->facts.lines <= 0) continue;
            const double room = max_pitch_shrink * (p->line_spacing - tallest_letters(*p));
            if (room <= 0) continue;
            pitched.emplace_back(p, room);
            total += room * p->facts.lines;
        }
    if (total <= 0) return 0;
    const double share = std::min(1.0, (overflow + shrink_margin) / total);
    for (auto& [p, room] : pitched) p->line_spacing -= room * share;
    return total * share;
}

// The rows of the page's tables shrink alike until `overflow` is taken up: a table that fills
// its page to the edge keeps its last row, and the paragraph after it, on the page. A row
// lowered below its text grows back to it, so they shrink a little more than the overflow.
void shrink_rows(std::vector<Section>& sections, double overflow) {
    std::vector<Table*> tables;
    double total = 0;
    for (Section& s : sections)
        for (auto& b : s.blocks)
            if (auto* t = std::get_if<Table>(&b)) {
                tables.push_back(t);
                for (double h : t->row_heights) total += std::max(0.0, h - min_row_height);
            }
    if (total <= 0) return;
    const double share = std::min(1.0, 2 * (overflow + shrink_margin) / total);
    for (Table* t : tables)
        for (double& h : t->row_heights) h -= std::max(0.0, h - min_row_height) * share;
}

// Whether the page's text ends with a table.
bool ends_with_table(const std::vector<Section>& sections) {
    for (auto s = sections.rbegin(); s != sections.rend(); s++)
        if (!s->blocks.empty()) return std::holds_alternative<Table>(s->blocks.back());
    return false;
}

}  // namespace

void fit_page(std::vector<Section>& sections, const PageFlow& flow, double page_height) {
    // Vertical margins: the top of the first line; little at the bottom, so that a slightly
    // taller rendering does not spill onto another page.
    double top =
        flow.top >= 0 ? std::clamp(flow.top, 0.0, page_height / top_margin_parts) : empty_page_top;
    double bottom = std::clamp(page_height - flow.bottom - bottom_room, 0.0, max_bottom_margin);
    if (flow.bottom < 0) bottom = max_bottom_margin;
    for (Section& s : sections) {
        s.margin_top = top;
        s.margin_bottom = bottom;
        s.content_bottom = std::max(flow.bottom, 0.0);
    }
    if (flow.bottom >= 0)
        for (const Tightening& t : flow.tightenings)
            std::get<Paragraph>(sections[t.section].blocks[t.block]).space_before = t.space_before;
    const double room = page_height - bottom - flow.bottom;
    const double overrun = flow.overrun + (ends_with_table(sections) ? after_table : 0);
    if (flow.bottom >= 0 && overrun > room) {
        double left = overrun - room - shrink_gaps(sections, overrun - room);
        if (left > 0) left -= shrink_pitches(sections, left);
        if (left > 0) shrink_rows(sections, left);
    }
    // With an empty page the margins must still leave room for the page's one paragraph.
    if (top + bottom > page_height - one_line) {
        for (Section& s : sections) s.margin_top = s.margin_bottom = 0;
    }
}

}  // namespace tamsel::converter::fit
