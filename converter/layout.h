#pragma once
// Layout analysis: turns one page model into the sections of the document model that show it.
//
//  page lines ──► bands (full-width or in columns, by whitespace gutters) ──► rows (pieces on
//  one baseline) ──► paragraphs (rows joined while they reflow) ──► runs (styled text, links)
//
// Images between paragraphs go inline; images beside text are anchored with text around them,
// images under text behind it; lines that are not horizontal go into text boxes at their place.

#include <vector>

#include "model.h"

namespace tamsel::converter {

// Appends the sections of `page` to `document` (its images and link targets too). The first
// section starts a new page; the others, one per band of columns, are continuous.
void lay_out_page(const PageModel& page, Document& document);

// Drawn figures of the page (charts, diagrams, pictures with labels over them), each trimmed
// clear of the text of the columns beside it. Their labels stay at their place over them.
std::vector<Rect> find_figures(const PageModel& page);

// The family name Word should use for a PDF font name (subset prefix and style removed, a usual
// family in place of an unusual one).
std::string font_family(const std::string& pdf_name, bool serif, bool monospaced);

}  // namespace tamsel::converter
