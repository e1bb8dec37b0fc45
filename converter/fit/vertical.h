#pragma once
// Vertical placement: the space before each paragraph that puts its lines where the PDF has
// them, once the word processor has stacked the paragraphs above it; and the page's vertical
// margins, with the gaps shrunk when the page would still overflow.

#include <cstddef>
#include <optional>
#include <vector>

#include "converter/model/document.h"

namespace tamsel::converter::fit {

// A paragraph whose space before can be smaller: the word processor stacks paragraphs that
// overlap on the page (labels side by side at different heights, a formula's parts), which
// pushes what follows down, and this takes it up.
struct Tightening {
    size_t section = 0, block = 0;  // the paragraph, in the page's sections
    double space_before = 0;
};

// Down the page, band after band.
struct PageFlow {
    double top = -1;     // page y of the first band's top; -1 before any band with content
    double bottom = -1;  // page y where what is laid out ends; -1 before the first paragraph
    double overrun = 0;  // how far below `bottom` the word processor ends, stacking included
    std::vector<Tightening> tightenings;
};

// Down one column of a band: where the PDF has got to (`y`, the bottom of what is placed) and
// where the word processor gets to once the paragraphs that overlap on the page are stacked.
class ColumnFlow {
  public:
    // `slack` scales the gaps: below 1 where the column's content may grow in the word processor.
    ColumnFlow(double top, double slack) : y_(top), tight_y_(top), slack_(slack) {}

    struct Gap {
        double space_before;  // what keeps the paragraph's top where the PDF has it
        double tight_before;  // the same once the stacking above is taken up
    };
    // A paragraph from `top` to `bottom` on the page, next in the column.
    Gap place(double top, double bottom);
    // A table from `start` to `bottom`: the word processor has no space before a table, so an
    // empty paragraph of the height returned stands in for it.
    double place_table(double start, double bottom);
    // The last paragraph placed grows down to `bottom` (a picture joins its row of pictures).
    void extend(double bottom);

    // Page y where the paragraphs placed end; -1 when none was placed.
    double bottom() const { return placed_ ? y_ : -1; }
    // How much further down the word processor ends than the PDF.
    double overrun() const { return tight_y_ - y_; }

  private:
    double y_, tight_y_, slack_;
    bool placed_ = false;
};

// One band of the page: its columns start level, at `top`.
class BandFlow {
  public:
    BandFlow(PageFlow& page, double top) : page_(page), top_(top), bottom_(page.bottom) {}
    double top() const { return top_; }
    void end_column(const ColumnFlow& column);
    // The page goes on below the band.
    void finish() const;

  private:
    PageFlow& page_;
    double top_, bottom_;
    double overrun_ = 0;
};

// LibreOffice lowers every column by the space before the first column's first paragraph: an
// empty line of that height keeps the columns level. Moves the space before of `first` (a
// column's first paragraph in a band of columns), with its column break, to the line returned.
std::optional<Paragraph> level_columns(Paragraph& first);

// Sets the vertical margins of the page's `sections` and takes up the stacking of overlapping
// paragraphs; when the page would still overflow, the gaps between paragraphs shrink alike
// until it fits, and where they cannot, the exact line pitches do (never below their letters).
void fit_page(std::vector<Section>& sections, const PageFlow& flow, double page_height);

}  // namespace tamsel::converter::fit
