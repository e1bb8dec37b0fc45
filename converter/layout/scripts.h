#pragma once
// Text in the scripts that need more than left to right: right-to-left rows put in the order
// they are read, and East Asian runs tagged with the language they are in.

#include <cstddef>
#include <vector>

#include "converter/model/document.h"

namespace tamsel::converter {

// Where a row's runs begin: the run its text starts in (the last run before it, when the row's
// first characters join it) and the character in that run.
struct RowStart {
    size_t run = 0, character = 0;
};

// Where the runs of a row added after `runs` will begin.
RowStart row_start(const std::vector<Run>& runs);

// Puts the runs of one row, from `start` on, in reading order. The page holds a row as drawn,
// left to right: right-to-left text in it (Arabic, Hebrew) comes reversed, the words and numbers
// of left-to-right text inside it in their own order, and mirrored signs (brackets) drawn
// mirrored. A row of mostly right-to-left letters reads from its right end. Right-to-left runs
// get no letter spacing: the word processor joins their letters again.
// Rows without right-to-left letters are left as they are.
void put_row_in_reading_order(std::vector<Run>& runs, RowStart start);

// Tags each East Asian run of the document with its language, from its characters: kana make
// it Japanese, hangul Korean; Chinese characters alone are in the language of the document's
// East Asian text (Chinese when it has hardly any kana or hangul, simplified or traditional as
// its commonest characters are).
void tag_east_asian_languages(Document& document);

}  // namespace tamsel::converter
