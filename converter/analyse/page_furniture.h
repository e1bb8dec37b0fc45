#pragma once
// Page furniture: the running header and footer repeated at the top or bottom of most pages,
// with the page number recognised as a field, so that it goes to the DOCX header and footer
// parts instead of the body.

#include <string>
#include <vector>

#include "converter/analyse/tables.h"

namespace tamsel::converter::structure {

struct FurnitureInput {
    // Lines of text, and the boxes of pictures and drawings with empty text: those the search
    // may look at (furniture_looks_at), in the page's order.
    struct Line {
        std::string text;
        Rect box;
        int index = 0;  // its place among all of the page's lines and pictures
    };
    double width = 0, height = 0;
    std::vector<Line> lines;
    // Vertical rules, each run of them end to end as one: a table's column rules.
    std::vector<Rect> vertical_rules;
    int count = 0;  // the page's lines and pictures, those left out included
};

// Leaves out of a page of a document of several pages the lines that find_furniture never looks
// at there, each line kept with its index: it looks at the bands at the top and bottom where
// headers and footers stand, and at what reaches into them or stands beside a line in them. A
// long document's search keeps no more than that of each page until all are read. A page with a
// box upside down (where it lies is unclear) keeps all of its lines.
void leave_lines_furniture_ignores(FurnitureInput& page);

enum class FieldKind { none, page, num_pages };

struct FurniturePiece {
    std::string text;  // literal text when field is none
    FieldKind field = FieldKind::none;
};

struct FurnitureLine {
    std::vector<FurniturePiece> pieces;
    int page = 0;  // a page it was taken from, and its line there, for the look of its text
    int line = 0;
    Rect box;
};

enum class NumberStyle { arabic, lower_roman, upper_roman };

// Page numbers start again at `page` (from 0) with `start`, shown in `style`.
struct NumberingRestart {
    int page = 0;
    int start = 1;
    NumberStyle style = NumberStyle::arabic;
    bool operator==(const NumberingRestart&) const = default;
};

struct Furniture {
    std::vector<FurnitureLine> header, footer;  // top to bottom
    // Per page: its own furniture lines at the top and at the bottom, running heads that share
    // the row of its page number included (they name the chapter, and change with it).
    std::vector<std::vector<FurnitureLine>> page_header, page_footer;
    // Per page and line: whether the line is furniture and leaves the body.
    std::vector<std::vector<bool>> removed;
    // The page number that the first page shows (for the section's page numbering), when the
    // number is a PAGE field.
    int first_page_number = 1;
    // Where the page numbers start again and how they are shown (roman front matter, then
    // arabic from 1), first page first; empty when they are not a PAGE field. No start is below
    // 0: pages before the first numbered one count on from 1 as the word processor does.
    std::vector<NumberingRestart> numbering;
    // The first page lacks the header and footer that the others have (a title page).
    bool first_page_differs = false;
};

// Whether two lines of furniture stand on one row (their middles close, whatever their fonts).
bool on_one_row(const Rect& a, const Rect& b);

// Finds the lines that come back at about the same place near the top or bottom of at least
// half of the pages (and of two pages at least), their numbers aside (digits, and a roman
// numeral standing alone). Numbers that count the pages, in runs that may start again, become
// a PAGE field, the page count a NUMPAGES field; other repeated text stays as it is.
Furniture find_furniture(const std::vector<FurnitureInput>& pages);

}  // namespace tamsel::converter::structure
