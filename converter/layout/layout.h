#pragma once
// Layout analysis: turns one page model into the sections of the document model that show it.
//
//  page lines ──► bands (full-width or in columns, by whitespace gutters) ──► rows (pieces on
//  one baseline) ──► paragraphs (rows joined while they reflow) ──► runs (styled text, links)
//
// Images between paragraphs go inline; images beside text are anchored with text around them,
// images under text behind it; lines that are not horizontal go into text boxes at their place.

#include "converter/analyse/vocabulary.h"
#include "converter/model/document.h"
#include "converter/model/page.h"

namespace tamsel::converter {

// Appends the sections of `page` to `document` (its images and link targets too). The first
// section starts a new page; the others, one per band of columns, are continuous. `words`, when
// given, decides the hyphens at line ends that could go either way.
void lay_out_page(const PageModel& page, Document& document, const DocumentWords* words = nullptr);

}  // namespace tamsel::converter
