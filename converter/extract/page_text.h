#pragma once
// A page's text: MuPDF's structured text as the page model's lines of styled spans. Reads the
// structures and calls only MuPDF accessors that cannot throw.

#include <mupdf/fitz.h>

#include <vector>

#include "converter/model/page.h"

namespace tamsel::converter {

// The text lines of the page, in MuPDF's order, each split into spans of one style.
std::vector<Line> read_lines(fz_context* ctx, const fz_stext_page* text);

// Chinese and Japanese put no spaces between their characters: a line of them spread to fill
// its measure reads with a space in each widened gap, which the word processor would keep and
// widen further when it justifies the line. Those single spaces between two such characters go.
void drop_spread_spaces(Line& line);

// Whether most of the page's text runs down the page, as on a page shown turned a quarter
// clockwise (a landscape table on a portrait page) or a page of vertical writing (Japanese, its
// columns read from the right): its text and rulings are then read in the frame where that text
// runs left to right, its first column at the top.
bool text_runs_down(const fz_stext_page* text);

}  // namespace tamsel::converter
