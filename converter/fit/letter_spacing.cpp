#include "converter/fit/letter_spacing.h"

#include <algorithm>
#include <cmath>

#include "converter/analyse/fonts.h"
#include "converter/fit/metrics.h"
#include "converter/fit/word_processor.h"
#include "converter/layout/runs.h"
#include "converter/model/characters.h"

namespace tamsel::converter::fit {

using layout::first_char;
using layout::last_char;
using layout::starts_like_list_item;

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
// Letters are condensed by at most this much (ems), spread by at most that much: more reads
// badly and would hide a wrong measure.
constexpr double max_condense = 0.15;
constexpr double max_spread = 0.08;
// A row condensed to fit gets this much more (points a letter) than it just needs.
constexpr double condense_margin = 0.02;

// A row as the word processor sets it at its natural letter spacing, in the families it is
// written in.
struct RowMeasure {
    double natural = 0;       // its width
    int chars = 0;            // characters it holds, spaces between its pieces included
    bool unmeasured = false;  // a symbol or a glyph without a character, set in a fallback font
    bool fitted = false;      // set in part in a stand-in for the PDF's font
    double tail = 0;          // width of its last word, and its characters: the piece of a word
    int tail_chars = 0;       // split at its end goes to the next row with the rest of the word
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

// `carried`: the end of a word split at the end of the row before, which this row takes whole.
RowMeasure measure_row(const layout::Row& row, const RowMeasure* carried) {
    RowMeasure m;
    m.natural = carried ? carried->tail : 0;
    m.chars = carried ? carried->tail_chars : 0;
    double word = 0;
    int word_chars = 0;
    for (const Line* piece : row.pieces) {
        if (m.chars > 0)
            m.natural += wp::space_width * row.size, m.chars++, word = 0, word_chars = 0;
        for (const Span& span : piece->spans) {
            const FontChoice font = choose_font(span.font, span.serif, span.monospaced);
            // CJK text is shown in a CJK font, whatever the span's.
            const bool fitted = font.fitted() || layout::is_cjk_span(span);
            m.fitted = m.fitted || fitted;
            const char* twin = metric_twin(font.family);
            for (size_t i = 0; i < span.text.size(); i++) {
                const char32_t c = span.text[i];
                const double w = fitted || is_space(c) || twin
                                     ? advance_em(twin ? twin : font.measured_as().c_str(),
                                                  span.bold, span.italic, c) *
                                           span.size
                                     : pdf_advance(span, i);
                m.natural += w;
                m.chars++;
                // Symbols, a symbol font's private glyphs, a glyph with no character.
                m.unmeasured = m.unmeasured || (c >= 0x2100 && c < 0x2C00) ||
                               (c >= 0xE000 && c < 0xF900) || c >= 0xFFF0;
                if (is_space(c))
                    word = 0, word_chars = 0;
                else
                    word += w, word_chars++;
            }
        }
    }
    m.tail = word, m.tail_chars = word_chars;
    return m;
}

// Per row, the letter spacing that would make it just fill its line (1e9 for a row that sets
// none: tabbed, or a single character), and the same with a margin for a ragged row.
struct Rooms {
    std::vector<double> room, ragged;
    std::vector<bool> own;  // set in the PDF's own fonts only: condensed at most, never spread
};

Rooms rooms_of(const layout::ParagraphRows& para, const Paragraph& p, double col_x0, double col_x1,
               bool in_flow) {
    size_t n = para.rows.size();
    Rooms rooms{std::vector<double>(n, unlimited), std::vector<double>(n, unlimited),
                std::vector<bool>(n, false)};
    RowMeasure before;
    for (size_t i = 0; i < n; i++) {
        const layout::Row& row = *para.rows[i];
        bool carried = i > 0 && ends_split_word(*para.rows[i - 1], row);
        const RowMeasure m = measure_row(row, carried ? &before : nullptr);
        before = m;
        if (row.tabbed || m.chars <= 1) continue;
        rooms.own[i] = !m.fitted;
        double start = col_x0 + p.indent_left + (i == 0 ? p.first_line : 0);
        double available = col_x1 - p.indent_right - start;
        rooms.room[i] = (available - m.natural * width_margin - line_margin) / m.chars;
        // A ragged line of the flow holding a glyph these metrics do not know is condensed with
        // a wider margin: the word processor sets it in a fallback font, and the line runs a
        // little longer than measured; wrapped, it would push the page's end down (in a cell it
        // only grows its row, which the rows below make up for).
        rooms.ragged[i] = in_flow && m.unmeasured
                              ? rooms.room[i] - fallback_margin * m.natural / m.chars
                              : rooms.room[i];
    }
    return rooms;
}

// Justified rows get the spacing that makes each just fit, but for a row whose end goes on in
// the next (a split word, the paragraph's end) or that starts with a list marker, which are
// only condensed.
std::vector<double> justified_spacing(const layout::ParagraphRows& para, const Rooms& rooms,
                                      double size) {
    const std::vector<double>& room = rooms.room;
    size_t n = para.rows.size();
    std::vector<double> spacing(n, 0);
    for (size_t i = 0; i < n; i++)
        if (room[i] < unlimited) {
            // The end of a split word goes to the next line with this line's spacing.
            bool splits = i + 1 < n && ends_split_word(*para.rows[i], *para.rows[i + 1]);
            // A list item's marker may become a label wider than it is in the PDF.
            bool marker = i == 0 && (is_bullet(first_char(*para.rows[0])) ||
                                     starts_like_list_item(*para.rows[0]));
            // The PDF's own font is as wide as in the PDF: the word processor's justification
            // spreads it.
            bool spread = i + 1 < n && !splits && !marker && !rooms.own[i];
            spacing[i] =
                std::clamp(room[i], -max_condense * size, spread ? max_spread * size : 0.0);
        }
    for (double& s : spacing)  // whole twips, never wider than fits
        s = std::floor(s * wp::twips_per_point) / wp::twips_per_point;
    return spacing;
}

}  // namespace

std::vector<double> fit_spacing(const layout::ParagraphRows& para, const Paragraph& p,
                                double col_x0, double col_x1, double size, bool in_flow) {
    const Rooms rooms = rooms_of(para, p, col_x0, col_x1, in_flow);
    std::vector<double> spacing(para.rows.size(), 0);
    if (p.align == Align::justify && para.rows.size() >= 2) {
        spacing = justified_spacing(para, rooms, size);
    } else {
        for (size_t i = 0; i < spacing.size(); i++)
            if (rooms.ragged[i] < 0)
                spacing[i] = -std::min(-rooms.ragged[i] + condense_margin, max_condense * size);
    }
    return spacing;
}

}  // namespace tamsel::converter::fit
