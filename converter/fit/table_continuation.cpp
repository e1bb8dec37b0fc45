// Tables continued over a page break: the part at the bottom of one page and the part at the
// top of the next become one table, its header rows repeating, the break between the same rows
// as in the PDF.

#include "converter/fit/table_continuation.h"

#include <algorithm>
#include <cmath>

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

// Points: page sizes and column edges of one document agree within these.
constexpr double kSamePageSize = 1;
constexpr double kSameColumnEdge = 2;

// The same columns at the same place on both pages.
bool same_columns(const Section& upper_section, const Table& upper, const Section& lower_section,
                  const Table& lower) {
    if (upper.column_widths.size() != lower.column_widths.size() || upper.rows.empty() ||
        lower.rows.empty())
        return false;
    if (upper_section.turned != lower_section.turned ||
        std::fabs(upper_section.page_width - lower_section.page_width) > kSamePageSize ||
        std::fabs(upper_section.page_height - lower_section.page_height) > kSamePageSize)
        return false;
    for (size_t c = 0; c < upper.column_widths.size(); c++)
        if (std::fabs(upper.column_widths[c] - lower.column_widths[c]) > kSameColumnEdge)
            return false;
    double upper_x = upper_section.margin_left + upper.indent,
           lower_x = lower_section.margin_left + lower.indent;
    return std::fabs(upper_x - lower_x) <= kSameColumnEdge;
}

// The empty paragraph layout sets before a table to place it (Word has no space before a
// table): no text, no picture of its own, perhaps anchors of things kept at their place.
bool is_spacer(const Block& block) {
    const auto* p = std::get_if<Paragraph>(&block);
    return p && p->runs.empty() &&
           std::all_of(p->drawings.begin(), p->drawings.end(),
                       [](const Drawing& d) { return d.placement != Placement::inline_; });
}

// The table a section's page opens with, after its spacers; -1 when the page opens with
// something else.
long opening_table(const Section& section) {
    const auto& blocks = section.blocks;
    const auto first = std::find_if_not(blocks.begin(), blocks.end(), is_spacer);
    if (first == blocks.begin() || first == blocks.end() || !std::holds_alternative<Table>(*first))
        return -1;
    return first - blocks.begin();
}

// The table a section ends with, or null.
Table* closing_table(Section& section) {
    return section.blocks.empty() ? nullptr : std::get_if<Table>(&section.blocks.back());
}

// The first paragraph after block `after` of `sections[section]` on the same page, or null.
Paragraph* paragraph_after(std::vector<Section>& sections, size_t section, size_t after) {
    for (size_t s = section; s < sections.size() && (s == section || !sections[s].new_page); s++)
        for (size_t b = s == section ? after + 1 : 0; b < sections[s].blocks.size(); b++)
            if (auto* p = std::get_if<Paragraph>(&sections[s].blocks[b])) return p;
    return nullptr;
}

bool anchors_something(const Paragraph& p) {
    return !p.drawings.empty() || !p.text_boxes.empty() || !p.line_shapes.empty();
}

// What the spacers before the page's opening table hold goes on: anchors to the first paragraph
// after the table on the same page, a bookmark to the table's first row after the repeated
// header. False, with nothing moved, when no paragraph is there to take the anchors.
bool move_spacers_contents(std::vector<Section>& sections, size_t s, long table, Table& lower,
                           size_t repeated) {
    std::vector<Block>& blocks = sections[s].blocks;
    const auto spacers_end = blocks.begin() + table;
    Paragraph* after = nullptr;
    if (std::any_of(blocks.begin(), spacers_end,
                    [](const Block& b) { return anchors_something(std::get<Paragraph>(b)); })) {
        after = paragraph_after(sections, s, static_cast<size_t>(table));
        if (!after) return false;
    }
    for (auto b = blocks.begin(); b != spacers_end; ++b) {
        Paragraph& spacer = std::get<Paragraph>(*b);
        if (anchors_something(spacer)) {
            for (Drawing& d : spacer.drawings) after->drawings.push_back(d);
            for (TextBox& t : spacer.text_boxes) after->text_boxes.push_back(std::move(t));
            for (LineShape& l : spacer.line_shapes) after->line_shapes.push_back(l);
        }
        if (!spacer.bookmark.empty()) {  // links to the second page land on its first row
            Paragraph& first = lower.rows[repeated].front().paragraphs.front();
            if (first.bookmark.empty()) first.bookmark = spacer.bookmark;
        }
    }
    return true;
}

// One page's part of a table continued over page breaks.
struct Part {
    size_t first_row = 0;        // in the joined table, the repeated header left out
    double top = 0, bottom = 0;  // on its PDF page
    double content_bottom = 0;   // where its page's content ends
    double notes_top = 0;        // where its page's footnotes start; 0: none
};

// The header the PDF repeats at the top of the lower part: the rows it shares with the upper
// part's first rows (no more than the upper part's own header rows, when it has some), the word
// processor repeating them by itself.
size_t repeated_header(const Table& upper, const Table& lower) {
    size_t repeated = 0;
    while (repeated + 1 < lower.rows.size() && repeated < upper.rows.size() &&
           same_row(upper.rows[repeated], lower.rows[repeated]) &&
           (upper.header_rows == 0 || static_cast<int>(repeated) < upper.header_rows))
        repeated++;
    return repeated;
}

// Appends the rows of `lower` after its repeated header to `upper`.
void append_rows(Table& upper, Table& lower, size_t repeated) {
    if (upper.row_heights.size() != upper.rows.size())
        upper.row_heights.resize(upper.rows.size(), 0);
    if (lower.row_heights.size() != lower.rows.size())
        lower.row_heights.resize(lower.rows.size(), 0);
    upper.rows.insert(upper.rows.end(),
                      std::make_move_iterator(lower.rows.begin() + static_cast<long>(repeated)),
                      std::make_move_iterator(lower.rows.end()));
    upper.row_heights.insert(upper.row_heights.end(),
                             lower.row_heights.begin() + static_cast<long>(repeated),
                             lower.row_heights.end());
    upper.page_bottom = lower.page_bottom;
    upper.spans_pages = true;
}

// Joins the table opening the page of `sections[s]` to the table closing the section before
// it; false when they are not one table or cannot be joined.
bool join_at(std::vector<Section>& sections, size_t s, std::vector<Part>& parts) {
    Section& upper_section = sections[s - 1];
    Section& lower_section = sections[s];
    if (upper_section.columns.size() > 1 || lower_section.columns.size() > 1) return false;
    Table* upper = closing_table(upper_section);
    const long opening = opening_table(lower_section);
    if (!upper || opening < 0) return false;
    Table& lower = std::get<Table>(lower_section.blocks[static_cast<size_t>(opening)]);
    if (!same_columns(upper_section, *upper, lower_section, lower)) return false;

    const size_t repeated = repeated_header(*upper, lower);
    if (!move_spacers_contents(sections, s, opening, lower, repeated)) return false;
    if (upper->header_rows == 0) upper->header_rows = static_cast<int>(repeated);
    if (parts.empty())
        parts.push_back(Part{0, upper->page_top, upper->page_bottom, upper_section.content_bottom,
                             upper_section.notes_top});
    parts.push_back(Part{upper->rows.size(), lower.page_top, lower.page_bottom,
                         lower_section.content_bottom, lower_section.notes_top});
    append_rows(*upper, lower, repeated);

    // The rest of the second page follows the table in the flow.
    lower_section.blocks.erase(lower_section.blocks.begin(),
                               lower_section.blocks.begin() + opening + 1);
    if (lower_section.blocks.empty())
        sections.erase(sections.begin() + static_cast<long>(s));
    else
        lower_section.new_page = false;
    return true;
}

// Makes the word processor break the joined table where the PDF does. The pages after the
// first take the margins of the section that starts the first (LibreOffice keeps its page
// style over continuous sections): its top where the parts after the first start, its bottom
// below the lowest part. Rows are kept whole, so a part ends when the next row no longer fits;
// a part ending higher than the others has its last row made up to that.
// Points below each part for a rendering slightly taller than the PDF, and below the content of
// its page; the bottom margin takes at most a third of the page.
constexpr double kBelowPart = 4;
constexpr double kBelowContent = 6;
constexpr double kBottomMarginParts = 3;
// A next row that would fit in the room a part leaves by this share of its height might be set
// there: the part's last row grows until less than this share of the next row is left.
constexpr double kRowMayFit = 0.8;
constexpr double kRoomLeftForRow = 0.5;
// Points the word processor leaves between the text and the separator over the footnotes.
constexpr double kAboveNotes = 6;

void break_as_on_the_pages(std::vector<Section>& sections, size_t s,
                           const std::vector<Part>& parts) {
    size_t first = s;  // the section that starts the table's first page
    while (first > 0 && !sections[first].new_page) first--;
    Table& table = *closing_table(sections[s]);
    double page = sections[s].page_height, old_top = sections[first].margin_top, top = page,
           bottom = page / kBottomMarginParts;
    for (size_t i = 0; i < parts.size(); i++) {
        bottom = std::min({bottom, page - parts[i].bottom - kBelowPart,
                           page - parts[i].content_bottom - kBelowContent});
        if (i > 0) top = std::min(top, parts[i].top);
    }
    bottom = std::max(bottom, 0.0);
    // The first page's text keeps its place: what the top margin loses, its first paragraph's
    // spacing takes up; what it gains moves the first page down, when that leaves it room.
    double shift = 0;
    if (top < old_top) {
        if (auto* p = std::get_if<Paragraph>(&sections[first].blocks.front()))
            p->space_before += old_top - top;
        else
            top = old_top;
    } else if (top - old_top <= page - bottom - parts[0].bottom) {
        shift = top - old_top;
    } else {
        top = old_top;
    }
    for (size_t k = first; k <= s; k++) {
        sections[k].margin_top = top;
        sections[k].margin_bottom = bottom;
    }
    for (size_t i = 0; i + 1 < parts.size(); i++) {
        size_t next = parts[i + 1].first_row;
        double next_row = table.row_heights[next];
        // A part after the first starts at the top margin.
        double end = i > 0 ? parts[i].bottom - (parts[i].top - top) : parts[i].bottom + shift;
        double text_end = page - bottom;
        if (parts[i].notes_top > 0) text_end = std::min(text_end, parts[i].notes_top - kAboveNotes);
        double room = text_end - end;
        if (room >= kRowMayFit * next_row)
            table.row_heights[next - 1] += room - kRoomLeftForRow * next_row;
    }
}

}  // namespace

void join_continued_tables(Document& document) {
    std::vector<Section>& sections = document.sections;
    for (size_t s = 1; s < sections.size(); s++) {
        // A page's first section, whose first block is a table, after a page ending with one.
        if (!sections[s].new_page) continue;
        std::vector<Part> parts;
        while (s < sections.size() && sections[s].new_page && join_at(sections, s, parts)) {
        }
        if (!parts.empty()) break_as_on_the_pages(sections, s - 1, parts);
    }
}

}  // namespace tamsel::converter
