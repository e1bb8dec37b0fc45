/*
 * Writes pictures, rules, filled boxes and text boxes as DrawingML. Each public method works out a
 * frame in page points and hands it to drawing, which writes the run, the placement and the shared
 * wrapper, then calls back for the inner shape while the wrapper is still open. The callback
 * receives the drawing's id and the turn its page imposes, and geometry writes that turn together
 * with the size. The id and stacking counters run on across calls, so the order of calls decides
 * which anchored drawing lies on top. The section set beforehand decides whether a page is turned;
 * with none set, nothing is.
 */
#include "converter/docx/drawings.h"

#include <cmath>
#include <numbers>
#include <optional>

#include "converter/docx/ooxml.h"

namespace tamsel::converter::docx {

namespace {

// DrawingML angles are in 60000ths of a degree, a picture's crop in 100000ths of its width.
constexpr long long degree = 60000;
constexpr long long quarter_turn = 90 * degree;
constexpr double whole_width = 100000;
constexpr long long full_turn = 360 * degree;
constexpr const char* picture_uri = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr const char* shape_uri =
    "http://schemas.microsoft.com/office/word/2010/wordprocessingShape";
// A text box's line of text is given this much more room than the PDF's box, so that the
// word processor's wider substitute font does not wrap it.
constexpr double text_box_margin = 1.1;
// Height of a text box's line: the font size times the usual line height.
constexpr double text_box_line_height = 1.25;
// Below this cosine, the length of a turned line is read from its box's height.
constexpr double mostly_vertical_cosine = 0.3;

}  // namespace

// Elements close when their variables are destroyed, in reverse order of declaration, so the order
// of the locals here is the nesting of the XML. The frame is taken by value because a turned page
// rewrites it.
void DrawingWriter::drawing(Frame frame, const Graphic& graphic,
                            const std::function<void(int id, long long turn)>& content) {
    const int id = ++drawing_id_;
    // Declared before the run so that they close after it and enclose it. They stay empty for
    // pictures, which need no Requires test for the Word 2010 shape namespace.
    std::optional<XmlWriter::Element> alternate, choice;
    if (graphic.shape) {
        alternate.emplace(x_.element("mc:AlternateContent"));
        choice.emplace(x_.element("mc:Choice"));
        choice->attr("Requires", "wps");
    }
    auto run = x_.element("w:r");
    auto drawing = x_.element("w:drawing");
    // A turned page turns what is drawn on it a quarter, about each drawing's centre; the turn of
    // the flow does not carry pictures in the line either.
    const bool turned = section_ && section_->turned;
    const long long turn = turned ? quarter_turn : 0;
    std::optional<XmlWriter::Element> placed;
    if (frame.wrap == Wrap::in_line) {
        placed.emplace(x_.element("wp:inline"));
        placed->attr("distT", 0).attr("distB", 0).attr("distL", 0).attr("distR", 0);
    } else {
        if (turned) {
            // The upright page's left edge shows at the top, its top at the right.
            double cx = section_->page_height - (frame.y + frame.height / 2),
                   cy = frame.x + frame.width / 2;
            // Moves the centre and keeps the unturned size, since the rotation about the centre is
            // written separately. On a page 800 high, a 50 by 20 frame at (100, 200) has its
            // centre at (125, 210); that goes to (590, 125), and the frame to (565, 115).
            frame.x = cx - frame.width / 2, frame.y = cy - frame.height / 2;
            // The offset from the paragraph was measured down the upright page, so the turned
            // frame is placed from the page instead.
            frame.paragraph_top.reset();
        }
        placed.emplace(x_.element("wp:anchor"));
        // relativeHeight grows with each anchored drawing, which puts later ones above earlier
        // ones. Inline drawings do not use up a number.
        placed->attr("distT", 0)
            .attr("distB", 0)
            .attr("distL", 0)
            .attr("distR", 0)
            .attr("simplePos", 0)
            .attr("relativeHeight", ++z_order_)
            .attr("behindDoc", frame.wrap == Wrap::behind_text ? 1 : 0)
            .attr("locked", 0)
            .attr("layoutInCell", 1)
            .attr("allowOverlap", 1);
        anchor_position(frame);
    }
    x_.element("wp:extent").attr("cx", emu(frame.width)).attr("cy", emu(frame.height));
    x_.element("wp:effectExtent").attr("l", 0).attr("t", 0).attr("r", 0).attr("b", 0);
    if (frame.wrap == Wrap::square)
        x_.element("wp:wrapSquare").attr("wrapText", "bothSides");
    else if (frame.wrap != Wrap::in_line)
        x_.leaf("wp:wrapNone");
    // The parentheses build a std::string first; two plain character pointers could not be added.
    x_.element("wp:docPr").attr("id", id).attr("name", graphic.name + (" " + std::to_string(id)));
    if (graphic.shape) {
        x_.leaf("wp:cNvGraphicFramePr");
    } else {
        auto properties = x_.element("wp:cNvGraphicFramePr");
        x_.element("a:graphicFrameLocks").attr("noChangeAspect", "1");
    }
    auto graphic_element = x_.element("a:graphic");
    auto data = x_.element("a:graphicData");
    data.attr("uri", graphic.uri);
    content(id, turn);
}

// simplePos is required by the schema but ignored, as its flag on the anchor is 0. The horizontal
// place is counted from the page, the vertical one from the paragraph when its top is known.
void DrawingWriter::anchor_position(const Frame& frame) {
    x_.element("wp:simplePos").attr("x", 0).attr("y", 0);
    {
        auto horizontal = x_.element("wp:positionH");
        horizontal.attr("relativeFrom", "page");
        x_.element("wp:posOffset").text(std::to_string(emu(frame.x)));
    }
    auto vertical = x_.element("wp:positionV");
    if (frame.paragraph_top) {
        vertical.attr("relativeFrom", "paragraph");
        // Negative when the frame starts above the paragraph: y 300 with a top of 310 gives -10
        // points.
        x_.element("wp:posOffset").text(std::to_string(offset_emu(frame.y - *frame.paragraph_top)));
    } else {
        vertical.attr("relativeFrom", "page");
        x_.element("wp:posOffset").text(std::to_string(emu(frame.y)));
    }
}

// Width and height are the size before turning; the word processor applies rot about the centre.
// The offset is zero because the anchor or the line already places the drawing.
void DrawingWriter::geometry(long long rot, double width, double height, const char* preset) {
    {
        auto transform = x_.element("a:xfrm");
        if (rot) transform.attr("rot", rot);
        x_.element("a:off").attr("x", 0).attr("y", 0);
        x_.element("a:ext").attr("cx", emu(width)).attr("cy", emu(height));
    }
    auto shape = x_.element("a:prstGeom");
    shape.attr("prst", preset);
    x_.leaf("a:avLst");
}

// A placement other than square or behind leaves the picture in the line, where the frame's x and
// y are not used. The image number must be a valid index into the document's images.
void DrawingWriter::picture(const Drawing& d) {
    Frame frame{Wrap::in_line, d.x, d.y, d.width, d.height, {}};
    if (d.placement == Placement::square) frame.wrap = Wrap::square;
    if (d.placement == Placement::behind) frame.wrap = Wrap::behind_text;
    drawing(frame, {"Image", false, picture_uri}, [&](int id, long long turn) {
        const auto index = static_cast<size_t>(d.image);
        auto pic = x_.element("pic:pic");
        {
            auto names = x_.element("pic:nvPicPr");
            x_.element("pic:cNvPr")
                .attr("id", id)
                .attr("name", image_name(doc_.images[index], index));
            x_.leaf("pic:cNvPicPr");
        }
        {
            auto fill = x_.element("pic:blipFill");
            // The relationship id is derived from the image's index, so the order of the images
            // must not change between writing the body and writing its relationships.
            x_.element("a:blip").attr("r:embed", image_rid(index));
            // Crops are fractions of the width: 0.25 becomes 25000. What remains is stretched over
            // the full d.width by d.height.
            if (d.crop_left > 0 || d.crop_right > 0)
                x_.element("a:srcRect")
                    .attr("l", std::llround(d.crop_left * whole_width))
                    .attr("r", std::llround(d.crop_right * whole_width));
            auto stretch = x_.element("a:stretch");
            x_.leaf("a:fillRect");
        }
        auto shape = x_.element("pic:spPr");
        geometry(turn, d.width, d.height, "rect");
    });
}

void DrawingWriter::line(const LineShape& l) {
    const double w = std::fabs(l.x1 - l.x0), h = std::fabs(l.y1 - l.y0);
    // A horizontal rule may have its ends in either order: from (250, 100) to (50, 100) it gets a
    // frame at (50, 100), 200 wide and 0 high.
    const Frame frame{Wrap::behind_text, std::min(l.x0, l.x1), std::min(l.y0, l.y1), w, h, {}};
    drawing(frame, {"Line", true, shape_uri}, [&](int, long long turn) {
        auto shape = x_.element("wps:wsp");
        x_.leaf("wps:cNvSpPr");
        {
            auto properties = x_.element("wps:spPr");
            geometry(turn, w, h, "line");
            auto outline = x_.element("a:ln");
            outline.attr("w", emu(l.width));
            // Opened while the outline is open, so the colour applies to the stroke.
            auto fill = x_.element("a:solidFill");
            x_.element("a:srgbClr").attr("val", hex_color(l.color));
        }
        x_.leaf("wps:bodyPr");
    });
}

void DrawingWriter::box(const BoxShape& b) {
    const double w = b.box.width(), h = b.box.height();
    drawing({Wrap::behind_text, b.box.x0, b.box.y0, w, h, {}}, {"Box", true, shape_uri},
            [&](int, long long turn) {
                auto shape = x_.element("wps:wsp");
                x_.leaf("wps:cNvSpPr");
                {
                    auto properties = x_.element("wps:spPr");
                    geometry(turn, w, h, "rect");
                    {
                        // The block closes the fill before a:ln opens; otherwise the outline would
                        // end up inside it.
                        auto fill = x_.element("a:solidFill");
                        x_.element("a:srgbClr").attr("val", hex_color(b.color));
                    }
                    // An outline without fill keeps the rectangle to its own area, with no border
                    // drawn around it.
                    auto outline = x_.element("a:ln");
                    x_.leaf("a:noFill");
                }
                x_.leaf("wps:bodyPr");
            });
}

// Chooses between three layouts: upright text tied to a paragraph, text turned a quarter through
// the box's text direction, and the rest through a rotated box. The first two leave rot at 0, so
// only the page can turn them.
void DrawingWriter::text_box(const TextBox& box) {
    double w = box.box.width(), h = box.box.height();
    const double angle = box.angle;
    const char* vert = "horz";
    long long rot = 0;
    double x = box.box.x0, y = box.box.y0;
    if (box.paragraph_top && angle == 0) {
        // The height comes from the largest run rather than the PDF's box, and the box keeps its
        // vertical centre. With sizes 10 and 12 it is 15, so a centre at 200 puts y at 192.5.
        h = 0;
        for (const Paragraph& p : box.paragraphs)
            for (const Run& r : p.runs) h = std::max(h, r.style.size * text_box_line_height);
        y = box.box.cy() - h / 2;
    } else if (box.vertical) {
        // A line turned a quarter: text direction of the box rather than a turned box.
        vert = angle > 0 ? "vert270" : "vert";
        w *= text_box_margin, h *= text_box_margin;
    } else {
        // Unturned size of the line's box, centred where the turned box is.
        double rad = angle * std::numbers::pi / 180, c = std::fabs(std::cos(rad)),
               s = std::fabs(std::sin(rad));
        double height = 0;
        for (const Paragraph& p : box.paragraphs)
            for (const Run& r : p.runs)
                height = std::max(height, r.style.size * text_box_line_height);
        // A line of this length and height, once turned, fills a box with w = length * c + height
        // * s and h = length * s + height * c; this solves for length. At 30 degrees, height 15
        // and w 94.1 give (94.1 - 7.5) / 0.866, about 100. Near 90 degrees c approaches zero, so
        // the second equation is used, where s is at least 0.95.
        double length = c > mostly_vertical_cosine ? (w - height * s) / c : (h - height * c) / s;
        // The subtraction can come out small or negative for a tight box, so the length is held to
        // at least the line height before the margin is added.
        length = std::max(length, height) * text_box_margin;
        x = box.box.cx() - length / 2, y = box.box.cy() - height / 2;
        w = length, h = height;
        // DrawingML turns clockwise for positive values, hence the minus sign. An angle of 30
        // gives -1800000, which the loop lifts to 19800000, or 330 degrees.
        rot = std::llround(-angle * degree);
        while (rot < 0) rot += full_turn;
    }
    drawing({Wrap::in_front_of_text, x, y, w, h, box.paragraph_top}, {"Text", true, shape_uri},
            [&](int, long long turn) {
                // Adds the page's turn and wraps the sum: 330 degrees plus a quarter gives 60. It
                // changes the captured rot, which works because drawing calls this once.
                rot = (rot + turn) % full_turn;
                auto shape = x_.element("wps:wsp");
                x_.element("wps:cNvSpPr").attr("txBox", 1);
                {
                    auto properties = x_.element("wps:spPr");
                    geometry(rot, w, h, "rect");
                    x_.leaf("a:noFill");
                    auto outline = x_.element("a:ln");
                    x_.leaf("a:noFill");
                }
                {
                    auto frame = x_.element("wps:txbx");
                    auto content = x_.element("w:txbxContent");
                    for (const Paragraph& p : box.paragraphs) {
                        // The box holds its lines as they come: no line pitch, no space.
                        Paragraph plain = p;
                        plain.line_spacing = 0;
                        plain.space_before = 0;
                        // The callback has to write to the same XmlWriter, as the paragraph
                        // belongs inside the w:txbxContent still open here.
                        paragraph_(plain);
                    }
                }
                auto body = x_.element("wps:bodyPr");
                // Zero insets let the text use the whole computed box, and without wrapping a line
                // that still runs too long stays on one line.
                body.attr("rot", 0)
                    .attr("vert", vert)
                    .attr("wrap", "none")
                    .attr("lIns", 0)
                    .attr("tIns", 0)
                    .attr("rIns", 0)
                    .attr("bIns", 0);
                x_.leaf("a:noAutofit");
            });
}

}  // namespace tamsel::converter::docx
