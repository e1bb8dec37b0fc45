#pragma once
// What each rule and each fill of a page is, decided once before layout so that the passes after
// read a role instead of each deciding again. The page's tables come with it: they tell which
// rules are borders and which fills shade cells.

#include <vector>

#include "converter/analyse/page_tables.h"
#include "converter/model/page.h"

namespace tamsel::converter {

enum class RuleRole {
    none,          // inside a drawn figure's picture, or too short to show
    table_border,  // a ruling of one of the page's tables
    underline,     // under some of the page's text
    strike,        // through some of the page's text
    drawing,       // a line kept where it is: a rule between parts of the page, a form's line
};

enum class FillRole {
    none,          // the background of a page, a frame or a paragraph; a piece of a drawing
    cell_shading,  // the colour of a cell of one of the page's tables
    highlight,     // a coloured band behind a line of text (a highlighter's mark)
    block,         // a coloured box drawn at its place: a panel, a block's background, a mark
};

struct ClassifiedPage {
    PageTables tables;
    std::vector<RuleRole> rules;  // per rule of the page
    std::vector<FillRole> fills;  // per fill of the page
};

ClassifiedPage classify_page(const PageModel& page);

// What `rule` does to the text of `span`: RuleRole::underline, RuleRole::strike or
// RuleRole::none. Runs ask it of their spans for the rules of that role, since the spans of a
// table's cells are cut out of the page's.
RuleRole text_mark(const PageModel& page, const Rect& rule, const Span& span);

}  // namespace tamsel::converter
