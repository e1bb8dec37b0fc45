#include "converter/fit/arabic_metrics.h"

#include "converter/fit/arabic_widths.h"

namespace tamsel::converter {
namespace {

namespace aw = arabic_widths;

constexpr char32_t lam = 0x0644;
// A character the font has no glyph for is shown in another: about this wide.
constexpr double no_glyph = 0.5;

char joining_of(char32_t c) {
    return is_arabic(c) ? aw::joining[c - aw::first] : 'U';
}

// The nearest character before (`forward` false) or after `i` that is not a mark, or 0.
char32_t neighbour(std::u32string_view text, size_t i, bool forward) {
    while (forward ? i + 1 < text.size() : i > 0) {
        i = forward ? i + 1 : i - 1;
        if (joining_of(text[i]) != 'T') return text[i];
    }
    return 0;
}

int alef_index(char32_t c) {
    for (int a = 0; a < 4; a++)
        if (aw::alefs[a] == c) return a;
    return -1;
}

}  // namespace

bool is_arabic(char32_t c) {
    return c >= aw::first && c < aw::first + aw::count;
}

double arabic_advance_em(bool bold, std::u32string_view text, size_t i) {
    const char32_t c = text[i];
    const char kind = joining_of(c);
    if (kind == '-') return no_glyph;
    const char32_t before = neighbour(text, i, false), after = neighbour(text, i, true);
    const bool joins_before = (kind == 'D' || kind == 'R') && joining_of(before) == 'D';
    if (alef_index(c) >= 0 && before == lam) return 0;
    if (c == lam && alef_index(after) >= 0)
        return aw::lam_alef[bold][alef_index(after)][joins_before ? 1 : 0];
    const char next = joining_of(after);
    const bool joins_after = kind == 'D' && (next == 'D' || next == 'R');
    const int form = joins_before ? (joins_after ? 2 : 3) : (joins_after ? 1 : 0);
    return aw::forms[bold][c - aw::first][form];
}

}  // namespace tamsel::converter
