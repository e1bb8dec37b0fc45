#include "converter/layout/page_context.h"

#include <algorithm>

namespace tamsel::converter::layout {
namespace {

// A highlight is a band between these heights (points): thinner is a rule, taller a box.
constexpr double min_highlight_height = 3;
constexpr double max_highlight_height = 40;
// More bands than this are a plot of many boxes: none is a highlight.
constexpr size_t max_highlights = 2000;

// The coloured bands that may lie behind a line of text (a highlighter's mark): neither white
// nor a thin rule nor a block much taller than a line.
std::vector<const PageFill*> highlight_bands(const PageModel& page) {
    std::vector<const PageFill*> bands;
    for (const PageFill& f : page.fills) {
        bool white = (f.color & 0xF0F0F0) == 0xF0F0F0;
        if (f.rectangle && !white && f.box.height() <= max_highlight_height &&
            f.box.height() > min_highlight_height)
            bands.push_back(&f);
    }
    if (bands.size() > max_highlights) bands.clear();
    return bands;
}

}  // namespace

PageContext::PageContext(const PageModel& page, Document& document, const DocumentWords* words,
                         std::vector<bool> rule_in_table)
    : page(page),
      document(document),
      words(words),
      rule_used(page.rules.size(), false),
      rule_in_table(std::move(rule_in_table)),
      highlights(highlight_bands(page)) {
    for (const PageLink& link : page.links) {
        auto it = std::find(document.links.begin(), document.links.end(), link.uri);
        link_ids.push_back(static_cast<int>(it - document.links.begin()));
        if (it == document.links.end()) document.links.push_back(link.uri);
    }
}

}  // namespace tamsel::converter::layout
