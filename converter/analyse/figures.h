#pragma once
// Drawn figures of a page: charts, diagrams, pictures with labels over them.

#include <vector>

#include "converter/model/page.h"

namespace tamsel::converter {

// Drawn figures of the page (charts, diagrams, pictures with labels over them), each trimmed
// clear of the text of the columns beside it. Their labels stay at their place over them.
std::vector<Rect> find_figures(const PageModel& page);

}  // namespace tamsel::converter
