#pragma once
// Lists: paragraphs that start with a bullet glyph or a numbering pattern at a consistent indent
// become list items with levels.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/model/document.h"
#include "converter/model/list_markers.h"

namespace tamsel::converter::structure {

// A paragraph as the list finder sees it, in reading order.
struct ListParagraph {
    std::string text;       // the paragraph's text, the marker included
    double left = 0;        // left edge of its first line (of the marker, for an item)
    double text_left = -1;  // left edge of the text after the marker, -1 if unknown
    int page = 0;           // the page it stands on, whose margin `left` is measured from
};

struct ListItem {
    int list = -1;  // index into ListAnalysis::lists, -1 for a paragraph that is no list item
    int level = 0;
    size_t marker_length = 0;  // bytes to drop from the start of the paragraph's text
    // How far right its page sets the list against the page the list began on: the item's
    // indents are the level's plus this.
    double shift = 0;
};

struct ListAnalysis {
    std::vector<ListItem> items;  // one per paragraph given
    std::vector<ListDefinition> lists;
};

// Finds the lists among the paragraphs. Items of one list have markers of one kind at one
// indent per level; numbers must follow each other; a lone dash or number is no list, a lone
// bullet glyph is. A paragraph without a marker indented to the items' text continues the
// list; anything else ends it. On a page whose margin lies elsewhere, a number that goes on
// with a level of the list places that level.
ListAnalysis find_lists(const std::vector<ListParagraph>& paragraphs);

}  // namespace tamsel::converter::structure
