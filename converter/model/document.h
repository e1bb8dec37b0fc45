#pragma once
// The document model: what Word will show (sections holding paragraphs, tables, drawings),
// built from the page models by the passes and written out by the package writer.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "converter/model/geometry.h"
#include "converter/model/picture_store.h"

namespace tamsel::converter {

namespace structure {

enum class ListKind { bullet, decimal, lower_letter, upper_letter, lower_roman, upper_roman };

struct ListLevel {
    ListKind kind = ListKind::bullet;
    std::string glyph;  // bullets
    std::string prefix, suffix;
    int start = 1;
    double indent = 0;   // where the text starts, from the same origin as ListParagraph::left
    double hanging = 0;  // how far the marker stands to the left of the text
    // The marker's look: font family and size in points (empty and 0: the paragraph's).
    std::string font;
    double size = 0;
};

struct ListDefinition {
    std::vector<ListLevel> levels;  // level 0 first
};

// The look of one heading level, for its style.
struct HeadingLook {
    double size = 0;  // points; 0 leaves the size to the document default
    bool bold = true;
};

}  // namespace structure

// ---- Document model --------------------------------------------------------------------------

enum class Align { left, center, right, justify };
enum class VertAlign { baseline, superscript, subscript };
enum class Script { latin, cjk, rtl };
// The language of East Asian text, which its font and language tag follow.
enum class EastAsian { japanese, chinese_simplified, chinese_traditional, korean };

struct RunStyle {
    std::string font;  // family name to write (cleaned, or a fallback family)
    double size = 11;  // points
    uint32_t color = 0;
    bool bold = false, italic = false, underline = false, strike = false;
    bool outline = false;  // hollow letters, drawn by their outline only
    VertAlign vert_align = VertAlign::baseline;
    Script script = Script::latin;
    EastAsian east_asian = EastAsian::japanese;  // for Script::cjk
    double char_spacing = 0;  // points between characters; negative condenses the text
    int char_scale = 100;     // percent of the letters' width: below 100 narrows them
    int64_t shading = -1;     // 0xRRGGBB behind the text (a highlight), -1 for none
    bool operator==(const RunStyle&) const = default;
};

// A TrueType font of the PDF the document carries, as a word processor can use it: its
// character map and names those its runs name it by.
struct EmbeddedFont {
    std::string family;  // as the runs name it
    bool bold = false, italic = false;
    std::string bytes;  // the font file (sfnt)
};

// Images are stored once in the document and referred to by index.
struct ImageData {
    std::string bytes;  // empty when set aside in Document::pictures
    bool jpeg = false;
    int pixel_width = 0, pixel_height = 0;
};

enum class Placement {
    inline_,  // in the text flow, as a character of its paragraph
    square,   // at its page position, text flowing around it
    behind,   // at its page position, behind text
};

struct Drawing {
    int image = -1;  // index in Document::images
    double width = 0, height = 0;
    Placement placement = Placement::inline_;
    double x = 0, y = 0;                   // page position of an anchored drawing
    double crop_left = 0, crop_right = 0;  // fractions of the picture's width cut off
};

struct Paragraph;

// A straight line drawn on the page (a rule between sections, the lines of a form), kept at its
// place behind the text.
struct LineShape {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // page points; horizontal or vertical
    double width = 1;
    uint32_t color = 0;
};

// A filled box of the page (a slide's panel, the background of a block, a coloured mark), kept at
// its place behind the text.
struct BoxShape {
    Rect box;  // page points
    uint32_t color = 0;
};

// Text kept at its place on the page outside the flow (rotated or vertical lines).
struct TextBox {
    Rect box;  // on the page, in points, before rotation
    double angle = 0;
    bool vertical = false;  // vertical writing (top to bottom)
    std::vector<Paragraph> paragraphs;
};

// footnote_mark: the number of the footnote a paragraph of Document::footnotes belongs to.
enum class Field { none, page, num_pages, footnote_mark };

struct Run {
    std::u32string text;
    RunStyle style;
    int link = -1;              // index in Document::links, -1 when not a hyperlink
    bool tab_before = false;    // a tab character precedes the text
    Field field = Field::none;  // the run is a page number field (its text the value shown)
    int footnote = -1;          // a reference to Document::footnotes[footnote], its text unused
    // The reading shown over the text (ruby), at its own size, raised this far (points).
    std::u32string ruby{};
    double ruby_size = 0, ruby_raise = 0;
};

// What layout knew of a paragraph when it built it, for the passes after it (headings, lists):
// they read these instead of guessing them again from the text.
struct ParagraphFacts {
    int lines = 0;         // lines it has in the PDF; 0 when unknown
    double main_size = 0;  // points: the size of most of its characters; 0 when unknown
    bool mostly_bold = false;
    // Where the text after a list marker starts, from the same origin as indent_left (the left
    // edge of the paragraph's column or cell); -1: no marker.
    double marker_end = -1;
};

struct Paragraph {
    std::vector<Run> runs;
    Align align = Align::left;
    double indent_left = 0, indent_right = 0;
    double first_line = 0;  // negative: hanging indent
    double space_before = 0, space_after = 0;
    double line_spacing = 0;        // exact line pitch in points; 0 = single
    std::vector<double> tab_stops;  // left tab stops, points from the text edge
    // A right tab stop with a dot leader, points from the text edge (an entry of a table of
    // contents, its page number after the tab); 0: none.
    double leader_tab = 0;
    bool rtl = false;
    bool column_break_before = false;
    std::vector<Drawing> drawings;       // inline drawings (placement inline_) and anchors
    std::vector<TextBox> text_boxes;     // anchored to this paragraph
    std::vector<LineShape> line_shapes;  // anchored to this paragraph, behind the text
    std::vector<BoxShape> box_shapes;    // anchored to this paragraph, behind everything else
    int64_t shading = -1;                // 0xRRGGBB behind the whole paragraph, -1 for none
    int numbering = -1;  // index of a list definition, -1 for none (lists come with numbering)
    int level = 0;
    int heading = 0;       // 1..9 for headings, 0 for body text
    std::string bookmark;  // a bookmark at the paragraph's start (internal links' target)
    ParagraphFacts facts;
};

struct CellBorder {
    bool present = false;
    double width = 0;  // points
    uint32_t color = 0;
};

struct TableCell {
    std::vector<Paragraph> paragraphs;
    int grid_span = 1;
    bool merge_continue = false;          // covered by the cell above (vertical merge)
    bool merge_restart = false;           // the top of a vertical merge
    CellBorder top, left, bottom, right;  // used when the table has no borders of its own
    int64_t shading = -1;                 // 0xRRGGBB fill, -1 for none
};

struct Table {
    std::vector<double> column_widths;  // points
    std::vector<std::vector<TableCell>> rows;
    double indent = 0;
    bool borders = true;              // single lines everywhere; false: each cell's own borders
    std::vector<double> row_heights;  // points, at least; empty: as the text needs
    double page_top = 0, page_bottom = 0;  // where the table stands on its PDF page
    // Continued over a page break: its first `header_rows` rows repeat at the top of each page,
    // and rows are kept whole so that the break falls between rows as in the PDF.
    bool spans_pages = false;
    int header_rows = 0;
};

using Block = std::variant<Paragraph, Table>;

struct Column {
    double width = 0, space_after = 0;  // points
};

struct Section {
    double page_width = 612, page_height = 792;
    double margin_top = 72, margin_right = 72, margin_bottom = 72, margin_left = 72;
    std::vector<Column> columns;  // empty: a single column
    bool new_page = true;         // starts on a new page (else continuous)
    // Shown a quarter turn clockwise (text running down the page); sizes, margins and places
    // are those of the upright page.
    bool turned = false;
    int64_t background = -1;    // 0xRRGGBB of a box over the whole page, -1 for none
    double content_bottom = 0;  // page y where the content of the section's page ends
    double notes_top = 0;       // page y of the rule over its page's footnotes; 0: none
    // The header's distance from the page's top edge and the footer's from its bottom edge on
    // the section's page, when its content reaches further than the document's leave room for;
    // -1: the document's.
    double header_top = -1, footer_bottom = -1;
    // The page laid out, from 0 for the first: kept when a table joined over the page break
    // makes the section continue the one before.
    int page = 0;
    std::vector<Block> blocks;
};

enum class PageNumberFormat { decimal, lower_roman, upper_roman };

// Page numbers start again on a page (from 0, the first laid out) at `start`, in `format`.
struct PageNumbering {
    int page = 0;
    int start = 1;
    PageNumberFormat format = PageNumberFormat::decimal;
};

struct Document {
    std::vector<Section> sections;
    std::vector<ImageData> images;
    // Where the images' bytes are set aside as pages are laid out; none: they stay in `images`.
    std::shared_ptr<PictureStore> pictures;
    std::vector<EmbeddedFont> fonts;
    std::vector<std::string> links;  // hyperlink targets; "#name" for a bookmark in the document
    std::vector<structure::ListDefinition> lists;       // Paragraph::numbering indexes these
    std::vector<structure::HeadingLook> heading_looks;  // per heading level, from 1
    // Running header and footer of every page (empty: none), and where they stand.
    std::vector<Paragraph> header, footer;
    // Footnotes, each its paragraphs, numbered by the word processor in the order of reference.
    std::vector<std::vector<Paragraph>> footnotes;
    // Pages with a header or footer of their own (a running head that names the chapter): each
    // distinct one's paragraphs, and per page laid out its index there, -1 for the common one.
    std::vector<std::vector<Paragraph>> page_headers, page_footers;
    std::vector<int> header_of_page, footer_of_page;
    double header_top = 0, footer_bottom = 0;  // from the page's top and bottom edges
    // Where the page numbers of the header or footer start again, first page first (roman
    // front matter, then arabic from 1); empty: from 1 on the first page.
    std::vector<PageNumbering> page_numbering;
    bool title_page = false;  // the first page shows neither
    int first_page = 0;       // index in the PDF of the first page laid out
};

// The colour every page of the document shows as its background (a box over the whole page), -1
// when the pages differ or have none: a word processor has one background for all pages.
inline int64_t page_background(const Document& document) {
    if (document.sections.empty()) return -1;
    const int64_t colour = document.sections.front().background;
    for (const Section& s : document.sections)
        if (s.background != colour) return -1;
    return colour;
}

// The bytes of image `index` of `document`, wherever they are kept.
inline std::string image_bytes(const Document& document, size_t index) {
    return document.pictures ? document.pictures->bytes_of(index) : document.images[index].bytes;
}

// The bookmark name of a page, the target of internal links ("#" + name in Document::links).
inline std::string page_bookmark(int page_index) {
    return "_Tamsel_page" + std::to_string(page_index + 1);
}

}  // namespace tamsel::converter
