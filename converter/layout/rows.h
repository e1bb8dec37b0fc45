#pragma once
// Rows: the pieces of text on one baseline within a column.

#include <string>
#include <vector>

#include "converter/layout/reading_order.h"

namespace tamsel::converter::layout {

// Pieces of text on one baseline within a column, left to right; or a single image.
struct Row {
    std::vector<const Line*> pieces;
    int image = -1;
    int table = -1;
    Rect box;
    double baseline = 0;
    double size = 0;
    bool tabbed = false;  // pieces far apart: kept on one line with tabs
};

// Whether piece `p` of the row stands so far from the one before it that a tab keeps them apart
// (cells of a table, labels of a chart); false for the first piece.
bool tab_before_piece(const Row& row, size_t p);

// The rows of a column's items, top to bottom; pieces left to right.
std::vector<Row> build_rows(std::vector<const Item*> items);

// The row's first and last characters that are not spaces (0 for none).
char32_t first_char(const Row& row);
char32_t last_char(const Row& row);

// Width of the row's first word: would it have fitted at the end of the line before?
double first_word_width(const Row& row);

// Width of the row's rightmost word, which a right-to-left row reads first.
double last_word_width(const Row& row);

// Whether most of the row's letters are right-to-left ones.
bool mostly_right_to_left(const Row& row);

// Whether the row starts with a bullet or a numbering marker ("1." "2)" "a)" "(iv)").
bool starts_like_list_item(const Row& row);

// Is there a character of `row` that starts at x (the wrapped text of a list item aligns there)?
bool has_char_starting_at(const Row& row, double x, double tolerance);

// The text of the row's first piece, leading spaces dropped.
std::u32string row_text(const Row& row);

}  // namespace tamsel::converter::layout
