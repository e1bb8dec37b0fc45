#include "converter/fit/metrics.h"

#include <array>
#include <cstring>

#include "converter/fit/font_widths.h"

namespace tamsel::converter {
namespace {

constexpr int table_size = 0x2070;  // Latin, Greek, Cyrillic and general punctuation
// The width of a character the font has no glyph for.
constexpr float no_glyph = 0.5f;

// Every character below table_size of each font, laid out at compile time from the measured
// widths, so that a lookup is an index and nothing is measured when the program starts.
using WidthTable = std::array<std::array<float, table_size>, font_widths::font_count>;
constexpr WidthTable widths = [] {
    WidthTable table{};
    for (auto& row : table) row.fill(no_glyph);
    for (int f = 0; f < font_widths::font_count; f++)
        for (int i = 0; i < font_widths::covered_count; i++)
            table[f][font_widths::covered[i]] = font_widths::advance[f][i];
    return table;
}();

}  // namespace

double advance_em(const char* family, bool bold, bool italic, char32_t c) {
    // Ligatures are written out as their letters.
    static const char* const ligatures[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
    if (c >= 0xFB00 && c <= 0xFB06) {
        double sum = 0;
        for (const char* l = ligatures[c - 0xFB00]; *l; l++)
            sum += advance_em(family, bold, italic, static_cast<char32_t>(*l));
        return sum;
    }
    if (c >= 0x2E80) return 1.0;  // CJK and other full-width characters
    if (c >= static_cast<char32_t>(table_size)) return 0.6;
    int base = std::strcmp(family, "Times New Roman") == 0 ? 0
               : std::strcmp(family, "Courier New") == 0   ? 8
                                                           : 4;
    return widths[base + (bold ? 1 : 0) + (italic ? 2 : 0)][c];
}

}  // namespace tamsel::converter
