#pragma once
// What of a DOCX's look an ODT that pandoc makes from it can keep, and the two documents that
// carry it: the reference ODT pandoc takes its styles from, and the finishing of the ODT it
// writes (what pandoc's model has no room for: table borders, pictures that fit their column).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::documents {

struct DocxLook {
    // The first section's page, in points; margins as the DOCX has them, from the page's edges
    // to the text.
    double page_width = 612, page_height = 792;
    double margin_top = 72, margin_right = 72, margin_bottom = 72, margin_left = 72;
    double footer_distance = 0;  // from the page's bottom edge to the footer
    bool page_number_footer = false;

    struct Column {
        double width = 0, space_after = 0;  // points
    };
    std::vector<Column> columns;  // the columns most of the text is set in; empty: one column

    std::string font = "Times New Roman";  // the family most of the text is set in
    std::string east_asian_font;           // the same for CJK text; empty when there is none
    double font_size = 11;                 // points, likewise
    double letter_spacing = 0;             // points between letters, on average
    double line_pitch = 0;                 // points from line to line in body paragraphs
    double paragraph_gap = 0;              // points between body paragraphs (their mean)
    double heading_gap = 0;                // points above headings (their median)
    double list_gap = 0;                   // points above list items, likewise
    double first_line_indent = 0;          // points the first line of body paragraphs goes in

    struct Heading {
        double size = 0;  // points
        bool bold = true, italic = false;
    };
    std::vector<Heading> headings;     // level 1 first, as the DOCX's heading styles have them
    bool chapters_open_pages = false;  // headings of level 1 start a new page

    struct PageSize {
        double width = 0, height = 0;  // points
    };
    // The size of each page that opens with the flowing form's page break mark, in order.
    std::vector<PageSize> opening_sizes;

    // The columns of each section that opens with the flowing form's columns mark, in order;
    // empty: one column. When there are any, the page has no columns of its own: each such
    // section sets its text in its columns.
    std::vector<std::vector<Column>> column_changes;

    struct TableLook {
        bool ruled = false;         // lines between all cells
        double border_width = 0.5;  // points
        uint32_t border_color = 0;  // 0xRRGGBB
    };
    std::vector<TableLook> tables;  // every table, nested ones too, in document order
};

// The look of the DOCX package `docx` (its bytes); nullopt when it is not a DOCX it can be read
// from.
std::optional<DocxLook> read_docx_look(std::string_view docx);

// pandoc's reference ODT `default_reference` with `look` in its styles: page layout and
// columns, a master page for each other page size, default font and size, paragraph spacing,
// heading fonts and sizes; no footer unless the DOCX numbers its pages there. Throws
// std::runtime_error when it is not an ODT.
std::string reference_odt(std::string_view default_reference, const DocxLook& look);

// The ODT `odt` as pandoc wrote it from a DOCX of `look`, finished: cells of ruled tables get
// their borders, pictures larger than a column or a page are fitted to it, list items get the
// DOCX's spacing, paragraphs that
// open with the flowing form's page break mark (converter/convert.h) start a page, and those
// that open with its columns mark start a section in the columns of `look.column_changes`. An
// ODT it cannot read comes back unchanged.
std::string finish_odt(std::string_view odt, const DocxLook& look);

}  // namespace tamsel::documents
