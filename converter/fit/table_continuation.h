#pragma once
// Tables continued over a page break, made one table that the word processor breaks where the
// PDF does.

#include "converter/model/document.h"

namespace tamsel::converter {

// Joins a table ending one page to the one starting the next when they have the same columns:
// one table over the page break, the header rows the PDF repeats marked to repeat.
void join_continued_tables(Document& document);

}  // namespace tamsel::converter
