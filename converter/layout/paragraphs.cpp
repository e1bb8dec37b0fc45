#include "converter/layout/paragraphs.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>

#include "converter/analyse/measure.h"
#include "converter/docx/xml_writer.h"
#include "converter/fit/letter_spacing.h"
#include "converter/fit/word_processor.h"
#include "converter/layout/lists.h"
#include "converter/layout/runs.h"
#include "converter/model/characters.h"

namespace tamsel::converter::layout {
namespace {

namespace wp = word_processor;

// Sizes in ems of the paragraph's text unless said otherwise.

// A row lower than the paragraph's pitch by up to a quarter of it, and half a point, is its
// next line: baselines of one paragraph jitter a little.
constexpr double pitch_slack = 1.25;
constexpr double pitch_margin = 0.5;  // points
// Without a pitch yet, a row less than this lower is the next line: a gap between paragraphs
// is wider.
constexpr double next_line_gap = 1.6;
// Sizes within this share of each other are one size (the PDF's matrices round).
constexpr double same_size_share = 0.12;
// The room a space takes before the next word, measuring whether it would have fitted.
constexpr double space_room = 0.3;
// A line ending within this of the column's edge had no room left.
constexpr double line_end_slack = 0.6;
// ... or within this of the paragraph's own measure (points).
constexpr double measure_slack = 1;
// Left edges within this are one edge.
constexpr double left_edge_tolerance = 0.6;
// A first line indented further than this starts something else.
constexpr double max_first_line_indent = 4;
// A centred line stands at least this far from both column edges...
constexpr double centred_margin = 1.5;
// ... with gaps on both sides that differ by less than this,
constexpr double centred_balance = 2;
// ... and two centred lines of a paragraph have centres this close;
constexpr double centres_close = 0.8;
// a centred line shorter than this share of the column is a line of its own (an address).
constexpr double centred_wrap_share = 0.5;
// Row edges agree within the larger of these (points, ems).
constexpr double edge_tolerance_pt = 1.5;
constexpr double edge_tolerance = 0.4;
// A single row is centred when both its gaps are over this, and it is no row of more than two
// pieces kept apart by tabs (a table's cells, which its tab stops place)...
constexpr double centred_gap = 2;
constexpr size_t most_centred_tabs = 1;
// ... and differ by less than the larger of these (points, share of the column's width).
constexpr double centring_tolerance_pt = 3;
constexpr double centring_tolerance_share = 0.08;
// A single row is flush right when it ends this close to the column's edge and starts past
// this share of the column.
constexpr double flush_right_gap = 0.5;
constexpr double flush_right_start_share = 0.3;
// Two rows that share both edges and end this close to the column's edge fill the measure.
constexpr double full_measure_gap = 2;
// A justified paragraph ending further from the column's edge keeps that as its right indent.
constexpr double right_indent_gap = 0.5;
// Letters this little taller than their exact line (points; the PDF's pitch rounds) show whole.
constexpr double clip_slack = 0.5;
// Tab positions closer than this (points) are one stop.
constexpr double same_tab_stop = 2;
// Room given to the piece after a tab, on the right (and both sides when centred).
constexpr double tab_piece_room = 1;

// The text of a row as its paragraph's runs will hold it (pieces joined by a space, or a tab
// when far apart), with the page x where each character starts.
void row_chars(const Row& row, std::u32string& text, std::vector<double>& xs) {
    for (size_t p = 0; p < row.pieces.size(); p++) {
        const Line& piece = *row.pieces[p];
        if (p > 0) {
            bool tab = row.tabbed && tab_before_piece(row, p);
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

namespace {

// ---- Entries of a table of contents --------------------------------------------------------

// A leader is at least this many dots between an entry's title and its page.
constexpr size_t min_leader_dots = 3;
constexpr size_t min_roman_leader_dots = 5;
// A page label longer than this is text, not a page number.
constexpr size_t max_page_label = 8;

bool leader_dot(char32_t c) {
    return c == '.' || c == 0x00B7 || c == 0x2024 || c == 0x2026 || c == 0x22C5;
}

bool page_label_char(char32_t c) {
    if (c >= '0' && c <= '9') return true;
    switch (c) {
        case 'i':
        case 'v':
        case 'x':
        case 'l':
        case 'c':
        case 'd':
        case 'm':
        case 'I':
        case 'V':
        case 'X':
        case 'L':
        case 'C':
        case 'D':
        case 'M':
            return true;
        default:
            return false;
    }
}

struct Leader {
    size_t start = 0;  // the first character after the title (a space or a dot)
    size_t label = 0;  // the page label's first character
};

// Where a text that ends in a dot leader and a page label ("Purpose ....... 12") has them;
// nothing for other text, and for a title left empty.
std::optional<Leader> find_leader(std::u32string_view text) {
    auto space = [](char32_t c) { return c == ' ' || c == '\t' || c == 0xA0; };
    size_t end = text.size();
    while (end > 0 && space(text[end - 1])) end--;
    size_t label = end;
    while (label > 0 && page_label_char(text[label - 1])) label--;
    if (label == end || end - label > max_page_label) return std::nullopt;
    size_t start = label, dots = 0;
    while (start > 0 && (space(text[start - 1]) || leader_dot(text[start - 1]))) {
        start--;
        if (text[start] == 0x2026)
            dots += 3;
        else if (leader_dot(text[start]))
            dots++;
    }
    // Roman labels need a longer leader: prose may end in "... mix".
    const bool digits = text[label] >= '0' && text[label] <= '9';
    if (dots < (digits ? min_leader_dots : min_roman_leader_dots) || start == 0)
        return std::nullopt;
    return Leader{start, label};
}

bool ends_with_leader(const Row& row) {
    std::u32string text;
    std::vector<double> xs;
    row_chars(row, text, xs);
    return find_leader(text).has_value();
}

// Takes the leader out of the runs of an entry and puts a tab before its page label; false
// when the runs do not end in one.
bool leader_to_tab(std::vector<Run>& runs) {
    std::u32string text;
    for (const Run& r : runs) {
        if (r.tab_before) text.push_back(U'\t');
        text += r.text;
    }
    const std::optional<Leader> leader = find_leader(text);
    if (!leader) return false;
    // A raised or lowered number after the dots is a note's mark after an ellipsis, no page.
    size_t offset = 0;
    for (const Run& r : runs) {
        offset += (r.tab_before ? 1 : 0) + r.text.size();
        if (offset > leader->label) {
            if (r.style.vert_align != VertAlign::baseline) return false;
            break;
        }
    }
    std::vector<Run> out;
    size_t at = 0;  // offset of the run's first character in `text`
    bool tab_given = false;
    for (Run& r : runs) {
        if (r.tab_before) at++;
        const size_t begin = at, end = at + r.text.size();
        at = end;
        if (end <= leader->start) {
            out.push_back(std::move(r));
            continue;
        }
        if (begin < leader->start) {
            Run title = r;
            title.text = r.text.substr(0, leader->start - begin);
            out.push_back(std::move(title));
        }
        if (end > leader->label) {
            Run label = r;
            const size_t from = leader->label > begin ? leader->label - begin : 0;
            label.text = r.text.substr(from);
            label.tab_before = !tab_given;
            tab_given = true;
            out.push_back(std::move(label));
        }
    }
    runs = std::move(out);
    return tab_given;
}

bool plain_text(const Row& row) {
    return row.image < 0 && row.table < 0 && !row.tabbed;
}

// Whether `row` comes close enough below the paragraph's last row: within the paragraph's line
// pitch once it has one, else within a usual line's.
bool close_below(const std::vector<const Row*>& para, const Row& row, double size) {
    double delta = row.baseline - para.back()->baseline;
    double pitch = para.size() >= 2 ? para[1]->baseline - para[0]->baseline : 0;
    return delta > 0 &&
           (pitch > 0 ? delta < pitch * pitch_slack + pitch_margin : delta < next_line_gap * size);
}

// Whether the paragraph's last row ends where the line had to wrap: the first word of `row`
// would not have fitted after it (in the column, or within the paragraph's measure where that
// is known).
bool wrapped_before(const std::vector<const Row*>& para, const Row& row, double size, double col_x1,
                    bool in_cell) {
    const Row& prev = *para.back();
    // A line ending in a hyphen before a word goes on in the next.
    bool hyphenated = is_hyphen(last_char(prev)) && is_letter(first_char(row));
    double needed = prev.box.x1 + first_word_width(row) + space_room * size;
    bool measure_known =
        in_cell || para.size() >= 2 || is_cjk(first_char(row)) || is_cjk(last_char(prev));
    return hyphenated || needed > col_x1 - line_end_slack * size ||
           (measure_known && needed > para.front()->box.x1 + measure_slack);
}

// Right-to-left lines wrap at their left end and start at their right: the paragraph's last
// row ends where the line had to wrap when the first word of `row` (its rightmost) would not
// have fitted before it.
bool wrapped_before_right_to_left(const std::vector<const Row*>& para, const Row& row, double size,
                                  double col_x0, bool in_cell) {
    const Row& prev = *para.back();
    double needed = prev.box.x0 - last_word_width(row) - space_room * size;
    bool measure_known = in_cell || para.size() >= 2;
    return needed < col_x0 + line_end_slack * size ||
           (measure_known && needed < para.front()->box.x0 - measure_slack);
}

// Whether `row` ends where the paragraph's lines after its first end, or at its first line's end
// give or take a first-line indent, as a right-to-left paragraph's lines start.
bool right_edge_fits(const std::vector<const Row*>& para, const Row& row, double size) {
    if (para.size() >= 2)
        return std::fabs(row.box.x1 - para[1]->box.x1) < left_edge_tolerance * size;
    double d = row.box.x1 - para[0]->box.x1;  // first-line indent when positive
    return d > -left_edge_tolerance * size && d < max_first_line_indent * size;
}

// Whether `row` starts where the paragraph's lines after its first start, or below its first
// line's start give or take a first-line indent (or a list item's text).
bool left_edge_fits(const std::vector<const Row*>& para, const Row& row, double size) {
    if (para.size() >= 2)
        return std::fabs(row.box.x0 - para[1]->box.x0) < left_edge_tolerance * size;
    double d = para[0]->box.x0 - row.box.x0;  // first-line indent when positive
    return (d > -left_edge_tolerance * size && d < max_first_line_indent * size) ||
           (d < 0 && has_char_starting_at(*para[0], row.box.x0, left_edge_tolerance * size));
}

// A long centred line wraps onto the centred line below it; a short one is a line of its own
// (an address block).
bool centred_wrap(const Row& prev, const Row& row, double size, double col_x0, double col_x1) {
    auto centred_in_column = [&](const Row& r) {
        double l = r.box.x0 - col_x0, rr = col_x1 - r.box.x1;
        return l > centred_margin * size && std::fabs(l - rr) < centred_balance * size;
    };
    return std::fabs(row.box.cx() - prev.box.cx()) < centres_close * size &&
           centred_in_column(row) && centred_in_column(prev) &&
           prev.box.width() > centred_wrap_share * (col_x1 - col_x0);
}

// Whether `row` goes on the paragraph whose rows so far are `para`.
bool continues(const std::vector<const Row*>& para, const Row& row, double col_x0, double col_x1,
               bool in_cell) {
    const Row& prev = *para.back();
    // An entry of a table of contents ends at its page number.
    if (ends_with_leader(prev)) return false;
    if (!plain_text(row) || !plain_text(prev)) return false;
    double size = std::max(row.size, prev.size);
    bool same_size = std::fabs(row.size - prev.size) < same_size_share * size;
    if (!close_below(para, row, size) || !same_size || starts_like_list_item(row)) return false;
    if (mostly_right_to_left(prev) && mostly_right_to_left(row) &&
        right_edge_fits(para, row, size) &&
        wrapped_before_right_to_left(para, row, size, col_x0, in_cell))
        return true;
    return (left_edge_fits(para, row, size) && wrapped_before(para, row, size, col_x1, in_cell)) ||
           centred_wrap(prev, row, size, col_x0, col_x1);
}

// Where the paragraph's rows stand across the column.
struct RowsExtent {
    double left, right;  // the leftmost start and the rightmost end
    double body_left;    // the leftmost start after the first row (the first row's when alone)
};

RowsExtent extent_of(const ParagraphRows& para) {
    const Row& first = *para.rows.front();
    RowsExtent e{first.box.x0, first.box.x1, first.box.x0};
    for (size_t i = 0; i < para.rows.size(); i++) {
        const Row& r = *para.rows[i];
        e.right = std::max(e.right, r.box.x1);
        if (i == 1) e.body_left = r.box.x0;
        if (i >= 1) e.body_left = std::min(e.body_left, r.box.x0);
        e.left = std::min(e.left, r.box.x0);
    }
    return e;
}

// The alignment the rows' edges show: several rows by the edges they share, a single row by its
// place in the column.
Align alignment_of(const ParagraphRows& para, const RowsExtent& e, double size, double col_x0,
                   double col_x1) {
    const Row& first = *para.rows.front();
    double tolerance = std::max(edge_tolerance_pt, edge_tolerance * size);
    size_t n = para.rows.size();
    double gap_left = e.left - col_x0, gap_right = col_x1 - e.right;
    if (n < 2) {
        size_t tabs = 0;
        for (size_t p = 1; first.tabbed && p < first.pieces.size(); p++)
            tabs += tab_before_piece(first, p);
        if (gap_left > centred_gap * size && tabs <= most_centred_tabs &&
            std::fabs(gap_left - gap_right) <
                std::max(centring_tolerance_pt, centring_tolerance_share * (col_x1 - col_x0)))
            return Align::center;
        if (gap_right < flush_right_gap * size &&
            gap_left > flush_right_start_share * (col_x1 - col_x0))
            return Align::right;
        return Align::left;
    }
    bool lefts = true, rights = true, centres = true;
    for (size_t i = 0; i < n; i++) {
        const Row& r = *para.rows[i];
        if (i > 0 && std::fabs(r.box.x0 - e.body_left) > tolerance) lefts = false;
        if (i + 1 < n && std::fabs(r.box.x1 - e.right) > tolerance) rights = false;
        if (std::fabs(r.box.cx() - first.box.cx()) > tolerance) centres = false;
    }
    bool last_short = para.rows.back()->box.x1 < e.right - tolerance;
    if (n == 2 && lefts && rights && !last_short) return Align::left;
    if (lefts && rights && (n >= 3 || last_short || e.right > col_x1 - full_measure_gap * size))
        return Align::justify;
    if (lefts) return Align::left;
    if (centres) return Align::center;
    if (rights) return Align::right;
    return Align::left;
}

// A right-to-left paragraph's lines start at their right end and its short last line ends
// short of the left: its alignment is that of its rows mirrored, sides swapped back.
Align right_to_left_alignment(const ParagraphRows& para, double size, double col_x0,
                              double col_x1) {
    std::vector<Row> rows;
    for (const Row* r : para.rows) {
        Row m = *r;
        m.box.x0 = col_x0 + col_x1 - r->box.x1;
        m.box.x1 = col_x0 + col_x1 - r->box.x0;
        rows.push_back(std::move(m));
    }
    ParagraphRows mirrored;
    for (const Row& r : rows) mirrored.rows.push_back(&r);
    const Align align = alignment_of(mirrored, extent_of(mirrored), size, col_x0, col_x1);
    if (align == Align::left) return Align::right;
    if (align == Align::right) return Align::left;
    return align;
}

void set_indents(Paragraph& p, const Row& first, const RowsExtent& e, double size, double col_x0,
                 double col_x1) {
    double gap_right = col_x1 - e.right;
    switch (p.align) {
        case Align::left:
        case Align::justify:
            p.indent_left = std::max(0.0, e.body_left - col_x0);
            p.first_line = (first.box.x0 - col_x0) - p.indent_left;
            if (p.indent_left + p.first_line < 0) p.first_line = -p.indent_left;
            if (p.align == Align::justify && gap_right > right_indent_gap * size)
                p.indent_right = gap_right;
            break;
        case Align::center: {
            double centre = (e.left + e.right) / 2, mid = (col_x0 + col_x1) / 2;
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
}

// Whether the rows hold mostly right-to-left letters: their lines start at their right end.
bool reads_right_to_left(const ParagraphRows& para) {
    int rtl = 0, total = 0;
    for (const Row* row : para.rows)
        for (const Line* piece : row->pieces)
            for (const Span& span : piece->spans)
                for (char32_t c : span.text) rtl += is_rtl(c), total++;
    return rtl * 2 > total;
}

// Indents of a right-to-left paragraph: its first line's indent and hanging are on its start
// side, the right, so the rows are measured from there (as the left-to-right ones mirrored);
// `indent_left` and `indent_right` stay the left and right sides.
void set_right_to_left_indents(Paragraph& p, const ParagraphRows& para, const RowsExtent& e,
                               double size, double col_x0, double col_x1) {
    const double mirror = col_x0 + col_x1;
    Row first = *para.rows.front();
    first.box.x0 = mirror - first.box.x1;
    double body_right = para.rows.front()->box.x1;
    for (size_t i = 1; i < para.rows.size(); i++)
        body_right = i == 1 ? para.rows[i]->box.x1 : std::max(body_right, para.rows[i]->box.x1);
    const RowsExtent mirrored{mirror - e.right, mirror - e.left, mirror - body_right};
    const Align align = p.align;
    if (align == Align::left || align == Align::right)
        p.align = align == Align::left ? Align::right : Align::left;
    set_indents(p, first, mirrored, size, col_x0, col_x1);
    p.align = align;
    std::swap(p.indent_left, p.indent_right);
}

// A right-to-left paragraph's tab stops are measured from its start, the column's right edge,
// each to where the piece after the tab in reading order starts: the right end of the piece
// left of the gap.
std::vector<double> right_to_left_tabs(const ParagraphRows& para, double col_x1) {
    std::vector<double> tabs;
    for (const Row* row : para.rows)
        for (size_t p = 1; row->tabbed && p < row->pieces.size(); p++)
            if (tab_before_piece(*row, p)) tabs.push_back(col_x1 - row->pieces[p - 1]->box.x1);
    return tabs;
}

// Tab stops at the pieces' starts (one for pieces that start together).
void set_tab_stops(Paragraph& p, std::vector<double> tabs, double size, bool right_to_left) {
    std::sort(tabs.begin(), tabs.end());
    for (double t : tabs)
        if (p.tab_stops.empty() || t - p.tab_stops.back() > same_tab_stop) p.tab_stops.push_back(t);
    // The piece after the last tab may end at the column's edge in the PDF; set in a substitute
    // font it can come out a little wider and would wrap onto a line of its own. (A right-to-left
    // paragraph flush right ends on the left.)
    if (!p.tab_stops.empty() && right_to_left && p.align == Align::right)
        p.indent_left = std::min(p.indent_left, -(tab_piece_room * size));
    if (!p.tab_stops.empty() && !right_to_left && p.align == Align::left)
        p.indent_right = std::min(p.indent_right, -(tab_piece_room * size));
    // A centred one gets that room on both sides, which keeps its centre.
    if (!p.tab_stops.empty() && p.align == Align::center && p.indent_right >= 0) {
        p.indent_left -= tab_piece_room * size;
        p.indent_right -= tab_piece_room * size;
    }
}

// A paragraph mostly in right-to-left script reads from the right (its rows are each in
// reading order already).
void set_direction(Paragraph& p) {
    int rtl = 0;
    for (const Run& r : p.runs)
        rtl += r.style.script == Script::rtl ? static_cast<int>(r.text.size()) : 0;
    int total = 0;
    for (const Run& r : p.runs) total += static_cast<int>(r.text.size());
    p.rtl = rtl * 2 > total;
}

// The size of the largest letters of the runs, which the line must hold. Runs of spaces alone
// (set at a huge size in some PDFs) show nothing: they take the paragraph's `size`, and so does
// raised or lowered text, which is written larger than it shows.
double tallest_text(std::vector<Run>& runs, double size) {
    double tallest = 0;
    for (Run& r : runs) {
        const bool blank = std::all_of(r.text.begin(), r.text.end(), [](char32_t c) {
            return c == ' ' || c == 0xA0 || c == 0x200B;
        });
        if (blank && r.style.size > size) r.style.size = size;
        // Letters and digits only: a bullet or a brace drawn large is no text the line holds.
        const bool words = std::any_of(r.text.begin(), r.text.end(), [](char32_t c) {
            return is_letter(c) || (c >= '0' && c <= '9') || is_cjk(c);
        });
        if (words && r.style.vert_align == VertAlign::baseline && r.field == Field::none)
            tallest = std::max(tallest, r.style.size);
    }
    return tallest;
}

// An entry of a table of contents: one paragraph whose page number stands at a right tab
// stop with a dot leader where the PDF's number ends, instead of literal dots that a substitute
// font sets wider or narrower. Left tab stops before the leader stay.
bool leader_entry(Paragraph& p, const Row& last, double col_x0, double col_x1,
                  const std::vector<double>& tabs) {
    if (!leader_to_tab(p.runs)) return false;
    std::u32string text;
    std::vector<double> xs;
    row_chars(last, text, xs);
    const std::optional<Leader> leader = find_leader(text);
    const double leader_x = leader && leader->start < xs.size() ? xs[leader->start] : last.box.x1;
    std::vector<double> kept;
    for (double t : tabs)
        if (t + col_x0 < leader_x - same_tab_stop) kept.push_back(t);
    std::sort(kept.begin(), kept.end());
    for (double t : kept)
        if (p.tab_stops.empty() || t - p.tab_stops.back() > same_tab_stop) p.tab_stops.push_back(t);
    // Tabs of the runs past the kept stops would jump to the leader's stop: spaces instead.
    size_t tabs_left = p.tab_stops.size();
    for (size_t i = 0; i < p.runs.size(); i++) {
        Run& r = p.runs[i];
        if (!r.tab_before) continue;
        const bool label =
            i + 1 == p.runs.size() || std::none_of(p.runs.begin() + i + 1, p.runs.end(),
                                                   [](const Run& n) { return n.tab_before; });
        if (label) continue;
        if (tabs_left > 0) {
            tabs_left--;
        } else {
            r.tab_before = false;
            r.text.insert(r.text.begin(), U' ');
        }
    }
    const double width = col_x1 - col_x0;
    p.leader_tab = std::clamp(last.box.x1 - col_x0, p.indent_left + 1, width);
    if (p.align != Align::left) {
        p.align = Align::left;
        p.indent_left = std::max(0.0, p.indent_left);
    }
    p.indent_right = std::max(0.0, width - p.leader_tab);
    return true;
}

}  // namespace

std::vector<ParagraphRows> group_paragraphs(const std::vector<Row>& rows, double col_x0,
                                            double col_x1, bool in_cell) {
    std::vector<ParagraphRows> out;
    for (const Row& row : rows) {
        if (!out.empty() && continues(out.back().rows, row, col_x0, col_x1, in_cell))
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
    double pitch = deltas.empty() ? size * wp::single_line_pitch : median(deltas);
    pitch = std::max(pitch, size * wp::min_exact_line);
    p.line_spacing = pitch;
    placed.top = first.baseline - wp::baseline_in_exact_line * pitch;
    placed.bottom = para.rows.back()->baseline + wp::below_baseline_in_exact_line * pitch;

    const RowsExtent extent = extent_of(para);
    const bool right_to_left = reads_right_to_left(para);
    p.align = right_to_left ? right_to_left_alignment(para, size, col_x0, col_x1)
                            : alignment_of(para, extent, size, col_x0, col_x1);
    if (right_to_left)
        set_right_to_left_indents(p, para, extent, size, col_x0, col_x1);
    else
        set_indents(p, first, extent, size, col_x0, col_x1);
    std::vector<double> tabs;
    const fit::LineFit fit = fit::fit_lines(para, p, col_x0, col_x1, size, in_flow);
    p.runs = make_runs(ctx, para, col_x0, tabs, fit.letter_spacing, fit.rtl_scale, fit.soft_hyphen);
    if (!leader_entry(p, *para.rows.back(), col_x0, col_x1, tabs))
        set_tab_stops(p, right_to_left ? right_to_left_tabs(para, col_x1) : std::move(tabs), size,
                      right_to_left);
    // An exact line lower than its text clips it: the line is at least its largest letters.
    const double tallest = tallest_text(p.runs, size);
    if (tallest * wp::min_exact_line > p.line_spacing + clip_slack) {
        pitch = tallest * wp::min_exact_line;
        p.line_spacing = pitch;
        placed.top = first.baseline - wp::baseline_in_exact_line * pitch;
        placed.bottom = para.rows.back()->baseline + wp::below_baseline_in_exact_line * pitch;
    } else if (deltas.empty()) {
        placed.least_line =
            std::max(size * wp::min_exact_line, tallest * wp::min_exact_line - clip_slack);
    }
    set_direction(p);
    // Widened on its end side; a centred paragraph on both, which keeps its centre.
    if (p.align == Align::center) {
        p.indent_left -= fit.widen / 2;
        p.indent_right -= fit.widen / 2;
    } else {
        (p.rtl ? p.indent_left : p.indent_right) -= fit.widen;
    }
    p.facts = facts_of(p.runs, static_cast<int>(para.rows.size()));
    if (!p.rtl) p.facts.marker_end = marker_end(first, col_x0);
    return placed;
}

void fit_under(Placed& placed, double above) {
    Paragraph& p = placed.paragraph;
    const double baseline = placed.top + wp::baseline_in_exact_line * p.line_spacing;
    // A line beside the one above (a label at another height) is stacked, not shrunk.
    if (placed.least_line <= 0 || baseline <= above) return;
    const double room = (baseline - above) / wp::baseline_in_exact_line;
    if (room >= p.line_spacing) return;
    p.line_spacing = std::max(room, placed.least_line);
    placed.top = baseline - wp::baseline_in_exact_line * p.line_spacing;
    placed.bottom = baseline + wp::below_baseline_in_exact_line * p.line_spacing;
}

}  // namespace tamsel::converter::layout
