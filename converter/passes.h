#pragma once
// The passes after extraction, in their order: page models become the document the package
// writer writes. convert() runs them on what MuPDF extracted; the fuzz target on page models it
// makes up.

#include <functional>
#include <vector>

#include "converter/layout/page_source.h"
#include "converter/model/document.h"
#include "converter/model/page.h"

namespace tamsel::converter {

// Lays out the pages of `pages`, the first of them page `first_page` of the PDF; `outline` has
// its pages counted from that one (-1 or beyond the last: none of them). `after_page` runs
// after each page with the number of pages done. Each page is held only while it is looked at
// or laid out: what the document keeps of it is its paragraphs.
Document lay_out_document(PageSource& pages, const std::vector<structure::OutlineEntry>& outline,
                          int first_page, const std::function<void(int done)>& after_page = {});

// The same on pages in memory, emptied as they are done.
Document lay_out_document(std::vector<PageModel>& pages,
                          const std::vector<structure::OutlineEntry>& outline, int first_page,
                          const std::function<void(int done)>& after_page = {});

}  // namespace tamsel::converter
