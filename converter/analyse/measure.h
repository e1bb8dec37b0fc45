#pragma once
// Measures of the page model that several passes read.

#include <vector>

#include "converter/model/page.h"

namespace tamsel::converter {

// The narrowest gap between two columns of text (points): narrower ones are wide spaces
// between words.
constexpr double min_gutter = 7.0;

// The size taken for text that gives none (points): a usual body size.
constexpr double usual_text_size = 10;

// The size the line's text is set at (points).
double line_size(const Line& line);

double median(std::vector<double> v);

}  // namespace tamsel::converter
