#pragma once
// The characters of a line of MuPDF's structured text as the page model holds them: searchable
// text in the order the page model keeps (left to right as drawn, right-to-left text included,
// each of its characters as if drawn on its own), whatever order the PDF drew it in.
//   - Presentation forms and ligatures become the plain letters they stand for (what a word
//     processor shapes again and finds), U+FFFD left by the glyphs nothing told the character
//     of goes.
//   - Right-to-left text drawn in reading order (right to left) is put in drawing order, and
//     gets the spaces between its words, which MuPDF does not look for in it; where it stands
//     far apart (columns, a table's cells) it is pieces of their own, as MuPDF makes of
//     left-to-right text.

#include <mupdf/fitz.h>

#include <string>
#include <vector>

#include "converter/model/geometry.h"

namespace tamsel::converter {

struct LineChar {
    char32_t c = 0;
    const fz_stext_char* source = nullptr;  // its font, size, colour and baseline
    Rect box;                               // where it shows
    double origin_x = 0;
    // Of copies of one glyph drawn over one another (a pattern, a glyph thickened by
    // overprinting), how many this one's stack holds: shown as text, they take one glyph's width.
    int stacked = 1;
};

struct LinePiece {
    std::vector<LineChar> chars;
    Rect box;                // of its characters
    bool whole_line = true;  // the whole of MuPDF's line
};

std::vector<LinePiece> line_pieces(const fz_stext_line* line);

// The plain characters a presentation form or ligature stands for, in reading order (its
// compatibility decomposition, as NFKC has it; for a vertical form of punctuation, the sign it
// turns); the character itself if it is none; nothing for a character in those blocks that is
// no text.
std::u32string plain_characters(char32_t c);

}  // namespace tamsel::converter
