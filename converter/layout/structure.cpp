#include "converter/layout/structure.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "converter/fit/metrics.h"
#include "converter/layout/lists.h"
#include "converter/layout/paragraphs.h"
#include "converter/model/characters.h"

namespace tamsel::converter {

namespace {

struct BodyParagraph {
    Paragraph* paragraph;
    int page;
};

std::u32string text_of(const Paragraph& p) {
    std::u32string t;
    for (const Run& r : p.runs) {
        if (r.tab_before) t.push_back('\t');
        t += r.text;
    }
    return t;
}

// Drops the first `count` characters of the paragraph's text (a list marker).
void drop_chars(Paragraph& p, size_t count) {
    while (count > 0 && !p.runs.empty()) {
        Run& r = p.runs.front();
        if (r.tab_before) r.tab_before = false, count--;
        size_t n = std::min(count, r.text.size());
        r.text.erase(0, n);
        count -= n;
        if (r.text.empty() && r.field == Field::none) p.runs.erase(p.runs.begin());
    }
    while (!p.runs.empty() && !p.runs.front().text.empty() && is_space(p.runs.front().text.front()))
        p.runs.front().text.erase(0, 1);
}

size_t code_points(const std::string& utf8_text, size_t bytes) {
    return count_chars(std::string_view(utf8_text).substr(0, bytes));
}

// The paragraphs of the body that hold text, in reading order, with the page of each.
std::vector<BodyParagraph> body_paragraphs(Document& document) {
    std::vector<BodyParagraph> body;
    for (Section& s : document.sections) {
        for (Block& b : s.blocks)
            if (auto* p = std::get_if<Paragraph>(&b); p && !p->runs.empty())
                body.push_back({p, s.page});
    }
    return body;
}

// Without the count of its lines, a paragraph is taken to wrap every this many bytes of text.
constexpr size_t kBytesPerLine = 90;

// A paragraph as the heading finder weighs it: its text, main size and weight, lines, page, as
// layout's facts tell them; a paragraph without facts is weighed here.
structure::HeadingCandidate candidate_of(const BodyParagraph& bp) {
    const Paragraph& p = *bp.paragraph;
    std::string text = to_utf8(text_of(p));
    if (p.facts.lines > 0)
        return {std::move(text), p.facts.main_size, p.facts.mostly_bold, p.facts.lines, bp.page};
    const ParagraphFacts weighed = layout::facts_of(p.runs, 0);
    const int lines = 1 + static_cast<int>(text.size() / kBytesPerLine);
    return {std::move(text), weighed.main_size, weighed.mostly_bold, lines, bp.page};
}

// Sets the heading levels found, and the look of each level's style: the size of its first
// heading, bold when all of them are.
void set_headings(Document& document, const std::vector<BodyParagraph>& body,
                  const std::vector<structure::HeadingCandidate>& candidates,
                  const std::vector<int>& levels) {
    document.heading_looks.assign(structure::kMaxHeadingLevel, structure::HeadingLook{0, true});
    std::vector<int> seen(structure::kMaxHeadingLevel, 0);
    for (size_t i = 0; i < body.size(); i++) {
        if (levels[i] <= 0) continue;
        body[i].paragraph->heading = levels[i];
        const auto level = static_cast<size_t>(levels[i] - 1);
        structure::HeadingLook& look = document.heading_looks[level];
        if (seen[level]++ == 0) look.size = candidates[i].size;
        look.bold = look.bold && candidates[i].bold;
    }
}

// A marker and its space are set at least this wide (in em), for a glyph measured as nothing.
constexpr double kLeastMarkerEm = 0.6;
// A tab after a marker is taken for half an em.
constexpr double kMarkerTabEm = 0.5;

// Where the text after the marker of a one-line item starts: the marker and its space as wide
// as they are set.
double measured_text_left(const Paragraph& p, const std::string& text, size_t marker_length,
                          double left) {
    const std::u32string chars = text_of(p);
    const RunStyle& style = p.runs.front().style;
    double width = 0;
    const size_t n = code_points(text, marker_length);
    for (size_t k = 0; k < n && k < chars.size(); k++)
        width +=
            chars[k] == '\t'
                ? kMarkerTabEm * style.size
                : advance_em(style.font.c_str(), style.bold, style.italic, chars[k]) * style.size;
    return left + std::max(width, kLeastMarkerEm * style.size);
}

// A paragraph as the list finder sees it: its text, where its first line starts and where its
// text starts after a marker: the hanging indent layout placed, else where layout saw the text
// after the marker start, else the marker measured.
structure::ListParagraph list_paragraph(const Paragraph& p, std::string text, int page) {
    // A right-to-left paragraph's lines start on the right: its marker and text are measured
    // from there.
    const double start = p.rtl ? p.indent_right : p.indent_left;
    const double left = start + p.first_line;
    double text_left = p.first_line < -1 ? start : -1;
    if (text_left < 0 && !p.runs.empty())
        if (auto m = structure::parse_list_marker(text))
            text_left = p.facts.marker_end >= 0 ? p.facts.marker_end
                                                : measured_text_left(p, text, m->length, left);
    return {std::move(text), left, text_left, page};
}

// Lines this far left of an item's text go back under its marker (points).
constexpr double run_in_tolerance = 4;

// Makes the paragraph an item of `list` (an index in the document's lists) at `level`: the
// marker leaves its text for the numbering, and it takes the level's indents so that the items
// of one level line up (a run-in item only where its text starts).
void make_item(Paragraph& p, size_t marker_chars, int list, const structure::ListItem& item,
               structure::ListLevel& look) {
    drop_chars(p, marker_chars);
    if (look.font.empty() && !p.runs.empty()) {
        look.font = p.runs.front().style.font;
        look.size = p.runs.front().style.size;
    }
    p.numbering = list;
    p.level = item.level;
    const double text_left = look.indent + item.shift;
    p.tab_stops.clear();
    double& start = p.rtl ? p.indent_right : p.indent_left;  // the side its lines start on
    // An item whose lines after the first go back under its marker keeps them there, its text
    // after the marker at a tab stop: a hanging indent would narrow those lines.
    if (p.facts.lines > 1 && start < text_left - run_in_tolerance) {
        p.tab_stops.push_back(text_left);
        return;
    }
    start = text_left;
    p.first_line = -look.hanging;
}

// Finds the lists among the paragraphs that are no heading ("I. Introduction" is a heading, not
// an item) and makes their items.
void set_lists(Document& document, const std::vector<BodyParagraph>& body,
               std::vector<structure::HeadingCandidate>& candidates,
               const std::vector<int>& levels) {
    std::vector<structure::ListParagraph> items;
    std::vector<size_t> index;  // into body
    items.reserve(body.size());
    index.reserve(body.size());
    for (size_t i = 0; i < body.size(); i++) {
        if (levels[i] > 0) continue;
        // The candidates' text moves over: a long document's text is not held twice.
        items.push_back(
            list_paragraph(*body[i].paragraph, std::move(candidates[i].text), body[i].page));
        index.push_back(i);
    }
    structure::ListAnalysis lists = structure::find_lists(items);
    for (size_t k = 0; k < items.size(); k++) {
        const structure::ListItem& item = lists.items[k];
        if (item.list < 0) continue;
        make_item(
            *body[index[k]].paragraph, code_points(items[k].text, item.marker_length),
            static_cast<int>(document.lists.size()) + item.list, item,
            lists.lists[static_cast<size_t>(item.list)].levels[static_cast<size_t>(item.level)]);
    }
    for (auto& l : lists.lists) document.lists.push_back(std::move(l));
}

}  // namespace

void mark_headings_and_lists(Document& document,
                             const std::vector<structure::OutlineEntry>& outline) {
    const std::vector<BodyParagraph> body = body_paragraphs(document);
    std::vector<structure::HeadingCandidate> candidates;
    candidates.reserve(body.size());  // a long document's paragraphs, without a spare half
    for (const BodyParagraph& bp : body) candidates.push_back(candidate_of(bp));
    const std::vector<int> levels = structure::find_headings(candidates, outline);
    set_headings(document, body, candidates, levels);
    set_lists(document, body, candidates, levels);  // the last to read the candidates
}

}  // namespace tamsel::converter
