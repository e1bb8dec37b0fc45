#pragma once
// The PDF's TrueType fonts a document carries, so that readers see the PDF's own glyphs.

#include <string>
#include <vector>

#include "converter/model/document.h"
#include "converter/model/page.h"

namespace tamsel::converter {

// Whether a font program may go in the document: TrueType outlines (CFF ones are not carried),
// and embedding flags (OS/2 fsType) that allow an editable document to hold it.
bool may_embed(const std::string& sfnt);

// The fonts of `files` the pages' spans use and may be carried (not those showing scripts the
// word processor shapes and shows in its own fonts: right-to-left, Indic, CJK...), one file per
// family and style
// (the one showing most of their characters), each with a character map from the PDF's glyph
// characters where its own maps them otherwise (a subset often has none), and names the runs
// use. The spans in a carried file are marked embedded.
std::vector<EmbeddedFont> carry_fonts(const std::vector<FontFile>& files,
                                      std::vector<PageModel>& pages);

}  // namespace tamsel::converter
