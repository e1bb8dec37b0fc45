#pragma once
// The structure passes between extraction and the package writer: tables on a page (fed from
// its vector strokes and words), running headers and footers across pages, and headings and
// lists over the whole document.

#include <vector>

#include "converter/analyse/tables.h"
#include "converter/layout/headings.h"
#include "converter/model/document.h"
#include "converter/model/page.h"

namespace tamsel::converter {

// A table found on a page and the text of each of its cells.
struct PageTable {
    structure::Table grid;
    bool ruled = true;
    // Per cell of `grid.cells`: the parts of the page's lines that fall in it, top to bottom.
    std::vector<std::vector<Line>> cell_lines;
    // Per cell: the pictures that lie inside it (indices in PageModel::images).
    std::vector<std::vector<int>> cell_images;
    bool frame = false;  // a frame around running text rather than a table
};

struct PageTables {
    std::vector<PageTable> tables;
    std::vector<bool> line_used;   // per line of the page: its text went into a table
    std::vector<bool> rule_used;   // per rule of the page: it is a table's ruling
    std::vector<bool> image_used;  // per picture of the page: it sits in a table's cell
};

// Finds the ruled tables (grids of strokes with text in their cells) and the tables without
// rulings (strong alignment only) of a page.
PageTables find_page_tables(const PageModel& page);

// Takes the lines that repeat at the top or bottom of most pages out of the pages and makes
// them the document's header and footer, page numbers as fields.
void take_out_page_furniture(std::vector<PageModel>& pages, Document& document);

// Joins a table ending one page to the one starting the next when they have the same columns:
// one table over the page break, the header rows the PDF repeats marked to repeat.
void join_continued_tables(Document& document);

// Sets heading levels and list numbering on the document's paragraphs, in reading order;
// `outline` comes from the PDF's bookmarks (possibly empty).
void mark_headings_and_lists(Document& document,
                             const std::vector<structure::OutlineEntry>& outline);

// The bookmark name of a page, the target of internal links ("#" + name in Document::links).
std::string page_bookmark(int page_index);

}  // namespace tamsel::converter
