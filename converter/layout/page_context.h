#pragma once
// What the passes over one page share: the page, the document it adds to, and what the page's
// rules, fills and links became.

#include <vector>

#include "converter/analyse/vocabulary.h"
#include "converter/model/document.h"
#include "converter/model/page.h"

namespace tamsel::converter::layout {

struct PageContext {
    // Takes the page's links into the document's; `rule_in_table` marks the page's rules that
    // are a table's rulings.
    PageContext(const PageModel& page, Document& document, const DocumentWords* words,
                std::vector<bool> rule_in_table);

    const PageModel& page;
    Document& document;
    const DocumentWords* words;
    std::vector<int> link_ids;                // per page link: index in Document::links
    std::vector<bool> rule_used;              // rules that became underlines or strike-throughs
    std::vector<bool> rule_in_table;          // rules that are a table's rulings
    std::vector<const PageFill*> highlights;  // coloured bands low enough to lie behind a line
};

}  // namespace tamsel::converter::layout
