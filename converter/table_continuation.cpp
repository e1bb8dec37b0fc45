// Tables continued over a page break: the part at the bottom of one page and the part at the
// top of the next become one table, its header rows repeating, the break between the same rows
// as in the PDF.

#include <cmath>

#include "structure.h"

namespace tamsel::converter {
namespace {

std::u32string cell_text(const TableCell& cell) {
    std::u32string text;
    for (const Paragraph& p : cell.paragraphs)
        for (const Run& r : p.runs) text += r.text;
    return text;
}

bool same_row(const std::vector<TableCell>& a, const std::vector<TableCell>& b) {
    if (a.size() != b.size()) return false;
    for (size_t c = 0; c < a.size(); c++)
        if (a[c].grid_span != b[c].grid_span || cell_text(a[c]) != cell_text(b[c])) return false;
    return true;
}

// The same columns at the same place on both pages.
bool same_columns(const Section& upper_section, const Table& upper, const Section& lower_section, const Table& lower) {
    if (upper.column_widths.size() != lower.column_widths.size() || upper.rows.empty() || lower.rows.empty())
        return false;
    if (upper_section.turned != lower_section.turned ||
        std::fabs(upper_section.page_width - lower_section.page_width) > 1 ||
        std::fabs(upper_section.page_height - lower_section.page_height) > 1)
        return false;
    for (size_t c = 0; c < upper.column_widths.size(); c++)
        if (std::fabs(upper.column_widths[c] - lower.column_widths[c]) > 2) return false;
    double upper_x = upper_section.margin_left + upper.indent, lower_x = lower_section.margin_left + lower.indent;
    return std::fabs(upper_x - lower_x) <= 2;
}

bool anchors_something(const Paragraph& p) {
    return !p.drawings.empty() || !p.text_boxes.empty() || !p.line_shapes.empty();
}

// The first paragraph after the table on the table's second page, or null.
Paragraph* paragraph_after(std::vector<Section>& sections, size_t section) {
    for (size_t s = section; s < sections.size() && (s == section || !sections[s].new_page); s++)
        for (size_t b = s == section ? 2 : 0; b < sections[s].blocks.size(); b++)
            if (auto* p = std::get_if<Paragraph>(&sections[s].blocks[b])) return p;
    return nullptr;
}

// Joins the table starting the page of `sections[s]` to the table ending the page before it;
// false when they are not one table or cannot be joined.
bool join_at(std::vector<Section>& sections, size_t s) {
    Section& upper_section = sections[s - 1];
    Section& lower_section = sections[s];
    if (upper_section.columns.size() > 1 || lower_section.columns.size() > 1) return false;
    if (upper_section.blocks.empty() || lower_section.blocks.size() < 2) return false;
    auto* upper = std::get_if<Table>(&upper_section.blocks.back());
    auto* spacer = std::get_if<Paragraph>(&lower_section.blocks[0]);
    auto* lower = std::get_if<Table>(&lower_section.blocks[1]);
    if (!upper || !spacer || !lower || !spacer->runs.empty()) return false;
    if (!same_columns(upper_section, *upper, lower_section, *lower)) return false;

    // What the page's first paragraph holds goes to the first one after the table, on the same page.
    if (anchors_something(*spacer)) {
        Paragraph* after = paragraph_after(sections, s);
        if (!after) return false;
        for (Drawing& d : spacer->drawings) after->drawings.push_back(d);
        for (TextBox& t : spacer->text_boxes) after->text_boxes.push_back(std::move(t));
        for (LineShape& l : spacer->line_shapes) after->line_shapes.push_back(l);
    }

    // The header repeated on the second page: the word processor repeats it by itself.
    size_t repeated = 0;
    while (repeated + 1 < lower->rows.size() && repeated < upper->rows.size() &&
           same_row(upper->rows[repeated], lower->rows[repeated]) &&
           (upper->header_rows == 0 || static_cast<int>(repeated) < upper->header_rows))
        repeated++;
    if (upper->header_rows == 0) upper->header_rows = static_cast<int>(repeated);
    if (upper->row_heights.size() != upper->rows.size()) upper->row_heights.resize(upper->rows.size(), 0);
    if (lower->row_heights.size() != lower->rows.size()) lower->row_heights.resize(lower->rows.size(), 0);
    double next_row = lower->row_heights[repeated];
    if (!spacer->bookmark.empty()) {  // links to the second page land on its first row
        Paragraph& first = lower->rows[repeated].front().paragraphs.front();
        if (first.bookmark.empty()) first.bookmark = spacer->bookmark;
    }

    // The first page ends where its part of the table does: less room than the next row needs
    // below it, yet as much as the second page's part leaves free.
    double page = upper_section.page_height;
    double wanted = page - upper->page_bottom - 0.5 * next_row;
    double room_below_lower = page - lower->page_bottom - 6;
    upper_section.margin_bottom = std::max(upper_section.margin_bottom, std::min(wanted, room_below_lower));
    upper_section.margin_bottom = std::max(0.0, upper_section.margin_bottom);

    upper->rows.insert(upper->rows.end(), std::make_move_iterator(lower->rows.begin() + static_cast<long>(repeated)),
                       std::make_move_iterator(lower->rows.end()));
    upper->row_heights.insert(upper->row_heights.end(), lower->row_heights.begin() + static_cast<long>(repeated),
                              lower->row_heights.end());
    upper->page_bottom = lower->page_bottom;
    upper->spans_pages = true;

    // The rest of the second page follows the table in the flow.
    lower_section.blocks.erase(lower_section.blocks.begin(), lower_section.blocks.begin() + 2);
    if (lower_section.blocks.empty()) sections.erase(sections.begin() + static_cast<long>(s));
    else lower_section.new_page = false;
    return true;
}

}  // namespace

void join_continued_tables(Document& document) {
    std::vector<Section>& sections = document.sections;
    for (size_t s = 1; s < sections.size(); s++) {
        // A page's first section, whose first block is a table, after a page ending with one.
        if (!sections[s].new_page) continue;
        while (s < sections.size() && sections[s].new_page && join_at(sections, s)) {
        }
    }
}

}  // namespace tamsel::converter
