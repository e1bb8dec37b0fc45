#pragma once
// Notes set in the page's left margin beside the body: a margin paragraph, a documented macro's
// name, the date of a change. In the flow they would join the body's rows or stack under them
// and push the page's end down; they keep their place in text boxes beside the body instead.

#include <vector>

#include "converter/model/page.h"

namespace tamsel::converter::layout {

// Which of `candidates` (lines of the page's flow) are margin notes: short lines in a narrow
// strip left of the body's measure, clear of every other line, each beside body text, and not
// the first column of a table of keys (most of them level with a body line).
std::vector<bool> find_margin_notes(const std::vector<const Line*>& candidates);

}  // namespace tamsel::converter::layout
