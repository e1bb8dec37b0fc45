#pragma once
// The running header and footer: the lines that repeat across the pages leave them and become the
// document's header and footer paragraphs.

#include <vector>

#include "converter/layout/page_source.h"
#include "converter/model/document.h"
#include "converter/model/page.h"

namespace tamsel::converter {

// Finds the lines that repeat at the top or bottom of most pages and makes them the document's
// header and footer, page numbers as fields. Returns, per page and line, whether the line is
// one of them and leaves the page (remove_furniture).
std::vector<std::vector<bool>> find_page_furniture(PageSource& pages, Document& document);
void remove_furniture(PageModel& page, const std::vector<bool>& removed);

// Both at once on pages in memory.
void take_out_page_furniture(std::vector<PageModel>& pages, Document& document);

// Once the pages have their margins: the header's and footer's indents and tab stops, measured
// on the page until then, become what the word processor measures them from (the margins).
void place_furniture_in_margins(Document& document);

// The word processor starts a page's text below its header and ends it above its footer: on a
// page whose content reaches further (a title page's first or last lines, notes in the margin
// running past the page number), the header moves up or the footer down, out of the content's
// way, rather than the content onto another page.
void clear_furniture_from_content(Document& document);

}  // namespace tamsel::converter
