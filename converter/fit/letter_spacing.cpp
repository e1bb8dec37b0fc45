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
// The word processor's widths run a little over our metrics (hinting, kerning pairs it does
// not apply): a row is fitted with this share and these points to spare.
constexpr double width_margin = 1.01;
constexpr double line_margin = 0.5;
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
    double head = 0;      // width of its first word, which the row before takes if it has room
    int head_spaced = 0;  // its characters in a substitute font
};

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

// `carried`: the end of a word split at the end of the row before, which this row takes whole.
RowMeasure measure_row(const layout::Row& row, const RowMeasure* carried) {
    RowMeasure m;
    m.natural = carried ? carried->tail : 0;
    m.chars = carried ? carried->tail_chars : 0;
    m.spaced = carried ? carried->tail_spaced : 0;
    double word = 0;
    int word_chars = 0, word_spaced = 0;
    bool last_substitute = false;
    double last_space = wp::space_width;  // ems, in the font of the text before
    for (const Line* piece : row.pieces) {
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
            for (size_t i = 0; i < span.text.size(); i++) {
                const char32_t c = span.text[i];
                const double w =
                    substitute && is_arabic(c)
                        ? arabic_advance_em(span.bold, read, read.size() - 1 - i) * span.size
                    : is_space(c) && own_space > 0 ? own_space * span.size
                    : substitute || is_space(c) || twin
                        ? advance_em(twin ? twin : font.measured_as().c_str(), span.bold,
                                     span.italic, c) *
                              span.size
                        : pdf_advance(span, i);
                m.natural += w;
                m.chars++;
                m.spaced += substitute && !narrowed ? 1 : 0;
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
    return m;
}

// What the row has to spare at its natural letter spacing, in points (negative: it runs over).
double spare_of(const RowMeasure& m, double start, double end, bool in_flow) {
    double spare = end - start - m.natural * width_margin - line_margin;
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

LineFit fit_lines(const layout::ParagraphRows& para, const Paragraph& p, double col_x0,
                  double col_x1, double size, bool in_flow) {
    const size_t n = para.rows.size();
    std::vector<RowMeasure> rows;
    for (size_t i = 0; i < n; i++) {
        const bool carried = i > 0 && ends_split_word(*para.rows[i - 1], *para.rows[i]);
        rows.push_back(measure_row(*para.rows[i], carried ? &rows.back() : nullptr));
    }
    auto start_of = [&](size_t i) { return col_x0 + p.indent_left + (i == 0 ? p.first_line : 0); };
    // Whether row `i` ends where the next row's first word would follow it on a longer line.
    auto breaks_before_word = [&](size_t i) {
        return i + 1 < n && !ends_split_word(*para.rows[i], *para.rows[i + 1]) &&
               !para.rows[i]->tabbed;
    };
    const double end = col_x1 - p.indent_right;
    // Rows in the PDF's own font that run over: the paragraph is widened, but never so far that
    // a line takes the next one's first word, even at our narrowest measure.
    double widen = 0, widen_limit = unlimited;
    for (size_t i = 0; i < n; i++) {
        const RowMeasure& m = rows[i];
        if (breaks_before_word(i))
            widen_limit = std::min(widen_limit, m.natural + wp::space_width * para.rows[i]->size +
                                                    rows[i + 1].head - (end - start_of(i)));
        const double spare = spare_of(m, start_of(i), end, in_flow);
        if (!para.rows[i]->tabbed && m.chars > 1 && m.spaced == 0 && m.scaled == 0 && spare < 0)
            widen = std::max(widen, std::min(-spare, max_widen * (end - start_of(i))));
    }
    LineFit fit;
    widen = std::min(widen, widen_limit - 1 / wp::twips_per_point);
    if (widen > 0)  // whole twips
        fit.widen = std::ceil(widen * wp::twips_per_point) / wp::twips_per_point;

    // The substitute font's runs get one letter spacing for the whole paragraph, between what
    // lets every line end before the next line's first word (`low`) and what lets every line fit
    // (`high`). Condensed where a line would run over: as far as the tightest needs, a ragged
    // one a little more, its end not being pinned. A narrower substitute is spread only as far
    // as keeps the next lines' first words off, so that the paragraph keeps the PDF's lines.
    double low = -unlimited, high = unlimited;
    for (size_t i = 0; i < n; i++) {
        const RowMeasure& m = rows[i];
        if (para.rows[i]->tabbed || m.chars <= 1 || m.spaced == 0) continue;
        high = std::min(high, spare_of(m, start_of(i), end + fit.widen, in_flow) / m.spaced);
        if (!breaks_before_word(i)) continue;
        const int moved = m.spaced + 1 + rows[i + 1].head_spaced;
        const double longer = m.natural + wp::space_width * para.rows[i]->size + rows[i + 1].head;
        low = std::max(low, (end + fit.widen - start_of(i) + line_margin - longer) / moved);
    }
    double spacing = 0;
    if (high < 0)
        spacing = std::max(high - (p.align == Align::justify ? 0 : condense_margin),
                           -max_condense * size);
    else if (high != unlimited && low > 0)
        spacing = std::min({low + condense_margin, high, max_spread * size});
    if (spacing != 0)  // whole twips, rounded towards what fits
        fit.letter_spacing = std::floor(spacing * wp::twips_per_point) / wp::twips_per_point;

    // Right-to-left runs in a substitute font are narrowed, alike on every line, as far as the
    // tightest line needs once the other runs are spaced.
    double scale = 1;
    for (size_t i = 0; i < n; i++) {
        const RowMeasure& m = rows[i];
        if (para.rows[i]->tabbed || m.chars <= 1 || m.scaled <= 0) continue;
        const double spare =
            spare_of(m, start_of(i), end + fit.widen, in_flow) - fit.letter_spacing * m.spaced;
        scale = std::min(scale, 1 + spare / m.scaled);
    }
    if (scale < 1)  // whole percents, rounded towards what fits
        fit.rtl_scale = std::max(narrowest_scale, static_cast<int>(std::floor(100 * scale)));
    return fit;
}

}  // namespace tamsel::converter::fit
