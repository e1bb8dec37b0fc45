#include "converter/layout/footnotes.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tamsel::converter {
namespace {

// A note's mark is a number of a few digits.
constexpr size_t kLongestMark = 3;
// The rule over the notes: horizontal within this (points), shorter than this share of the text
// width, in the lower part of the page (below this share of its height).
constexpr double kFlatRule = 1;
constexpr double kShortRule = 0.5;
constexpr double kRuleBelow = 0.5;

std::u32string trimmed(const std::u32string& text) {
    const auto first = text.find_first_not_of(U' ');
    if (first == std::u32string::npos) return {};
    return text.substr(first, text.find_last_not_of(U' ') - first + 1);
}

std::u32string without_leading_spaces(const std::u32string& text) {
    const auto first = text.find_first_not_of(U' ');
    return first == std::u32string::npos ? std::u32string() : text.substr(first);
}

bool is_mark(const std::u32string& text) {
    return !text.empty() && text.size() <= kLongestMark &&
           std::all_of(text.begin(), text.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
}

// The mark a paragraph opens with (its first digits, alone in their run or followed by a space),
// when text follows it.
std::optional<std::u32string> note_mark(const Paragraph& p) {
    if (p.runs.empty() || p.numbering >= 0 || p.heading > 0 || !p.drawings.empty() ||
        !p.text_boxes.empty() || !p.line_shapes.empty() || p.runs.front().field != Field::none)
        return std::nullopt;
    const std::u32string first = trimmed(p.runs.front().text);
    const size_t digits = std::min(first.find_first_not_of(U"0123456789"), first.size());
    const std::u32string mark = first.substr(0, digits);
    const bool alone = digits == first.size();
    if (!is_mark(mark) || (alone && p.runs.size() < 2) || (!alone && first[digits] != U' '))
        return std::nullopt;
    return mark;
}

// The pages of a document: the sections from one that starts a page to the next.
std::vector<std::pair<size_t, size_t>> pages_of(const std::vector<Section>& sections) {
    std::vector<std::pair<size_t, size_t>> pages;
    for (size_t s = 0; s < sections.size(); s++)
        if (s == 0 || sections[s].new_page)
            pages.emplace_back(s, s + 1);
        else
            pages.back().second = s + 1;
    return pages;
}

template <typename F>
void each_paragraph(std::vector<Block>& blocks, size_t end, F&& f) {
    for (size_t b = 0; b < end; b++) {
        if (auto* p = std::get_if<Paragraph>(&blocks[b])) {
            f(*p);
        } else {
            for (auto& row : std::get<Table>(blocks[b]).rows)
                for (TableCell& cell : row)
                    for (Paragraph& q : cell.paragraphs) f(q);
        }
    }
}

// The short rule over the notes of a page, found in the paragraphs that anchor its drawings.
std::optional<std::pair<Paragraph*, size_t>> note_rule(std::vector<Section>& sections, size_t first,
                                                       size_t last) {
    const Section& page = sections[first];
    const double text_width = page.page_width - page.margin_left - page.margin_right;
    for (size_t s = first; s < last; s++)
        for (Block& block : sections[s].blocks)
            if (auto* p = std::get_if<Paragraph>(&block))
                for (size_t i = 0; i < p->line_shapes.size(); i++) {
                    const LineShape& l = p->line_shapes[i];
                    if (std::fabs(l.y1 - l.y0) <= kFlatRule &&
                        std::fabs(l.x1 - l.x0) < kShortRule * text_width &&
                        l.y0 > kRuleBelow * page.page_height)
                        return std::make_pair(p, i);
                }
    return std::nullopt;
}

// The note itself: its mark a footnote mark, the text after it without the space between.
Paragraph note_paragraph(Paragraph p, size_t mark_length) {
    Run mark = p.runs.front();
    std::u32string& text = p.runs.front().text;
    text = trimmed(text).substr(mark_length);
    text = without_leading_spaces(text);
    if (text.empty()) p.runs.erase(p.runs.begin());
    if (!p.runs.empty()) {
        std::u32string& next = p.runs.front().text;
        next = without_leading_spaces(next);
    }
    mark.field = Field::footnote_mark;
    mark.link = -1;
    mark.tab_before = false;
    mark.text.clear();
    mark.style.vert_align = VertAlign::superscript;
    Run space;
    space.style = p.runs.empty() ? mark.style : p.runs.front().style;
    space.text = std::u32string(1, U' ');
    p.runs.insert(p.runs.begin(), {mark, space});
    p.space_before = 0;
    p.indent_left = p.indent_right = p.first_line = 0;
    p.tab_stops.clear();
    return p;
}

// The page's last paragraph, or null.
Paragraph* last_paragraph(std::vector<Section>& sections, size_t first, size_t last) {
    for (size_t s = last; s > first; s--)
        for (auto b = sections[s - 1].blocks.rbegin(); b != sections[s - 1].blocks.rend(); ++b)
            if (auto* p = std::get_if<Paragraph>(&*b)) return p;
    return nullptr;
}

// Shapes of the page's foot (a rule over the page number), from `notes_top` down, move to the
// page's last paragraph: the word processor keeps a shape's anchor on the page above the notes,
// so one anchored in an early paragraph that stands at the foot leaves the notes too little room
// and they, with the line that refers to them, move on to the next page.
void anchor_foot_shapes_last(std::vector<Section>& sections, size_t first, size_t last,
                             double notes_top) {
    Paragraph* anchor = last_paragraph(sections, first, last);
    if (!anchor) return;
    auto move_low = [&](auto& from, auto& to, auto top_of) {
        if (&from == &to) return;
        for (auto it = from.begin(); it != from.end();)
            if (top_of(*it) >= notes_top) {
                to.push_back(*it);
                it = from.erase(it);
            } else {
                ++it;
            }
    };
    for (size_t s = first; s < last; s++)
        for (Block& block : sections[s].blocks)
            if (auto* p = std::get_if<Paragraph>(&block)) {
                move_low(p->line_shapes, anchor->line_shapes,
                         [](const LineShape& l) { return std::min(l.y0, l.y1); });
                move_low(p->box_shapes, anchor->box_shapes,
                         [](const BoxShape& b) { return b.box.y0; });
                move_low(p->drawings, anchor->drawings, [](const Drawing& d) {
                    return d.placement == Placement::inline_ ? -1.0 : d.y;
                });
            }
}

void take_out_page_notes(Document& document, size_t first, size_t last) {
    std::vector<Section>& sections = document.sections;
    std::vector<Block>& blocks = sections[last - 1].blocks;
    // The notes: the paragraphs the page ends with that open with a mark.
    size_t notes_start = blocks.size();
    while (notes_start > 1) {
        const auto* p = std::get_if<Paragraph>(&blocks[notes_start - 1]);
        if (!p || !note_mark(*p)) break;
        notes_start--;
    }
    if (notes_start == blocks.size()) return;
    const auto rule = note_rule(sections, first, last);
    if (!rule) return;
    // Each note's mark in the text, a superscript of the same digits, found in order.
    std::vector<Run*> references;
    for (size_t n = notes_start; n < blocks.size(); n++) {
        const std::u32string mark = *note_mark(std::get<Paragraph>(blocks[n]));
        Run* found = nullptr;
        for (size_t s = first; s < last && !found; s++)
            each_paragraph(
                sections[s].blocks, s + 1 == last ? notes_start : sections[s].blocks.size(),
                [&](Paragraph& p) {
                    for (Run& r : p.runs)
                        if (!found && r.footnote < 0 &&
                            r.style.vert_align == VertAlign::superscript &&
                            trimmed(r.text) == mark &&
                            std::find(references.begin(), references.end(), &r) == references.end())
                            found = &r;
                });
        if (!found) return;
        references.push_back(found);
    }
    for (size_t n = notes_start; n < blocks.size(); n++) {
        Run& reference = *references[n - notes_start];
        reference.footnote = static_cast<int>(document.footnotes.size());
        reference.link = -1;
        Paragraph& note = std::get<Paragraph>(blocks[n]);
        const size_t mark_length = note_mark(note)->size();
        document.footnotes.push_back({note_paragraph(std::move(note), mark_length)});
    }
    blocks.erase(blocks.begin() + static_cast<long>(notes_start), blocks.end());
    for (size_t s = first; s < last; s++)
        sections[s].notes_top = rule->first->line_shapes[rule->second].y0;
    auto& lines = rule->first->line_shapes;
    lines.erase(lines.begin() + static_cast<long>(rule->second));
    anchor_foot_shapes_last(sections, first, last, sections[first].notes_top);
}

}  // namespace

void take_out_footnotes(Document& document) {
    for (const auto& [first, last] : pages_of(document.sections))
        take_out_page_notes(document, first, last);
}

}  // namespace tamsel::converter
