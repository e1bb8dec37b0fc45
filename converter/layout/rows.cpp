#include "converter/layout/rows.h"

#include <algorithm>
#include <cmath>

#include "converter/analyse/measure.h"
#include "converter/docx/xml_writer.h"
#include "converter/layout/lists.h"
#include "converter/model/characters.h"

namespace tamsel::converter::layout {
namespace {

// Pieces farther apart than this (in ems of the row) are kept apart by a tab, not a space.
constexpr double tab_gap = 1.5;
// Baselines closer than this (in ems) are one row's: a superscript, a slightly lower piece.
constexpr double same_baseline = 0.3;
// Pieces whose boxes overlap this share of the lower one's height stand side by side.
constexpr double side_by_side_overlap = 0.5;
// Pieces that come within this (points) of each other across are one after the other, not
// side by side.
constexpr double side_by_side_clearance = 1;
// A line joins one of the last few rows only: rows further up are done with.
constexpr long rows_looked_back = 3;
// A space this close to the piece's start (points) leads the piece; it ends no word.
constexpr double word_start_slack = 0.1;
// Bytes of the row's start that hold any numbering marker ("(xviii)" and its spaces).
constexpr size_t marker_chars = 24;
// Edges of two rows agree within the larger of these (points, ems of the row).
constexpr double same_edge_pt = 1.5;
constexpr double same_edge = 0.4;
// A row this close below or above another (ems, baseline to baseline) is a line of its
// paragraph.
constexpr double paragraph_pitch = 1.8;
// Sizes within this share of each other are one size.
constexpr double same_size_share = 0.12;

// Labels of a chart or cells of a table sit side by side at slightly different heights: one
// row with tabs keeps them from stacking up (and pushing the page's end onto another page).
bool beside(const Row& row, const Line& line) {
    double overlap = std::min(row.box.y1, line.box.y1) - std::max(row.box.y0, line.box.y0);
    if (overlap < side_by_side_overlap * std::min(row.box.height(), line.box.height()))
        return false;
    for (const Line* piece : row.pieces)
        if (piece->box.x1 > line.box.x0 - side_by_side_clearance &&
            piece->box.x0 < line.box.x1 + side_by_side_clearance)
            return false;
    return true;
}

// A justified right-to-left line of a few long words leaves gaps as wide as a table's between
// them; it shares both edges with a plain line of the same size just above or below it, where a
// table's cells or a chart's labels do not. Its words are joined by spaces the word processor
// stretches again: a tab there would break the line in two.
bool justified_line_of(const Row& row, const Row& next) {
    if (next.image >= 0 || next.table >= 0 || next.tabbed || next.pieces.empty()) return false;
    const double size = std::max(row.size, next.size);
    const double tolerance = std::max(same_edge_pt, same_edge * size);
    return std::fabs(row.size - next.size) < same_size_share * size &&
           std::fabs(row.baseline - next.baseline) < paragraph_pitch * size &&
           std::fabs(row.box.x0 - next.box.x0) < tolerance &&
           std::fabs(row.box.x1 - next.box.x1) < tolerance && mostly_right_to_left(next);
}

// Lines joined count as plain for the lines beside them: a paragraph may hold several such
// lines in a row, found from the plain line above them or below.
void join_justified_right_to_left_lines(std::vector<Row>& rows) {
    auto join = [&rows](size_t i) {
        Row& row = rows[i];
        if (row.tabbed && mostly_right_to_left(row) &&
            ((i > 0 && justified_line_of(row, rows[i - 1])) ||
             (i + 1 < rows.size() && justified_line_of(row, rows[i + 1]))))
            row.tabbed = false;
    };
    for (size_t i = 0; i < rows.size(); i++) join(i);
    for (size_t i = rows.size(); i-- > 0;) join(i);
}

}  // namespace

bool mostly_right_to_left(const Row& row) {
    size_t rtl = 0, letters = 0;
    for (const Line* piece : row.pieces)
        for (const Span& span : piece->spans)
            for (char32_t c : span.text)
                if (!is_space(c)) rtl += is_rtl(c), letters++;
    return rtl * 2 > letters;
}

bool tab_before_piece(const Row& row, size_t p) {
    return p > 0 && row.pieces[p]->box.x0 - row.pieces[p - 1]->box.x1 > tab_gap * row.size;
}

std::vector<Row> build_rows(std::vector<const Item*> items) {
    std::sort(items.begin(), items.end(), [](const Item* a, const Item* b) {
        double ka = a->line ? a->line->baseline : a->box.y0,
               kb = b->line ? b->line->baseline : b->box.y0;
        return ka < kb;
    });
    std::vector<Row> rows;
    for (const Item* it : items) {
        if (it->figure) continue;
        if (it->image >= 0 || it->table >= 0) {
            Row row;
            row.image = it->image;
            row.table = it->table;
            row.box = it->box;
            row.baseline = it->box.y1;
            row.size = 0;
            rows.push_back(row);
            continue;
        }
        const Line& line = *it->line;
        double size = line_size(line);
        Row* same = nullptr;
        for (auto r = rows.rbegin(); r != rows.rend() && r - rows.rbegin() < rows_looked_back; ++r)
            if (r->image < 0 && r->table < 0 &&
                (std::fabs(r->baseline - line.baseline) < same_baseline * std::max(size, r->size) ||
                 beside(*r, line))) {
                same = &*r;
                break;
            }
        if (!same) {
            rows.emplace_back();
            same = &rows.back();
            same->baseline = line.baseline;
        }
        same->pieces.push_back(&line);
        same->box.include(line.box);
        same->size = std::max(same->size, size);
    }
    for (Row& row : rows) {
        std::sort(row.pieces.begin(), row.pieces.end(),
                  [](const Line* a, const Line* b) { return a->box.x0 < b->box.x0; });
        for (size_t i = 1; i < row.pieces.size(); i++)
            if (tab_before_piece(row, i)) row.tabbed = true;
    }
    join_justified_right_to_left_lines(rows);
    return rows;
}

char32_t first_char(const Row& row) {
    for (const Line* l : row.pieces)
        for (const Span& s : l->spans)
            for (char32_t c : s.text)
                if (!is_space(c)) return c;
    return 0;
}

char32_t last_char(const Row& row) {
    for (auto l = row.pieces.rbegin(); l != row.pieces.rend(); ++l)
        for (auto s = (*l)->spans.rbegin(); s != (*l)->spans.rend(); ++s)
            for (auto c = s->text.rbegin(); c != s->text.rend(); ++c)
                if (!is_space(*c)) return *c;
    return 0;
}

double first_word_width(const Row& row) {
    if (row.pieces.empty()) return 0;
    const Line& l = *row.pieces.front();
    double start = l.box.x0;
    for (const Span& s : l.spans)
        for (size_t i = 0; i < s.text.size() && i < s.char_x.size(); i++) {
            if (is_space(s.text[i]) && s.char_x[i] > start + word_start_slack)
                return s.char_x[i] - start;
            // CJK text breaks after any character.
            if (is_cjk(s.text[i]))
                return (i + 1 < s.char_x.size() ? s.char_x[i + 1] : s.box.x1) - start;
        }
    return l.box.width();
}

namespace {

// The row's text as drawn, left to right, its pieces joined by spaces.
std::u32string drawn_text(const Row& row) {
    std::u32string text;
    for (const Line* l : row.pieces) {
        if (!text.empty()) text += U' ';
        for (const Span& s : l->spans) text += s.text;
    }
    return text;
}

// A right-to-left row drawn left to right, read from its right end: reversed, brackets
// mirrored, numbers in their own order. (Enough to find a numbering marker at its start.)
std::u32string read_from_the_right(std::u32string text) {
    std::reverse(text.begin(), text.end());
    for (char32_t& c : text)
        if (c == '(' || c == ')') c = c == '(' ? ')' : '(';
    for (size_t i = 0; i < text.size();) {
        size_t end = i;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') end++;
        std::reverse(text.begin() + static_cast<std::ptrdiff_t>(i),
                     text.begin() + static_cast<std::ptrdiff_t>(end));
        i = std::max(end, i + 1);
    }
    return text;
}

}  // namespace

bool starts_like_list_item(const Row& row) {
    // "1." "2)" "a)" "(iv)" at the start of the row, the marker perhaps a piece of its own.
    std::string head;
    if (mostly_right_to_left(row)) {
        const std::u32string text = read_from_the_right(drawn_text(row));
        const size_t lead = text.find_first_not_of(U" \u00A0");
        if (lead == std::u32string::npos) return false;
        if (is_bullet(text[lead])) return true;
        for (size_t i = lead; i < text.size() && head.size() < marker_chars; i++)
            append_utf8(head, text[i]);
    } else {
        if (is_bullet(first_char(row))) return true;
        for (const Line* l : row.pieces) {
            if (!head.empty()) head += ' ';
            for (const Span& s : l->spans)
                for (char32_t ch : s.text)
                    if (head.size() < marker_chars) append_utf8(head, ch);
        }
    }
    auto marker = structure::parse_list_marker(head);
    return marker && marker->kind != structure::ListKind::bullet;
}

double last_word_width(const Row& row) {
    if (row.pieces.empty()) return 0;
    const Line& l = *row.pieces.back();
    const double end = l.box.x1;
    double space = l.box.x0;  // where the rightmost space starts
    bool found = false;
    for (const Span& s : l.spans)
        for (size_t i = 0; i < s.text.size() && i < s.char_x.size(); i++)
            if (is_space(s.text[i]) && s.char_x[i] < end - word_start_slack && s.char_x[i] > space)
                space = s.char_x[i], found = true;
    if (!found) return l.box.width();
    double start = end;  // the first letter right of that space
    for (const Span& s : l.spans)
        for (size_t i = 0; i < s.text.size() && i < s.char_x.size(); i++)
            if (!is_space(s.text[i]) && s.char_x[i] > space) start = std::min(start, s.char_x[i]);
    return end - start;
}

bool has_char_starting_at(const Row& row, double x, double tolerance) {
    for (const Line* l : row.pieces)
        for (const Span& s : l->spans)
            for (size_t i = 0; i < s.text.size() && i < s.char_x.size(); i++)
                if (!is_space(s.text[i]) && std::fabs(s.char_x[i] - x) < tolerance &&
                    (i == 0 || is_space(s.text[i - 1]) || i == 0))
                    return true;
    return false;
}

std::u32string row_text(const Row& row) {
    std::u32string text;
    if (!row.pieces.empty())
        for (const Span& s : row.pieces.front()->spans) text += s.text;
    size_t lead = 0;
    while (lead < text.size() && is_space(text[lead])) lead++;
    return text.substr(lead);
}

}  // namespace tamsel::converter::layout
