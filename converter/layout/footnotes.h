#pragma once
// Footnotes: the small notes a page ends with, under a short rule, each opened by the mark a
// superscript in the page's text refers to, become the word processor's footnotes.

#include "converter/model/document.h"

namespace tamsel::converter {

// Moves the notes at the foot of each page into Document::footnotes and makes their marks in
// the text references to them; the rule above them goes (the word processor draws its own).
void take_out_footnotes(Document& document);

}  // namespace tamsel::converter
