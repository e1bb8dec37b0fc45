#pragma once
// Tables found on the page as tables of the document, their cells laid out as small columns.

#include "converter/analyse/page_tables.h"
#include "converter/layout/page_context.h"
#include "converter/model/document.h"

namespace tamsel::converter::layout {

// The document's table for `found`, indented from the column's left edge `col_x0`.
Table table_block(PageContext& ctx, const PageTable& found, double col_x0);

// Where the word processor must start a table so that its top border is drawn where the PDF's
// is: it sets the border below the table's top edge, where the PDF centres it on that edge.
double table_start(const structure::Table& g);

}  // namespace tamsel::converter::layout
