/*
 * Sorts one page's fills by their classified role and maps its links to indices in the document's
 * list, adding only those not yet there.
 */
#include "converter/layout/page_context.h"

#include <algorithm>

namespace tamsel::converter::layout {

// Keeps references and pointers into `page` and `classified`, so both must outlive the context.
PageContext::PageContext(const PageModel& page, Document& document, const DocumentWords* words,
                         const ClassifiedPage& classified)
    : page(page), document(document), words(words), rule_roles(classified.rules) {
    for (size_t i = 0; i < page.fills.size(); i++)
        if (classified.fills[i] == FillRole::highlight) highlights.push_back(&page.fills[i]);
    for (size_t i = 0; i < page.fills.size(); i++)
        if (classified.fills[i] == FillRole::block) blocks.push_back(&page.fills[i]);
    block_shades.assign(blocks.size(), false);
    for (const PageLink& link : page.links) {
        auto it = std::find(document.links.begin(), document.links.end(), link.uri);
        // Taken before the push: a new link after two others gets 2, the slot it then fills.
        link_ids.push_back(static_cast<int>(it - document.links.begin()));
        if (it == document.links.end()) document.links.push_back(link.uri);
    }
}

}  // namespace tamsel::converter::layout
