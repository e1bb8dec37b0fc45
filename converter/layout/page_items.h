#pragma once
// What of the page takes part in the reading order, and what keeps its place on the page.

#include <vector>

#include "converter/analyse/page_tables.h"
#include "converter/layout/page_context.h"
#include "converter/layout/reading_order.h"
#include "converter/model/document.h"

namespace tamsel::converter::layout {

struct PageItems {
    std::vector<Item> flow;                 // text lines first, then pictures, tables and figures
    std::vector<const Line*> off_flow;      // lines kept at their place in text boxes
    std::vector<const Line*> margin_notes;  // lines in a side margin, beside the body's paragraphs
    std::vector<Drawing> behind;            // pictures kept at their place behind the text
};

// Sorts the page's lines, pictures, tables and drawn `figures` into the flow and what stays at
// its place. The lines and pictures that went into the tables' cells are left out.
PageItems sort_page_items(PageContext& ctx, const PageTables& tables, std::vector<Rect> figures);

}  // namespace tamsel::converter::layout
