#pragma once
// Paragraphs: rows of a column joined while they reflow, with their alignment, indents and
// what layout knew of them.

#include <vector>

#include "converter/layout/page_context.h"
#include "converter/layout/rows.h"
#include "converter/model/document.h"

namespace tamsel::converter::layout {

struct ParagraphRows {
    std::vector<const Row*> rows;
};

// Joins consecutive rows of one column into paragraphs. In a table cell, whose padding hides
// where the text wraps, and in CJK text, which wraps anywhere, a line is taken as wrapped unless
// more lines show the measure.
std::vector<ParagraphRows> group_paragraphs(const std::vector<Row>& rows, double col_x0,
                                            double col_x1, bool in_cell = false);

struct Placed {
    Paragraph paragraph;
    double top = 0, bottom = 0;  // page y of the paragraph's first line box and last line box end
    // A lone line's lowest exact height that still holds its letters; 0 when its height stays.
    double least_line = 0;
};

// What the paragraph's runs say of it, weighed by characters as the passes after layout weigh
// them: its main size (the smallest of the most common ones) and whether most of it is bold.
ParagraphFacts facts_of(const std::vector<Run>& runs, int lines);

// The paragraph of `para` in the column [col_x0, col_x1], with where it stands on the page.
// `in_flow` is false in a table cell.
Placed text_paragraph(PageContext& ctx, const ParagraphRows& para, double col_x0, double col_x1,
                      bool in_flow = true);

// A lone line has no pitch of its own and gets the single-line pitch; set closer under the line
// above (`above`, the page y where the column's paragraphs end) than that, as each line of a
// listing or an address is, it would push every line after it down. Its exact line shrinks to
// the room under the line above, never below `least_line`.
void fit_under(Placed& placed, double above);

}  // namespace tamsel::converter::layout
