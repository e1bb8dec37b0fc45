#pragma once
// The document's structure over all its pages: headings (from the outline, or from size and
// weight) and lists (markers at a consistent indent), set on the paragraphs in reading order.

#include <vector>

#include "converter/layout/headings.h"
#include "converter/model/document.h"

namespace tamsel::converter {

// Sets heading levels and list numbering on the document's paragraphs, in reading order;
// `outline` comes from the PDF's bookmarks (possibly empty).
void mark_headings_and_lists(Document& document,
                             const std::vector<structure::OutlineEntry>& outline);

}  // namespace tamsel::converter
