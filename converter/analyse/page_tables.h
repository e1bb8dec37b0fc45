#pragma once
// The tables of a page with their text: ruled tables from its strokes and fills, tables without
// rulings from its words, each cell holding the parts of the page's lines that fall in it.

#include <vector>

#include "converter/analyse/tables.h"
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

}  // namespace tamsel::converter
