#pragma once
// Everything drawn at a place rather than typed in the flow: pictures, lines of the page and
// text boxes. Each is a run holding one wp:inline or wp:anchor, written by one helper so that
// every drawing gets its own wp:docPr id and stacks above the ones before it.

#include <functional>
#include <optional>

#include "converter/docx/xml_writer.h"
#include "converter/model/document.h"

namespace tamsel::converter::docx {

class DrawingWriter {
  public:
    // `paragraph` writes a paragraph of a text box's content.
    DrawingWriter(XmlWriter& x, const Document& document,
                  std::function<void(const Paragraph&)> paragraph)
        : x_(x), doc_(document), paragraph_(std::move(paragraph)) {}

    // The section whose page the drawings are placed on (a turned page turns them).
    void set_section(const Section* section) { section_ = section; }

    void picture(const Drawing& drawing);
    // A rule of the page as a DrawingML line at its place, behind the text.
    void line(const LineShape& line);
    // A filled box of the page as a DrawingML rectangle at its place, behind the text.
    void box(const BoxShape& box);
    // A text box at its place on the page, turned like the PDF's text.
    void text_box(const TextBox& box);

  private:
    enum class Wrap { in_line, square, behind_text, in_front_of_text };
    // Where a drawing stands: in the line (its size only) or at its place on the page.
    struct Frame {
        Wrap wrap = Wrap::in_line;
        double x = 0, y = 0, width = 0, height = 0;  // page points
        std::optional<double> paragraph_top;  // page y the anchoring paragraph's top stands at
    };
    // What is drawn: its wp:docPr name, a picture (whose aspect is locked) or a Word 2010 shape.
    struct Graphic {
        const char* name;
        bool shape;
        const char* uri;
    };
    // Writes the run, the drawing and its frame, then `content` inside a:graphicData with the
    // drawing's id and the turn (in 60000ths of a degree) its page gives it.
    void drawing(Frame frame, const Graphic& graphic,
                 const std::function<void(int id, long long turn)>& content);
    void anchor_position(const Frame& frame);
    void geometry(long long rot, double width, double height, const char* preset);

    XmlWriter& x_;
    const Document& doc_;
    std::function<void(const Paragraph&)> paragraph_;
    const Section* section_ = nullptr;
    int drawing_id_ = 0;
    long long z_order_ = 0;
};

}  // namespace tamsel::converter::docx
