#pragma once
// The page model: what MuPDF found on one PDF page (styled characters grouped into lines,
// images, thin rules, links), in points with the origin at the page's top-left corner. It is
// the input of every pass after extraction.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "converter/model/geometry.h"

namespace tamsel::converter {

namespace structure {

// An entry of the PDF's outline (bookmarks).
struct OutlineEntry {
    std::string title;
    int level = 1;  // 1 for the outline's top entries
    int page = -1;  // index of the page it points to, -1 if unknown
};

}  // namespace structure

// ---- Page model ------------------------------------------------------------------------------

// A run of characters on one line that share their style.
struct Span {
    std::u32string text;
    Rect box;
    double baseline = 0;  // y of the characters' origin
    double size = 0;      // font size in points
    std::string font;     // the PDF font name, subset prefix included
    bool bold = false;
    bool italic = false;
    bool serif = false;
    bool monospaced = false;
    // The family of the PDF's font file the document carries (readers see its glyphs), or empty.
    std::string carried_family;
    uint32_t color = 0;  // 0xRRGGBB
    // Percent of its letters' width the span shows at: copies of a glyph drawn over one another
    // take one glyph's width.
    int char_scale = 100;
    // Where each character starts (x), to find gaps and rules under a part of the span.
    std::vector<double> char_x;
    // The reading printed over the span's characters (ruby, furigana), its size and how far its
    // baseline stands above the span's (points); empty for most text.
    std::u32string ruby;
    double ruby_size = 0, ruby_raise = 0;
};

struct Line {
    std::vector<Span> spans;
    Rect box;
    double baseline = 0;
    bool horizontal = true;  // false: rotated or vertical writing, kept apart from the flow
    double angle = 0;        // degrees, counter-clockwise, of a line that is not horizontal
};

struct PageImage {
    Rect box;
    std::string bytes;  // the encoded file
    bool jpeg = false;  // else PNG
    int pixel_width = 0, pixel_height = 0;
    bool figure = false;  // a rendering of a drawn figure (its vector paths and pictures)
};

// A thin filled rectangle or stroked segment: underline, strike-through, table ruling.
struct Rule {
    Rect box;
    uint32_t color = 0;
};

struct PageLink {
    Rect box;
    std::string uri;
};

// A straight piece of a stroked vector path: a segment, or an edge of a stroked rectangle.
struct PageStroke {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double width = 1;  // line width in points
    uint32_t color = 0;
};

// A filled vector shape: a rectangle, or the bounds of any other shape.
struct PageFill {
    Rect box;
    uint32_t color = 0;
    bool rectangle = true;
};

// A TrueType font program the PDF embeds, with the character the PDF says each glyph shows.
struct FontFile {
    std::string pdf_name;  // as spans carry it (Span::font)
    std::string bytes;
    std::vector<std::pair<unsigned, char32_t>> glyph_chars;  // glyph id, character
};

struct PageModel {
    double width = 0, height = 0;
    // The page is shown a quarter turn clockwise from this model, in which its text is upright.
    bool turned = false;
    std::vector<Line> lines;
    std::vector<PageImage> images;
    std::vector<Rule> rules;
    std::vector<PageLink> links;
    // Vector graphics for tables, shading and drawings, in painting order.
    std::vector<PageStroke> strokes;
    std::vector<PageFill> fills;
    std::vector<Rect> shapes;  // bounds of curved or slanted paths (charts, diagrams)
};

}  // namespace tamsel::converter
