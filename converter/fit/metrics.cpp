/*
 * Gives character widths from memory: the first advance_em call fills one table per base-14 font
 * through MuPDF, and later calls just look widths up, falling back on fixed values for characters
 * beyond the tables.
 */
#include "converter/fit/metrics.h"

#include <mupdf/fitz.h>

#include <cstring>
#include <mutex>

namespace tamsel::converter {
namespace {

constexpr int table_size = 0x2070;  // Latin, Greek, Cyrillic and general punctuation
// The order is what advance_em's index relies on: four styles per family, bold adding 1 and italic
// 2.
const char* const base14[12] = {
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
};

float widths[12][table_size];
std::once_flag measured;

// Fills the tables from MuPDF's built-in fonts, in a context of its own (read-only after).
void measure_all() {
    // Characters without a glyph, and fonts that fail to load, keep this half em.
    for (auto& row : widths)
        for (float& w : row) w = 0.5f;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_UNLIMITED);
    if (!ctx) return;
    for (int f = 0; f < 12; f++) {
        fz_font* font = nullptr;
        // Keeps the pointer valid after a longjmp, so that fz_always drops the right font.
        fz_var(font);
        fz_try(ctx) {
            font = fz_new_base14_font(ctx, base14[f]);
            for (int c = 0x20; c < table_size; c++) {
                int gid = fz_encode_character(ctx, font, c);
                if (gid > 0) widths[f][c] = fz_advance_glyph(ctx, font, gid, 0);
            }
        }
        fz_always(ctx) {
            fz_drop_font(ctx, font);
        }
        // An error ends this font only; the loop goes on with the next.
        fz_catch(ctx) {}
    }
    fz_drop_context(ctx);
}

}  // namespace

double advance_em(const char* family, bool bold, bool italic, char32_t c) {
    std::call_once(measured, measure_all);
    // Ligatures are written out as their letters.
    static const char* const ligatures[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
    // Must precede the full-width test, which would also catch these: U+FB03 sums f, f and i.
    if (c >= 0xFB00 && c <= 0xFB06) {
        double sum = 0;
        for (const char* l = ligatures[c - 0xFB00]; *l; l++)
            sum += advance_em(family, bold, italic, static_cast<char32_t>(*l));
        return sum;
    }
    if (c >= 0x2E80) return 1.0;  // CJK and other full-width characters
    if (c >= static_cast<char32_t>(table_size)) return 0.6;
    // Courier New in bold italic gives 8 + 1 + 2 = 11, Courier-BoldOblique.
    int base = std::strcmp(family, "Times New Roman") == 0 ? 0
               : std::strcmp(family, "Courier New") == 0   ? 8
                                                           : 4;
    return widths[base + (bold ? 1 : 0) + (italic ? 2 : 0)][c];
}

}  // namespace tamsel::converter
