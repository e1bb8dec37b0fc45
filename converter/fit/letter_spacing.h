#pragma once
// Letter spacing that keeps each line of a paragraph holding, in the word processor, what the
// PDF's line holds.

#include <vector>

#include "converter/layout/paragraphs.h"
#include "converter/model/document.h"

namespace tamsel::converter::fit {

// Letter spacing per row, so that each line holds in the word processor what the PDF's line
// holds. Justified rows get the spacing that makes each just fit (a PDF justifies by shrinking
// spaces too, and a narrower substitute font would let lines take words from the next); other
// paragraphs are only condensed, alike, when a line would not fit.
std::vector<double> fit_spacing(const layout::ParagraphRows& para, const Paragraph& p,
                                double col_x0, double col_x1, double size, bool in_flow);

}  // namespace tamsel::converter::fit
