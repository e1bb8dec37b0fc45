#pragma once
// The running header and footer: the lines that repeat across the pages leave them and become the
// document's header and footer paragraphs.

#include <vector>

#include "converter/model/document.h"
#include "converter/model/page.h"

namespace tamsel::converter {

// Takes the lines that repeat at the top or bottom of most pages out of the pages and makes
// them the document's header and footer, page numbers as fields.
void take_out_page_furniture(std::vector<PageModel>& pages, Document& document);

// Once the pages have their margins: the header's and footer's indents and tab stops, measured
// on the page until then, become what the word processor measures them from (the margins).
void place_furniture_in_margins(Document& document);

}  // namespace tamsel::converter
