#include "converter/fit/letter_spacing.h"

#include <algorithm>
#include <cmath>

#include "converter/fit/metrics.h"
#include "converter/layout/runs.h"
#include "converter/model/characters.h"

namespace tamsel::converter::fit {

using layout::first_char;
using layout::last_char;
using layout::starts_like_list_item;

std::vector<double> fit_spacing(const layout::ParagraphRows& para, const Paragraph& p,
                                double col_x0, double col_x1, double size, bool in_flow) {
    size_t n = para.rows.size();
    std::vector<double> room(n, 1e9);
    // A ragged line of the flow holding a glyph these metrics do not know is condensed with a
    // wider margin: the word processor sets it in a fallback font, and the line runs a little
    // longer than measured; wrapped, it would push the page's end down (in a cell it only grows
    // its row, which the rows below make up for).
    std::vector<double> ragged_room(n, 1e9);
    double tail = 0;  // width of a word split at the end of the row before, which comes whole
    int tail_chars = 0;
    for (size_t i = 0; i < n; i++) {
        const layout::Row& row = *para.rows[i];
        bool carried =
            i > 0 && is_hyphen(last_char(*para.rows[i - 1])) && is_letter(first_char(row));
        double natural = carried ? tail : 0, word = 0;
        bool unmeasured = false;  // a symbol or a glyph without a character, set in a fallback font
        int chars = carried ? tail_chars : 0, word_chars = 0;
        for (const Line* piece : row.pieces) {
            if (chars > 0) natural += 0.25 * row.size, chars++, word = 0, word_chars = 0;
            for (const Span& span : piece->spans) {
                std::string family = font_family(span.font, span.serif, span.monospaced);
                for (char32_t c : span.text) {
                    double w = advance_em(family.c_str(), span.bold, span.italic, c) * span.size;
                    natural += w;
                    chars++;
                    // Symbols, a symbol font's private glyphs, a glyph with no character.
                    unmeasured = unmeasured || (c >= 0x2100 && c < 0x2C00) ||
                                 (c >= 0xE000 && c < 0xF900) || c >= 0xFFF0;
                    if (is_space(c))
                        word = 0, word_chars = 0;
                    else
                        word += w, word_chars++;
                }
            }
        }
        tail = word, tail_chars = word_chars;
        if (row.tabbed) continue;
        double start = col_x0 + p.indent_left + (i == 0 ? p.first_line : 0);
        double available = col_x1 - p.indent_right - start;
        if (chars > 1) room[i] = (available - natural * 1.01 - 0.5) / chars;
        if (chars > 1)
            ragged_room[i] = in_flow && unmeasured ? room[i] - 0.01 * natural / chars : room[i];
    }
    std::vector<double> spacing(n, 0);
    if (p.align == Align::justify && n >= 2) {
        for (size_t i = 0; i < n; i++)
            if (room[i] < 1e9) {
                // The end of a split word goes to the next line with this line's spacing.
                bool splits = i + 1 < n && is_hyphen(last_char(*para.rows[i])) &&
                              is_letter(first_char(*para.rows[i + 1]));
                // A list item's marker may become a label wider than it is in the PDF.
                bool marker = i == 0 && (is_bullet(first_char(*para.rows[0])) ||
                                         starts_like_list_item(*para.rows[0]));
                bool spread = i + 1 < n && !splits && !marker;
                spacing[i] = std::clamp(room[i], -0.15 * size, spread ? 0.08 * size : 0.0);
            }
        for (double& s : spacing)
            s = std::floor(s * 20) / 20;  // whole twips, never wider than fits
        return spacing;
    }
    // Other lines are condensed only where they would not fit, each on its own: condensing them
    // all would let the others take words from the next.
    for (size_t i = 0; i < n; i++)
        if (ragged_room[i] < 0) spacing[i] = -std::min(-ragged_room[i] + 0.02, 0.15 * size);
    return spacing;
}

}  // namespace tamsel::converter::fit
