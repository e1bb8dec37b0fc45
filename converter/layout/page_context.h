#pragma once
// What the passes over one page share: the page, the document it adds to, and what the page's
// rules, fills and links became.

#include <vector>

#include "converter/analyse/classified_page.h"
#include "converter/analyse/vocabulary.h"
#include "converter/model/document.h"
#include "converter/model/page.h"

namespace tamsel::converter::layout {

struct PageContext {
    // Takes the page's links into the document's.
    PageContext(const PageModel& page, Document& document, const DocumentWords* words,
                const ClassifiedPage& classified);

    const PageModel& page;
    Document& document;
    const DocumentWords* words;
    std::vector<int> link_ids;                // per page link: index in Document::links
    const std::vector<RuleRole>& rule_roles;  // per rule of the page
    std::vector<const PageFill*> highlights;  // the fills that are highlights, in painting order
    std::vector<const PageFill*> blocks;      // the coloured boxes drawn, in painting order
    std::vector<bool> block_shades;           // per box: it became the shading of paragraphs
};

}  // namespace tamsel::converter::layout
