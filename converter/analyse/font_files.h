#pragma once
// The PDF's TrueType fonts a document carries, so that readers see the PDF's own glyphs.

#include <map>
#include <string>
#include <vector>

#include "converter/model/document.h"
#include "converter/model/page.h"

namespace tamsel::converter {

// Whether a font program may go in the document: TrueType outlines (CFF ones are not carried),
// and embedding flags (OS/2 fsType) that allow an editable document to hold it.
bool may_embed(const std::string& sfnt);

// How much text each PDF font shows on the pages, and in which style: counted page by page.
struct FontUse {
    bool bold = false, italic = false;
    size_t chars = 0;
    bool shaped = false;  // shows a script other than Latin, Greek or Cyrillic
};
using FontUses = std::map<std::string, FontUse>;  // by PDF font name (Span::font)
void count_font_use(const PageModel& page, FontUses& uses);

// The fonts a document carries, and the family readers see each PDF font in that one of them is.
struct CarriedFonts {
    std::vector<EmbeddedFont> fonts;
    std::map<std::string, std::string> families;  // PDF font name: family
    // Marks the page's spans in a carried font with its family.
    void mark(PageModel& page) const;
};

// The fonts of `files` that `uses` shows and may be carried (not those showing scripts the word
// processor shapes and shows in its own fonts: right-to-left, Indic, CJK...), one file per family
// and style (the one showing most of their characters), each with a character map from the PDF's
// glyph characters where its own maps them otherwise (a subset often has none), and names the runs
// use.
CarriedFonts carry_fonts(const std::vector<FontFile>& files, const FontUses& uses);

}  // namespace tamsel::converter
