#pragma once
// Letter spacing that keeps the lines of a paragraph set in a substitute font holding, in the
// word processor, what the PDF's lines hold.

#include <vector>

#include "converter/layout/paragraphs.h"
#include "converter/model/document.h"

namespace tamsel::converter::fit {

// Whether readers see the span in another font than the PDF's: one they lack the family of (a
// usual family of its kind stands in), or CJK text, shown in a CJK font whatever the span's.
bool shown_in_substitute(const Span& span);

// How a paragraph keeps its lines: what none of its lines may run longer than in the PDF.
struct LineFit {
    // The letter spacing of each row's runs in a substitute font. Consecutive rows that one
    // value holds to their words share it (a line group), so that a paragraph carries as few
    // values as keep its lines, and none where its lines hold their words unspaced.
    std::vector<double> letter_spacing;
    // Points the paragraph is widened by on its end side: a line in the PDF's own font that fills
    // the measure runs a hair longer in the word processor (its rounding, its kerning), and the
    // PDF's own font is never spaced.
    double widen = 0;
    // Percent of their width the letters of its right-to-left runs in a substitute font are
    // narrowed to: joined letters cannot be spaced closer without breaking their joints.
    int rtl_scale = 100;
    // Rows whose word split at their end keeps its break, as a soft hyphen: the next row cannot
    // take the word's beginning as well, so the word processor, moving the whole word down,
    // would push a word of each row below onto the next and add a line.
    std::vector<bool> soft_hyphen;
};
LineFit fit_lines(const layout::ParagraphRows& para, const Paragraph& p, double col_x0,
                  double col_x1, double size, bool in_flow);

}  // namespace tamsel::converter::fit
