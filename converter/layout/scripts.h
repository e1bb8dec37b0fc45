#pragma once
// Text in the scripts that need more than left to right: right-to-left rows put in the order
// they are read, and East Asian runs tagged with the language they are in.

#include <cstddef>
#include <vector>

#include "converter/model/document.h"

namespace tamsel::converter {

// Puts the runs of one row, from character `first_char` of run `first_run` on, in reading
// order. The page holds a row as drawn, left to right: right-to-left text in it (Arabic,
// Hebrew) comes reversed, the words and numbers of left-to-right text inside it in their own
// order, and mirrored signs (brackets) drawn mirrored. A row of mostly right-to-left letters
// reads from its right end. Right-to-left runs get no letter spacing: the word processor
// shapes their letters again, at widths of its own. Rows without right-to-left letters are
// left as they are.
void put_row_in_reading_order(std::vector<Run>& runs, size_t first_run, size_t first_char);

// Tags each East Asian run of the document with its language, from its characters: kana make
// it Japanese, hangul Korean; Chinese characters alone are in the language of the document's
// East Asian text (Chinese when it has hardly any kana or hangul, simplified or traditional as
// its commonest characters are).
void tag_east_asian_languages(Document& document);

}  // namespace tamsel::converter
