#include "converter/fit/letter_spacing.h"

#include <algorithm>
#include <cmath>

#include "converter/analyse/fonts.h"
#include "converter/fit/arabic_metrics.h"
#include "converter/fit/metrics.h"
#include "converter/fit/word_processor.h"
#include "converter/layout/runs.h"
#include "converter/model/characters.h"

namespace tamsel::converter::fit {

using layout::first_char;
using layout::last_char;

namespace {

namespace wp = word_processor;

// Room for a row that sets no letter spacing of its own.
constexpr double unlimited = 1e9;
// A glyph set in a fallback font runs longer still: this share more to spare.
constexpr double fallback_margin = 0.01;
// Letters are condensed by at most this much (ems): more reads badly and would hide a wrong
// measure.
constexpr double max_condense = 0.15;
// A narrower substitute is spread by at most this much (ems), only as far as keeps each line's
// words on it: more reads badly.
constexpr double max_spread = 0.08;
// A paragraph in the PDF's own font is widened by at most this share of its measure (rounding,
// kerning pairs and the shrunk spaces of a tight justified line): more is another font, which
// widening would not mend.
constexpr double max_widen = 0.06;
// A ragged paragraph condensed to fit gets this much more (points a letter) than it just needs.
constexpr double condense_margin = 0.02;
// Joined letters are narrowed to at least this share of their width (percent).
constexpr int narrowest_scale = 60;

// A row as the word processor sets it at its natural letter spacing, in the families it is
// written in.
struct RowMeasure {
    double natural = 0;       // its width
    int chars = 0;            // characters it holds, spaces between its pieces included
    int spaced = 0;           // of which in a substitute font: those letter spacing moves
    double scaled = 0;        // width of its right-to-left runs in a substitute font, narrowed
                              // rather than spaced (their letters are joined)
    bool unmeasured = false;  // a symbol or a glyph without a character, set in a fallback font
    double tail = 0;          // width of its last word, and its characters: the piece of a word
    int tail_chars = 0;       // split at its end goes to the next row with the rest of the word
    int tail_spaced = 0;
    double head = 0;          // width of its first word, which the row before takes if it has room
    int head_spaced = 0;      // its characters in a substitute font
    double last = 0;          // width of its last character (the hyphen of a word split at its end)
    bool ends_space = false;  // it ends with a space, which joins it to the next row and may
                              // hang past the line's end
    bool monospaced = false;  // some of its spaced characters are in the monospaced substitute
    // Of its spaced characters, those that end a run in a row holding CJK text, where runs
    // change at every switch between CJK and other letters: LibreOffice condenses every letter
    // of a run but its last.
    int run_ends = 0;
    // The spaced characters a negative letter spacing moves in both word processors.
    int condensed() const { return std::max(1, spaced - run_ends); }
};

// Sides of East Asian autospacing: ideographs, kana and hangul (not their punctuation), and
// Latin letters and digits.
enum class AutospaceSide { none, east_asian, latin };
AutospaceSide autospace_side(char32_t c) {
    if (is_cjk(c)) {
        const bool punctuation = (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
        return punctuation ? AutospaceSide::none : AutospaceSide::east_asian;
    }
    return is_letter(c) || (c >= '0' && c <= '9') ? AutospaceSide::latin : AutospaceSide::none;
}

bool ends_split_word(const layout::Row& row, const layout::Row& next) {
    return is_hyphen(last_char(row)) && is_letter(first_char(next));
}

// The advance of the span's character `i` in the PDF: its own font's glyph width as drawn.
double pdf_advance(const Span& span, size_t i) {
    if (span.char_x.size() != span.text.size())
        return span.box.width() / std::max<size_t>(1, span.text.size());
    const double next = i + 1 < span.char_x.size() ? span.char_x[i + 1] : span.box.x1;
    return std::max(0.0, next - span.char_x[i]);
}

// The family these metrics measure the same as `family` (the PDF's font's own widths), or null.
const char* metric_twin(const std::string& family) {
    for (const char* twin : {"Arial", "Times New Roman", "Courier New"})
        if (family == twin) return twin;
    if (family == "Liberation Sans") return "Arial";
    if (family == "Liberation Serif") return "Times New Roman";
    if (family == "Liberation Mono") return "Courier New";
    return nullptr;
}

// The space of a family readers have that these metrics do not measure (its letters are measured
// by the PDF's own widths, but a TeX PDF draws no space): DejaVu's is far wider than Arial's.
double own_space_em(const std::string& family, bool bold) {
    static const struct {
        const char* family;
        double regular, bold;
    } spaces[] = {{"DejaVu Sans", 0.318, 0.348},
                  {"DejaVu Serif", 0.318, 0.348},
                  {"DejaVu Sans Mono", 0.602, 0.602},
                  {"Calibri", 0.226, 0.226},
                  {"Carlito", 0.226, 0.226},
                  {"Cambria", 0.22, 0.22},
                  {"Caladea", 0.22, 0.22}};
    for (const auto& s : spaces)
        if (family == s.family) return bold ? s.bold : s.regular;
    return 0;
}

// The row's piece that its last tab leads to (0 for a row with no tab): from its tab stop on,
// the row is set as on a line of its own.
size_t after_last_tab(const layout::Row& row) {
    size_t p = row.pieces.size();
    while (row.tabbed && --p > 0)
        if (layout::tab_before_piece(row, p)) return p;
    return 0;
}

// The row's piece that its first tab leads to (0 for a row with no tab).
size_t first_tab(const layout::Row& row) {
    for (size_t p = 1; row.tabbed && p < row.pieces.size(); p++)
        if (layout::tab_before_piece(row, p)) return p;
    return 0;
}

// Pieces [from, to) of the row. `carried`: the end of a word split at the end of the row
// before, which this row takes whole, without the hyphen.
RowMeasure measure_pieces(const layout::Row& row, size_t from, size_t to,
                          const RowMeasure* carried) {
    RowMeasure m;
    m.natural = carried ? carried->tail - carried->last : 0;
    m.chars = carried ? carried->tail_chars - 1 : 0;
    m.spaced = carried ? std::max(0, carried->tail_spaced - 1) : 0;
    double word = 0;
    int word_chars = 0, word_spaced = 0;
    bool last_substitute = false;
    double last_space = wp::space_width;  // ems, in the font of the text before
    int mono = 0, run_ends = 0;
    bool cjk = false;
    AutospaceSide side = AutospaceSide::none;  // of the character before
    double side_size = 0;
    for (size_t p = from; p < to; p++) {
        const Line* piece = row.pieces[p];
        side = AutospaceSide::none;
        if (m.chars > 0) {
            m.natural += last_space * row.size, m.chars++;
            m.spaced += last_substitute ? 1 : 0;
            word = 0, word_chars = 0, word_spaced = 0;
        }
        for (const Span& span : piece->spans) {
            const FontChoice font =
                choose_font(span.font, span.serif, span.monospaced, span.carried_family);
            const bool substitute = shown_in_substitute(span);
            const bool narrowed = substitute && layout::is_rtl_span(span);
            last_substitute = substitute && !narrowed;
            const char* twin = substitute ? nullptr : metric_twin(font.family);
            const double own_space = substitute ? 0 : own_space_em(font.family, span.bold);
            last_space = std::max(wp::space_width, own_space);
            // The span as read: the word processor joins each Arabic letter to the one before.
            const std::u32string read(span.text.rbegin(), span.text.rend());
            // The size it is written at: whole half-points.
            const double size = std::max(1.0, std::round(span.size * 2) / 2);
            for (size_t i = 0; i < span.text.size(); i++) {
                const char32_t c = span.text[i];
                cjk = cjk || is_cjk(c);
                const bool run_end = i + 1 == span.text.size() ||
                                     (is_cjk(c) != is_cjk(span.text[i + 1]) && !is_space(c));
                run_ends += substitute && !narrowed && run_end ? 1 : 0;
                const AutospaceSide own_side = autospace_side(c);
                const double autospace = own_side != AutospaceSide::none &&
                                                 side != AutospaceSide::none && own_side != side
                                             ? wp::cjk_latin_autospace * std::max(size, side_size)
                                             : 0;
                side = own_side, side_size = size;
                const double w =
                    autospace +
                    (substitute && is_arabic(c)
                         ? arabic_advance_em(span.bold, read, read.size() - 1 - i) * size
                     : is_space(c) && own_space > 0 ? own_space * size
                     : substitute || is_space(c) || twin
                         ? advance_em(twin ? twin : font.measured_as().c_str(), span.bold,
                                      span.italic, c) *
                               size
                         : pdf_advance(span, i) * size / span.size);
                m.natural += w, m.last = w, m.ends_space = is_space(c);
                m.chars++;
                m.spaced += substitute && !narrowed ? 1 : 0;
                mono += substitute && !narrowed && font.family == "Courier New" ? 1 : 0;
                m.scaled += narrowed ? w : 0;
                // Symbols, a symbol font's private glyphs, a glyph with no character.
                m.unmeasured = m.unmeasured || (c >= 0x2100 && c < 0x2C00) ||
                               (c >= 0xE000 && c < 0xF900) || c >= 0xFFF0;
                if (is_space(c) && m.head == 0)
                    m.head = m.natural - w, m.head_spaced = m.spaced - (substitute ? 1 : 0);
                if (is_space(c))
                    word = 0, word_chars = 0, word_spaced = 0;
                else
                    word += w, word_chars++, word_spaced += last_substitute ? 1 : 0;
            }
        }
    }
    m.tail = word, m.tail_chars = word_chars, m.tail_spaced = word_spaced;
    if (m.head == 0) m.head = m.natural, m.head_spaced = m.spaced;
    m.monospaced = mono > 0;
    m.run_ends = cjk ? run_ends : 0;
    return m;
}

// A tabbed row is measured from its last tab on.
RowMeasure measure_row(const layout::Row& row, const RowMeasure* carried) {
    return measure_pieces(row, after_last_tab(row), row.pieces.size(), carried);
}

// Letter spacings (points) between `low`, what keeps the next row's first word off a row, and
// `high`, what lets it fit.
struct Interval {
    double low = -unlimited, high = unlimited;
    bool empty() const { return low > high; }
    Interval meet(const Interval& o) const {
        return {std::max(low, o.low), std::min(high, o.high)};
    }
    Interval within(double least, double most) const {
        return {std::clamp(low, least, most), std::clamp(high, least, most)};
    }
    // None where none holds; else, in whole twips, condensed as far as fits (a ragged row, its
    // end not pinned, a little further) or spread a little past what keeps the next word off.
    // Where both cannot hold, fitting wins.
    double chosen(bool justified) const {
        if (low <= 0 && high >= 0) return 0;
        const double t = wp::twips_per_point, fits = std::floor(high * t);
        if (high < 0)
            return std::min(fits,
                            std::max(std::floor((high - (justified ? 0 : condense_margin)) * t),
                                     std::ceil(low * t))) /
                   t;
        return std::min(fits, std::ceil((low + condense_margin) * t)) / t;
    }
};

// What the row has to spare at its natural letter spacing, in points (negative: it runs over).
double spare_of(const RowMeasure& m, double start, double end, bool in_flow) {
    const double set = m.natural - (m.ends_space ? m.last : 0);
    double spare = end - start - set * wp::width_overrun - wp::line_overrun;
    // A line of the flow holding a glyph these metrics do not know runs a little longer than
    // measured: the word processor sets it in a fallback font; wrapped, it would push the page's
    // end down (in a cell it only grows its row, which the rows below make up for).
    if (in_flow && m.unmeasured) spare -= fallback_margin * m.natural;
    return spare;
}

}  // namespace

bool shown_in_substitute(const Span& span) {
    return choose_font(span.font, span.serif, span.monospaced, span.carried_family).fitted() ||
           layout::is_cjk_span(span);
}

namespace {

// The fit of the paragraph's lines; a row marked in `kept` keeps the word split at its end
// broken there (a soft hyphen): the next row is measured without the word's beginning.
LineFit fit_with_breaks(const layout::ParagraphRows& para, const Paragraph& p, double col_x0,
                        double col_x1, double size, bool in_flow, const std::vector<bool>& kept) {
    const size_t n = para.rows.size();
    // Row `i` ends with a piece of a word that the word processor sets whole on the next row.
    auto split = [&](size_t i) {
        return i + 1 < n && !kept[i] && ends_split_word(*para.rows[i], *para.rows[i + 1]);
    };
    std::vector<RowMeasure> rows;
    for (size_t i = 0; i < n; i++)
        rows.push_back(measure_row(*para.rows[i], i > 0 && split(i - 1) ? &rows.back() : nullptr));
    auto start_of = [&](size_t i) {
        const layout::Row& row = *para.rows[i];
        if (const size_t tab = after_last_tab(row)) return row.pieces[tab]->box.x0;
        return col_x0 + p.indent_left + (i == 0 ? p.first_line : 0);
    };
    // Whether row `i` ends where the next row's first word would follow it on a longer line.
    auto breaks_before_word = [&](size_t i) {
        return i + 1 < n && !split(i) && !para.rows[i]->tabbed;
    };
    const double end = col_x1 - p.indent_right;
    // The space joining row `i` to the next, where it does not end with one.
    auto join_of = [&](size_t i) {
        return rows[i].ends_space ? 0 : wp::space_width * para.rows[i]->size;
    };
    // Rows in the PDF's own font that run over: the paragraph is widened, but never so far that
    // a line takes the next one's first word, even at our narrowest measure.
    double widen = 0, widen_limit = unlimited;
    for (size_t i = 0; i < n; i++) {
        const RowMeasure& m = rows[i];
        // A kept break goes on straight, without its hyphen.
        if (breaks_before_word(i))
            widen_limit =
                std::min(widen_limit, (m.natural - (kept[i] ? m.last : 0) + rows[i + 1].head) *
                                              (1 - wp::kerning_shrink) +
                                          (kept[i] ? 0 : join_of(i)) - (end - start_of(i)));
        const double spare = spare_of(m, start_of(i), end, in_flow);
        // A tabbed row, measured from its last tab, is widened by a share of the whole line; in
        // a substitute font too, which spacing does not keep to its stops.
        const bool tabbed = para.rows[i]->tabbed;
        const double measure = end - (tabbed ? col_x0 + p.indent_left : start_of(i));
        if (m.chars > 1 && (m.spaced == 0 || (tabbed && !m.monospaced)) && m.scaled == 0 &&
            spare < 0)
            widen = std::max(widen, std::min(-spare, max_widen * measure));
    }
    LineFit fit;
    widen = std::min(widen, widen_limit - 1 / wp::twips_per_point);
    if (widen > 0)  // whole twips
        fit.widen = std::ceil(widen * wp::twips_per_point) / wp::twips_per_point;

    // The substitute font's runs get one letter spacing per line group. A row holds its words
    // with a spacing between what keeps the next row's first word off it and what lets it fit;
    // groups are taken from the last row up, each as long as one value suits all its rows, so
    // that the first word of the group below is known at its own spacing.
    auto interval_of = [&](size_t i, const double* below) {
        Interval r;
        const RowMeasure& m = rows[i];
        // A tabbed row is kept to its tab stops, which spacing cannot move: only a row whose text
        // after its last tab holds the monospaced substitute (code after a listing's line number
        // or indent, a comment beside it) is condensed to keep it on its line.
        const bool tabbed = para.rows[i]->tabbed;
        if ((tabbed && !m.monospaced) || m.chars <= 1 || m.spaced == 0)
            return r.within(-max_condense * size, max_spread * size);
        const double spare = spare_of(m, start_of(i), end + fit.widen, in_flow);
        r.high = spare / (spare < 0 ? m.condensed() : m.spaced);
        if (tabbed) r.high = std::min(r.high, 0.0);  // never spread away from its stop
        if (i + 1 < n && !tabbed) {
            // The row holding the next row's first word too (the whole of a word split at its
            // end, without the hyphen): its width, its characters spaced as the row is and those
            // spaced as the next row's group is (`below`, or this row's where they are one).
            const RowMeasure& next = rows[i + 1];
            const bool whole = split(i);
            const double longer = whole     ? m.natural - m.tail + next.head
                                  : kept[i] ? m.natural - m.last + next.head
                                            : m.natural + join_of(i) + next.head;
            const int own = whole ? m.spaced - 1 : m.spaced + (m.ends_space ? 0 : 1);
            const int theirs = whole ? next.head_spaced - m.tail_spaced + 1 : next.head_spaced;
            const double room = end + fit.widen - start_of(i) + wp::line_overrun - longer;
            if (below && own > 0)
                r.low = (room - *below * theirs) / own;
            else if (!below && own + theirs > 0)
                r.low = room / (own + theirs);
        }
        // A row that needs more than reads well gets the most that does.
        return r.within(-max_condense * size, max_spread * size);
    };
    fit.letter_spacing.assign(n, 0);
    for (size_t last = n; last > 0;) {
        Interval group = interval_of(last - 1, last < n ? &fit.letter_spacing[last] : nullptr);
        size_t first = last - 1;
        for (; first > 0; first--) {
            const Interval longer = group.meet(interval_of(first - 1, nullptr));
            if (longer.empty()) break;
            group = longer;
        }
        const double value = group.chosen(p.align == Align::justify);
        std::fill(fit.letter_spacing.begin() + first, fit.letter_spacing.begin() + last, value);
        last = first;
    }

    // Right-to-left runs in a substitute font are narrowed, alike on every line, as far as the
    // tightest line needs once the other runs are spaced.
    double scale = 1;
    for (size_t i = 0; i < n; i++) {
        const layout::Row& row = *para.rows[i];
        // A right-to-left row's text after its last tab in reading order is its leftmost piece
        // or pieces: from the tab stop, their right end, to the line's end on the left.
        if (const size_t tab = first_tab(row); tab > 0 && layout::mostly_right_to_left(row)) {
            const RowMeasure last = measure_pieces(row, 0, tab, nullptr);
            if (last.chars <= 1 || last.scaled <= 0) continue;
            const double spare = spare_of(last, col_x0 + std::min(p.indent_left, 0.0),
                                          row.pieces[tab - 1]->box.x1, in_flow);
            scale = std::min(scale, 1 + spare / last.scaled);
            continue;
        }
        const RowMeasure& m = rows[i];
        if (row.tabbed || m.chars <= 1 || m.scaled <= 0) continue;
        const double spare =
            spare_of(m, start_of(i), end + fit.widen, in_flow) - fit.letter_spacing[i] * m.spaced;
        scale = std::min(scale, 1 + spare / m.scaled);
    }
    if (scale < 1)  // whole percents, rounded towards what fits
        fit.rtl_scale = std::max(narrowest_scale, static_cast<int>(std::floor(100 * scale)));

    // A row that runs over with the beginning of a word split before it: the word processor would
    // push a word of it, and of each row below, onto the next.
    fit.soft_hyphen = kept;
    for (size_t i = 0; i + 1 < n; i++)
        if (split(i) && !para.rows[i + 1]->tabbed)
            fit.soft_hyphen[i] = spare_of(rows[i + 1], start_of(i + 1), end + fit.widen, in_flow) <
                                 fit.letter_spacing[i + 1] * rows[i + 1].spaced;
    return fit;
}

}  // namespace

LineFit fit_lines(const layout::ParagraphRows& para, const Paragraph& p, double col_x0,
                  double col_x1, double size, bool in_flow) {
    const std::vector<bool> none(para.rows.size(), false);
    LineFit fit = fit_with_breaks(para, p, col_x0, col_x1, size, in_flow, none);
    // Where a split word is kept broken, the lines are fitted again as they will then be set.
    if (fit.soft_hyphen != none)
        fit = fit_with_breaks(para, p, col_x0, col_x1, size, in_flow, fit.soft_hyphen);
    return fit;
}

}  // namespace tamsel::converter::fit
