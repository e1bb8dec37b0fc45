#pragma once
// Runs: the styled pieces of a paragraph's text, with their links, underlines and highlights.

#include <string>
#include <vector>

#include "converter/layout/page_context.h"
#include "converter/layout/rows.h"
#include "converter/model/document.h"
#include "converter/model/page.h"

namespace tamsel::converter {

// The family name Word should use for a PDF font name (subset prefix and style removed, a usual
// family in place of an unusual one).
std::string font_family(const std::string& pdf_name, bool serif, bool monospaced);

// The run properties a span carries by itself: family, size, colour, bold, italic.
RunStyle style_of(const Span& span);

namespace layout {

struct ParagraphRows;

// Whether the span's text is CJK text (and shown in a CJK font).
bool is_cjk_span(const Span& span);
// Whether the span's text is mostly right-to-left letters (a right-to-left run).
bool is_rtl_span(const Span& span);

// Appends the runs of `line`, a piece of a row on `row_baseline` whose text is `row_size`
// high; `tab_before` puts a tab before its first character. Its runs in a substitute font get
// `char_spacing`, or `rtl_scale` (a percent of their width) when right to left.
void add_line_runs(PageContext& ctx, const Line& line, double row_baseline, double row_size,
                   bool tab_before, double char_spacing, int rtl_scale, std::vector<Run>& runs);

// The runs of a paragraph: pieces of a row joined by spaces (or tabs when far apart), rows
// joined by a space, or by nothing after a hyphen that splits a word or between CJK characters
// (by a zero-width space inside an address). `tabs` gets the tab positions from `col_x0`;
// `spacing` (one value a row), `rtl_scale`: how the runs in a substitute font are condensed.
// A word split at the end of a row marked in `soft_hyphen` keeps its break as a soft hyphen.
std::vector<Run> make_runs(PageContext& ctx, const ParagraphRows& para, double col_x0,
                           std::vector<double>& tabs, const std::vector<double>& spacing,
                           int rtl_scale = 100, const std::vector<bool>& soft_hyphen = {});

// A line that is not horizontal, kept at its place in a text box.
TextBox text_box_of(PageContext& ctx, const Line& line);

}  // namespace layout
}  // namespace tamsel::converter
