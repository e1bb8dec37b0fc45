#pragma once
// The flowing form of a document: what a reader that keeps only the text flow (no positions, no
// frames) needs to read it in order. Converters that rebuild the document from its flow (pandoc
// on the way to ODT) drop text boxes and anchored frames, or read them where they are anchored,
// which is rarely where they are read.

#include "converter/convert.h"
#include "converter/model/document.h"

namespace tamsel::converter {

// Turns `document` into its flowing form, in place:
// - the paragraphs of each text box follow the paragraph it is anchored to;
// - pictures placed on the page (behind or beside text) become inline pictures in a paragraph
//   of their own, before the first block that stands below their top;
// - lines drawn at their place are dropped, and so are column breaks: columns follow each other;
// - turned pages stand upright;
// - small indents, which a flow reader takes for quotations, are dropped (first lines keep theirs);
// - a page's bottom margin is where its content ends, the room the PDF's text has;
// - a page the PDF starts on purpose (at a change of page size, or after a page it leaves
//   short, unless most pages are) opens with flowing_page_break (convert.h);
// - a section whose column count differs from the one before opens with flowing_columns_change
//   (convert.h), in a paragraph of its own when it starts with a table.
// Sections, their page size, margins and columns stay, for whoever styles the flow.
void make_flowing(Document& document);

}  // namespace tamsel::converter
