#pragma once
// Layout analysis: turns one page model into the sections of the document model that show it.
//
//  page lines ──► bands (full-width or in columns, by whitespace gutters) ──► rows (pieces on
//  one baseline) ──► paragraphs (rows joined while they reflow) ──► runs (styled text, links)
//
// Images between paragraphs go inline; images beside text are anchored with text around them,
// images under text behind it; lines that are not horizontal go into text boxes at their place.

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "converter/model/document.h"
#include "converter/model/page.h"

namespace tamsel::converter {

// The words written whole inside lines across the document (lower case), and the compounds
// among them ("well-known"): they tell a hyphen that splits a word at a line end from one that
// belongs to a compound or a command-line option, which stays.
struct DocumentWords {
    std::unordered_map<std::u32string, int> words;
    std::unordered_set<std::u32string> compounds;
};
DocumentWords collect_words(const std::vector<PageModel>& pages);

// Appends the sections of `page` to `document` (its images and link targets too). The first
// section starts a new page; the others, one per band of columns, are continuous. `words`, when
// given, decides the hyphens at line ends that could go either way.
void lay_out_page(const PageModel& page, Document& document, const DocumentWords* words = nullptr);

// Drawn figures of the page (charts, diagrams, pictures with labels over them), each trimmed
// clear of the text of the columns beside it. Their labels stay at their place over them.
std::vector<Rect> find_figures(const PageModel& page);

// The family name Word should use for a PDF font name (subset prefix and style removed, a usual
// family in place of an unusual one).
std::string font_family(const std::string& pdf_name, bool serif, bool monospaced);

// The run properties a span carries by itself: family, size, colour, bold, italic.
RunStyle style_of(const Span& span);

}  // namespace tamsel::converter
