#include "converter/fit/vertical.h"

#include <algorithm>
#include <variant>

namespace tamsel::converter::fit {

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
    const double spacer = std::max(1.0, start - y_);  // at least a point high
    y_ = std::max(y_, bottom);
    tight_y_ = y_;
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
    if (first.space_before < 1) return std::nullopt;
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
void shrink_gaps(std::vector<Section>& sections, double overflow) {
    std::vector<Paragraph*> spaced;
    double total = 0;
    for (Section& s : sections)
        for (size_t b = 1; b < s.blocks.size(); b++) {
            auto* p = std::get_if<Paragraph>(&s.blocks[b]);
            if (p && !p->runs.empty() && !p->column_break_before && p->space_before > 0)
                spaced.push_back(p), total += p->space_before;
        }
    const double keep = total > 0 ? std::max(0.0, 1 - (overflow + 2) / total) : 1;
    for (Paragraph* p : spaced) p->space_before *= keep;
}

}  // namespace

void fit_page(std::vector<Section>& sections, const PageFlow& flow, double page_height) {
    // Vertical margins: the top of the first line; little at the bottom, so that a slightly
    // taller rendering does not spill onto another page.
    double top = flow.top >= 0 ? std::clamp(flow.top, 0.0, page_height / 2) : 36;
    double bottom = std::clamp(page_height - flow.bottom - 18, 0.0, 24.0);
    if (flow.bottom < 0) bottom = 24;
    for (Section& s : sections) {
        s.margin_top = top;
        s.margin_bottom = bottom;
        s.content_bottom = std::max(flow.bottom, 0.0);
    }
    if (flow.bottom >= 0)
        for (const Tightening& t : flow.tightenings)
            std::get<Paragraph>(sections[t.section].blocks[t.block]).space_before = t.space_before;
    const double room = page_height - bottom - flow.bottom;
    if (flow.bottom >= 0 && flow.overrun > room) shrink_gaps(sections, flow.overrun - room);
    // With an empty page the margins must still leave room for the page's one paragraph.
    if (top + bottom > page_height - 12) {
        for (Section& s : sections) s.margin_top = s.margin_bottom = 0;
    }
}

}  // namespace tamsel::converter::fit
