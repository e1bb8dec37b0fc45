#include "converter/layout/structure.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "converter/fit/metrics.h"
#include "converter/layout/lists.h"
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

}  // namespace

void mark_headings_and_lists(Document& document,
                             const std::vector<structure::OutlineEntry>& outline) {
    std::vector<BodyParagraph> body;
    int page = -1;
    for (Section& s : document.sections) {
        if (s.new_page) page++;
        for (Block& b : s.blocks)
            if (auto* p = std::get_if<Paragraph>(&b); p && !p->runs.empty())
                body.push_back({p, std::max(page, 0)});
    }

    std::vector<structure::HeadingCandidate> candidates;
    for (const BodyParagraph& bp : body) {
        const Paragraph& p = *bp.paragraph;
        std::map<long, size_t> by_size;
        size_t chars = 0, bold = 0;
        for (const Run& r : p.runs) {
            by_size[std::lround(r.style.size * 2)] += r.text.size();
            chars += r.text.size();
            if (r.style.bold) bold += r.text.size();
        }
        long size = 0;
        size_t most = 0;
        for (auto [s, n] : by_size)
            if (n > most) most = n, size = s;
        std::string text = to_utf8(text_of(p));
        // The layout keeps no line count; a long text wraps.
        int lines = 1 + static_cast<int>(text.size() / 90);
        candidates.push_back({std::move(text), size / 2.0, bold * 2 > chars, lines, bp.page});
    }
    std::vector<int> levels = structure::find_headings(candidates, outline);
    document.heading_looks.assign(structure::kMaxHeadingLevel, structure::HeadingLook{0, true});
    std::vector<int> seen(structure::kMaxHeadingLevel, 0);
    for (size_t i = 0; i < body.size(); i++) {
        if (levels[i] <= 0) continue;
        body[i].paragraph->heading = levels[i];
        structure::HeadingLook& look = document.heading_looks[static_cast<size_t>(levels[i] - 1)];
        if (seen[static_cast<size_t>(levels[i] - 1)]++ == 0) look.size = candidates[i].size;
        look.bold = look.bold && candidates[i].bold;
    }

    std::vector<structure::ListParagraph> items;
    std::vector<size_t> index;  // into body
    for (size_t i = 0; i < body.size(); i++) {
        if (levels[i] > 0) continue;  // "I. Introduction" is a heading, not an item
        const Paragraph& p = *body[i].paragraph;
        double left = p.indent_left + p.first_line;
        double text_left = p.first_line < -1 ? p.indent_left : -1;
        if (text_left < 0 && !p.runs.empty()) {
            // One line: the text starts after the marker and its space, as wide as they are set.
            const std::u32string text = text_of(p);
            const RunStyle& style = p.runs.front().style;
            if (auto m = structure::parse_list_marker(candidates[i].text)) {
                double width = 0;
                size_t n = code_points(candidates[i].text, m->length);
                for (size_t k = 0; k < n && k < text.size(); k++)
                    width += text[k] == '\t' ? 0.5 * style.size
                                             : advance_em(style.font.c_str(), style.bold,
                                                          style.italic, text[k]) *
                                                   style.size;
                text_left = left + std::max(width, 0.6 * style.size);
            }
        }
        items.push_back({candidates[i].text, left, text_left});
        index.push_back(i);
    }
    structure::ListAnalysis lists = structure::find_lists(items);
    for (size_t k = 0; k < items.size(); k++) {
        const structure::ListItem& item = lists.items[k];
        if (item.list < 0) continue;
        Paragraph& p = *body[index[k]].paragraph;
        const structure::ListLevel& level =
            lists.lists[static_cast<size_t>(item.list)].levels[static_cast<size_t>(item.level)];
        drop_chars(p, code_points(items[k].text, item.marker_length));
        structure::ListLevel& look =
            lists.lists[static_cast<size_t>(item.list)].levels[static_cast<size_t>(item.level)];
        if (look.font.empty() && !p.runs.empty()) {
            look.font = p.runs.front().style.font;
            look.size = p.runs.front().style.size;
        }
        p.numbering = static_cast<int>(document.lists.size()) + item.list;
        p.level = item.level;
        p.indent_left = level.indent;
        p.first_line = -level.hanging;
        p.tab_stops.clear();
    }
    for (auto& l : lists.lists) document.lists.push_back(std::move(l));
}

}  // namespace tamsel::converter
