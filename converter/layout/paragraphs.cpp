#include "converter/layout/paragraphs.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "converter/analyse/measure.h"
#include "converter/docx/xml_writer.h"
#include "converter/fit/letter_spacing.h"
#include "converter/layout/lists.h"
#include "converter/layout/runs.h"
#include "converter/model/characters.h"

namespace tamsel::converter::layout {
namespace {

// The text of a row as its paragraph's runs will hold it (pieces joined by a space, or a tab
// when far apart), with the page x where each character starts.
void row_chars(const Row& row, std::u32string& text, std::vector<double>& xs) {
    for (size_t p = 0; p < row.pieces.size(); p++) {
        const Line& piece = *row.pieces[p];
        if (p > 0) {
            bool tab = row.tabbed && piece.box.x0 - row.pieces[p - 1]->box.x1 > 1.5 * row.size;
            text.push_back(tab ? U'\t' : U' ');
            xs.push_back(piece.box.x0);
        }
        for (const Span& s : piece.spans)
            for (size_t i = 0; i < s.text.size(); i++) {
                char32_t c = s.text[i];
                if (c == '\t') c = ' ';
                if (c >= 0xF000 && c <= 0xF0FF) c = 0x2022;  // as the runs write it
                if (c < 0x20) continue;
                text.push_back(c);
                xs.push_back(i < s.char_x.size() ? s.char_x[i] : s.box.x0);
            }
    }
}

// Where the text after a list marker at the start of `row` begins, from `col_x0`; -1 when the
// row starts with no marker.
double marker_end(const Row& row, double col_x0) {
    std::u32string text;
    std::vector<double> xs;
    row_chars(row, text, xs);
    std::string head;
    for (char32_t c : text) append_utf8(head, c);
    auto marker = structure::parse_list_marker(head);
    if (!marker) return -1;
    size_t chars = 0;  // code points in the marker and the spaces after it
    for (size_t i = 0; i < marker->length && i < head.size(); i++)
        if ((static_cast<unsigned char>(head[i]) & 0xC0) != 0x80) chars++;
    return chars < xs.size() ? xs[chars] - col_x0 : -1;
}

}  // namespace

// What the paragraph's runs say of it, weighed by characters as the passes after layout weigh
// them: its main size (the smallest of the most common ones) and whether most of it is bold.
ParagraphFacts facts_of(const std::vector<Run>& runs, int lines) {
    ParagraphFacts facts;
    facts.lines = lines;
    std::map<long, size_t> by_size;  // half-points: characters
    size_t chars = 0, bold = 0;
    for (const Run& r : runs) {
        by_size[std::lround(r.style.size * 2)] += r.text.size();
        chars += r.text.size();
        if (r.style.bold) bold += r.text.size();
    }
    size_t most = 0;
    for (auto [half_points, n] : by_size)
        if (n > most) most = n, facts.main_size = static_cast<double>(half_points) / 2;
    facts.mostly_bold = bold * 2 > chars;
    return facts;
}

std::vector<ParagraphRows> group_paragraphs(const std::vector<Row>& rows, double col_x0,
                                            double col_x1, bool in_cell) {
    std::vector<ParagraphRows> out;
    for (const Row& row : rows) {
        bool join = false;
        if (!out.empty() && row.image < 0 && row.table < 0 && !row.tabbed) {
            const std::vector<const Row*>& para = out.back().rows;
            const Row& prev = *para.back();
            if (prev.image < 0 && prev.table < 0 && !prev.tabbed) {
                double size = std::max(row.size, prev.size);
                double delta = row.baseline - prev.baseline;
                double pitch = para.size() >= 2 ? para[1]->baseline - para[0]->baseline : 0;
                bool close =
                    delta > 0 && (pitch > 0 ? delta < pitch * 1.25 + 0.5 : delta < 1.6 * size);
                bool same_size = std::fabs(row.size - prev.size) < 0.12 * size;
                // A line ending in a hyphen before a word goes on in the next.
                bool hyphenated = is_hyphen(last_char(prev)) && is_letter(first_char(row));
                bool prev_full =
                    hyphenated ||
                    prev.box.x1 + first_word_width(row) + 0.3 * size > col_x1 - 0.6 * size ||
                    ((in_cell || para.size() >= 2 || is_cjk(first_char(row)) ||
                      is_cjk(last_char(prev))) &&
                     prev.box.x1 + first_word_width(row) + 0.3 * size > para.front()->box.x1 + 1);
                double body_left = para.size() >= 2 ? para[1]->box.x0 : row.box.x0;
                bool left_ok;
                if (para.size() >= 2)
                    left_ok = std::fabs(row.box.x0 - body_left) < 0.6 * size;
                else {
                    double d = para[0]->box.x0 - row.box.x0;  // first-line indent when positive
                    left_ok = (d > -0.6 * size && d < 4 * size) ||
                              (d < 0 && has_char_starting_at(prev, row.box.x0, 0.6 * size));
                }
                auto centred_in_column = [&](const Row& r) {
                    double l = r.box.x0 - col_x0, rr = col_x1 - r.box.x1;
                    return l > 1.5 * size && std::fabs(l - rr) < 2 * size;
                };
                // A short centred line is a line of its own (an address block); a long one wraps.
                bool centred = std::fabs(row.box.cx() - prev.box.cx()) < 0.8 * size &&
                               centred_in_column(row) && centred_in_column(prev) &&
                               prev.box.width() > 0.5 * (col_x1 - col_x0);
                join = close && same_size && !starts_like_list_item(row) &&
                       ((left_ok && prev_full) || centred);
            }
        }
        if (join)
            out.back().rows.push_back(&row);
        else
            out.push_back(ParagraphRows{{&row}});
    }
    return out;
}

Placed text_paragraph(PageContext& ctx, const ParagraphRows& para, double col_x0, double col_x1,
                      bool in_flow) {
    Placed placed;
    Paragraph& p = placed.paragraph;
    const Row& first = *para.rows.front();
    double size = 0;
    for (const Row* r : para.rows) size = std::max(size, r->size);

    std::vector<double> deltas;
    for (size_t i = 1; i < para.rows.size(); i++)
        deltas.push_back(para.rows[i]->baseline - para.rows[i - 1]->baseline);
    double pitch = deltas.empty() ? size * 1.17 : median(deltas);
    pitch = std::max(pitch, size * 1.0);
    p.line_spacing = pitch;
    placed.top = first.baseline - 0.8 * pitch;
    placed.bottom = para.rows.back()->baseline + 0.2 * pitch;

    double left = first.box.x0, right = first.box.x1, body_left = first.box.x0;
    for (size_t i = 0; i < para.rows.size(); i++) {
        const Row& r = *para.rows[i];
        right = std::max(right, r.box.x1);
        if (i == 1) body_left = r.box.x0;
        if (i >= 1) body_left = std::min(body_left, r.box.x0);
        left = std::min(left, r.box.x0);
    }
    double tolerance = std::max(1.5, 0.4 * size);
    size_t n = para.rows.size();
    bool lefts = true, rights = true, centres = true;
    for (size_t i = 0; i < n; i++) {
        const Row& r = *para.rows[i];
        if (i > 0 && std::fabs(r.box.x0 - body_left) > tolerance) lefts = false;
        if (i + 1 < n && std::fabs(r.box.x1 - right) > tolerance) rights = false;
        if (std::fabs(r.box.cx() - first.box.cx()) > tolerance) centres = false;
    }
    double gap_left = left - col_x0, gap_right = col_x1 - right;
    if (n >= 2) {
        bool last_short = para.rows.back()->box.x1 < right - tolerance;
        if (lefts && rights && (n >= 3 || last_short || right > col_x1 - 2 * size))
            p.align = Align::justify;
        else if (lefts)
            p.align = Align::left;
        else if (centres)
            p.align = Align::center;
        else if (rights)
            p.align = Align::right;
        if (n == 2 && lefts && rights && !last_short) p.align = Align::left;
    } else if (gap_left > 2 * size &&
               std::fabs(gap_left - gap_right) < std::max(3.0, 0.08 * (col_x1 - col_x0))) {
        p.align = Align::center;
    } else if (gap_right < 0.5 * size && gap_left > 0.3 * (col_x1 - col_x0)) {
        p.align = Align::right;
    }

    switch (p.align) {
        case Align::left:
        case Align::justify:
            p.indent_left = std::max(0.0, body_left - col_x0);
            p.first_line = (first.box.x0 - col_x0) - p.indent_left;
            if (p.indent_left + p.first_line < 0) p.first_line = -p.indent_left;
            if (p.align == Align::justify && gap_right > 0.5 * size) p.indent_right = gap_right;
            break;
        case Align::center: {
            double centre = (left + right) / 2, mid = (col_x0 + col_x1) / 2;
            if (centre > mid)
                p.indent_left = 2 * (centre - mid);
            else
                p.indent_right = 2 * (mid - centre);
            break;
        }
        case Align::right:
            p.indent_right = std::max(0.0, gap_right);
            break;
    }

    std::vector<double> tabs;
    p.runs = make_runs(ctx, para, col_x0, tabs,
                       fit::fit_spacing(para, p, col_x0, col_x1, size, in_flow));

    std::sort(tabs.begin(), tabs.end());
    for (double t : tabs)
        if (p.tab_stops.empty() || t - p.tab_stops.back() > 2) p.tab_stops.push_back(t);
    // The piece after the last tab may end at the column's edge in the PDF; set in a substitute
    // font it can come out a little wider and would wrap onto a line of its own.
    if (!p.tab_stops.empty() && p.align == Align::left)
        p.indent_right = std::min(p.indent_right, -size);
    // A centred one gets that room on both sides, which keeps its centre.
    if (!p.tab_stops.empty() && p.align == Align::center && p.indent_right >= 0) {
        p.indent_left -= size;
        p.indent_right -= size;
    }
    int rtl = 0;
    for (const Run& r : p.runs)
        rtl += r.style.script == Script::rtl ? static_cast<int>(r.text.size()) : 0;
    int total = 0;
    for (const Run& r : p.runs) total += static_cast<int>(r.text.size());
    if (rtl * 2 > total) {
        p.rtl = true;
        to_logical_order(p);
    }
    p.facts = facts_of(p.runs, static_cast<int>(para.rows.size()));
    if (!p.rtl) p.facts.marker_end = marker_end(first, col_x0);
    return placed;
}

}  // namespace tamsel::converter::layout
