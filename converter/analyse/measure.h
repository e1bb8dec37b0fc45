#pragma once
// Measures of the page model that several passes read.

#include <vector>

#include "converter/model/page.h"

namespace tamsel::converter {

// The narrowest gap between two columns of text.
constexpr double min_gutter = 7.0;

// The size the line's text is set at (points).
double line_size(const Line& line);

double median(std::vector<double> v);

}  // namespace tamsel::converter
