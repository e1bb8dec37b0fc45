#include "converter/docx/docx.h"

#include <zip.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <numbers>
#include <stdexcept>

#include "converter/docx/xml_writer.h"
#include "converter/layout/lists.h"

// Word reads a package strictly where LibreOffice forgives: children of w:pPr, w:rPr, w:sectPr,
// w:tblPr and w:tcPr are written in their schema order, sizes in whole half-points, every
// drawing with its own wp:docPr id, every relationship target present with its content type.

namespace tamsel::converter {
namespace {

constexpr const char* ns_w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* ns_r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* rel_base =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr int first_image_rid = 10;
// Parts besides the images and links; rId1 and rId2 are the styles and settings.
constexpr const char* rid_numbering = "rId3";
constexpr const char* rid_header = "rId4";
constexpr const char* rid_footer = "rId5";
constexpr const char* rid_first_header = "rId6";  // empty: a title page shows no header
constexpr const char* rid_first_footer = "rId7";

// The fonts Word sets each East Asian language in (serif, sans serif), and its tag.
struct EastAsianLook {
    const char* serif;
    const char* sans;
    const char* tag;
};
constexpr EastAsianLook east_asian_looks[] = {
    {"MS Mincho", "MS Gothic", "ja-JP"},
    {"SimSun", "Microsoft YaHei", "zh-CN"},
    {"PMingLiU", "Microsoft JhengHei", "zh-TW"},
    {"Batang", "Malgun Gothic", "ko-KR"},
};
const char* east_asian_font(EastAsian language, bool sans) {
    const EastAsianLook& look = east_asian_looks[static_cast<int>(language)];
    return sans ? look.sans : look.serif;
}
const char* east_asian_tag(EastAsian language) {
    return east_asian_looks[static_cast<int>(language)].tag;
}

long long twips(double pt) {
    return std::llround(pt * 20);
}
long long emu(double pt) {
    return std::llround(std::max(pt, 0.0) * 12700);
}
long long half_points(double pt) {
    return std::max(2LL, std::llround(pt * 2));
}

std::string hex_color(uint32_t rgb) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06X", rgb & 0xFFFFFF);
    return buf;
}

std::string image_name(const ImageData& image, size_t index) {
    return "image" + std::to_string(index + 1) + (image.jpeg ? ".jpeg" : ".png");
}

class BodyWriter {
  public:
    explicit BodyWriter(const Document& doc) : doc_(doc) {}

    std::string write() {
        x_.open("w:document")
            .attr("xmlns:w", ns_w)
            .attr("xmlns:r", ns_r)
            .attr("xmlns:wp",
                  "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")
            .attr("xmlns:a", "http://schemas.openxmlformats.org/drawingml/2006/main")
            .attr("xmlns:pic", "http://schemas.openxmlformats.org/drawingml/2006/picture")
            .attr("xmlns:wps", "http://schemas.microsoft.com/office/word/2010/wordprocessingShape")
            .attr("xmlns:mc", "http://schemas.openxmlformats.org/markup-compatibility/2006");
        x_.open("w:body");
        for (size_t s = 0; s < doc_.sections.size(); s++) {
            const Section& section = doc_.sections[s];
            section_ = &section;
            bool last_section = s + 1 == doc_.sections.size();
            const auto& blocks = section.blocks;
            for (size_t b = 0; b < blocks.size(); b++) {
                // A section's properties ride on its last paragraph; the last section's on the
                // body.
                const Section* ends =
                    (!last_section && b + 1 == blocks.size()) ? &section : nullptr;
                if (const auto* p = std::get_if<Paragraph>(&blocks[b])) {
                    paragraph(*p, ends);
                } else {
                    table(std::get<Table>(blocks[b]));
                    // A table is followed by a paragraph (Word adds one at the document's end);
                    // a tiny one, so that a table at the foot of a page keeps the page. LibreOffice
                    // drops an empty paragraph that carries a section, and a table left last in a
                    // section of columns moves on to the next page: the section gets its own.
                    if (ends || (last_section && b + 1 == blocks.size())) {
                        Paragraph mark;
                        mark.line_spacing = 1;
                        paragraph(mark, nullptr);
                        if (ends) paragraph(mark, ends);
                    }
                }
            }
            if (blocks.empty() && !last_section) paragraph(Paragraph{}, &section);
        }
        if (!doc_.sections.empty())
            section_properties(doc_.sections.back());
        else
            section_properties(Section{});
        return x_.finish();
    }

    // A header or footer part (root "w:hdr" or "w:ftr") holding `paragraphs`.
    std::string write_part(const char* root, const std::vector<Paragraph>& paragraphs) {
        x_.open(root).attr("xmlns:w", ns_w).attr("xmlns:r", ns_r);
        for (const Paragraph& p : paragraphs) paragraph(p, nullptr);
        if (paragraphs.empty()) paragraph(Paragraph{}, nullptr);
        return x_.finish();
    }

  private:
    void section_properties(const Section& s) {
        // Later sections inherit the first one's header and footer.
        bool first = !doc_.sections.empty() && &s == &doc_.sections.front();
        x_.open("w:sectPr");
        if (first) {
            if (!doc_.header.empty())
                x_.open("w:headerReference")
                    .attr("w:type", "default")
                    .attr("r:id", rid_header)
                    .close();
            if (!doc_.header.empty() && doc_.title_page)
                x_.open("w:headerReference")
                    .attr("w:type", "first")
                    .attr("r:id", rid_first_header)
                    .close();
            if (!doc_.footer.empty())
                x_.open("w:footerReference")
                    .attr("w:type", "default")
                    .attr("r:id", rid_footer)
                    .close();
            if (!doc_.footer.empty() && doc_.title_page)
                x_.open("w:footerReference")
                    .attr("w:type", "first")
                    .attr("r:id", rid_first_footer)
                    .close();
        }
        x_.leaf("w:type", "w:val", s.new_page ? "nextPage" : "continuous");
        // A turned page: the upright page's left margin shows at the top, its top at the right.
        double width = s.turned ? s.page_height : s.page_width,
               height = s.turned ? s.page_width : s.page_height;
        x_.open("w:pgSz").attr("w:w", twips(width)).attr("w:h", twips(height));
        if (width > height) x_.attr("w:orient", "landscape");
        x_.close();
        x_.open("w:pgMar")
            .attr("w:top", twips(s.turned ? s.margin_left : s.margin_top))
            .attr("w:right", twips(s.turned ? s.margin_top : s.margin_right))
            .attr("w:bottom", twips(s.turned ? s.margin_right : s.margin_bottom))
            .attr("w:left", twips(s.turned ? s.margin_bottom : s.margin_left))
            .attr("w:header", twips(doc_.header.empty() ? 0 : doc_.header_top))
            .attr("w:footer", twips(doc_.footer.empty() ? 0 : doc_.footer_bottom))
            .attr("w:gutter", 0)
            .close();
        if (first && doc_.first_page_number != 1 && (!doc_.header.empty() || !doc_.footer.empty()))
            x_.open("w:pgNumType").attr("w:start", doc_.first_page_number).close();
        if (s.columns.size() > 1) {
            x_.open("w:cols")
                .attr("w:num", static_cast<long long>(s.columns.size()))
                .attr("w:equalWidth", "0");
            for (const Column& c : s.columns) {
                x_.open("w:col").attr("w:w", twips(c.width));
                if (c.space_after > 0) x_.attr("w:space", twips(c.space_after));
                x_.close();
            }
            x_.close();
        }
        if (first && doc_.title_page && (!doc_.header.empty() || !doc_.footer.empty()))
            x_.leaf("w:titlePg");
        if (s.turned) x_.leaf("w:textDirection", "w:val", "tbRl");
        x_.close();
    }

    void paragraph(const Paragraph& p, const Section* ends_section) {
        x_.open("w:p");
        x_.open("w:pPr");
        if (p.heading > 0) x_.leaf("w:pStyle", "w:val", "Heading" + std::to_string(p.heading));
        if (p.numbering >= 0) {
            x_.open("w:numPr");
            x_.leaf("w:ilvl", "w:val", p.level);
            x_.leaf("w:numId", "w:val", p.numbering + 1);
            x_.close();
        }
        if (!p.tab_stops.empty()) {
            x_.open("w:tabs");
            for (double t : p.tab_stops)
                x_.open("w:tab").attr("w:val", "left").attr("w:pos", twips(t)).close();
            x_.close();
        }
        if (p.rtl) x_.leaf("w:bidi");
        x_.open("w:spacing")
            .attr("w:before", twips(p.space_before))
            .attr("w:after", twips(p.space_after));
        // A picture in the line needs its height; anchored ones take none.
        bool inline_picture =
            std::any_of(p.drawings.begin(), p.drawings.end(),
                        [](const Drawing& d) { return d.placement == Placement::inline_; });
        if (p.line_spacing > 0 && !inline_picture)
            x_.attr("w:line", twips(p.line_spacing)).attr("w:lineRule", "exact");
        else
            x_.attr("w:line", 240).attr("w:lineRule", "auto");
        x_.close();
        if (p.indent_left != 0 || p.indent_right != 0 || p.first_line != 0) {
            x_.open("w:ind");
            // In a right-to-left paragraph "start" is the right side.
            x_.attr(p.rtl ? "w:right" : "w:left", twips(p.indent_left));
            x_.attr(p.rtl ? "w:left" : "w:right", twips(p.indent_right));
            if (p.first_line > 0) x_.attr("w:firstLine", twips(p.first_line));
            if (p.first_line < 0) x_.attr("w:hanging", twips(-p.first_line));
            x_.close();
        }
        static const char* const jc[] = {"left", "center", "right", "both"};
        const char* align = jc[static_cast<int>(p.align)];
        if (p.rtl && p.align == Align::left)
            align = "right";
        else if (p.rtl && p.align == Align::right)
            align = "left";
        x_.leaf("w:jc", "w:val", align);
        if (ends_section) section_properties(*ends_section);
        x_.close();  // w:pPr

        if (!p.bookmark.empty()) {
            long long id = bookmark_id_++;
            x_.open("w:bookmarkStart").attr("w:id", id).attr("w:name", p.bookmark).close();
            x_.open("w:bookmarkEnd").attr("w:id", id).close();
        }
        if (p.column_break_before)
            x_.open("w:r").open("w:br").attr("w:type", "column").close().close();
        for (const Drawing& d : p.drawings) {
            x_.open("w:r");
            drawing(d);
            x_.close();
        }
        for (const LineShape& l : p.line_shapes) line_shape(l);
        int open_link = -1;
        for (const Run& r : p.runs) {
            if (r.link != open_link) {
                if (open_link >= 0) x_.close();
                open_link = r.link;
                if (open_link >= 0 && doc_.links[static_cast<size_t>(open_link)].starts_with("#"))
                    x_.open("w:hyperlink")
                        .attr("w:anchor", doc_.links[static_cast<size_t>(open_link)].substr(1))
                        .attr("w:history", "1");
                else if (open_link >= 0)
                    x_.open("w:hyperlink")
                        .attr("r:id",
                              "rId" + std::to_string(first_image_rid + doc_.images.size() + r.link))
                        .attr("w:history", "1");
            }
            run(r);
        }
        if (open_link >= 0) x_.close();
        // Text kept at its place (labels, turned text) reads after the paragraph's own text.
        for (const TextBox& box : p.text_boxes) text_box(box);
        x_.close();  // w:p
    }

    void run_properties(const RunStyle& s) {
        x_.open("w:rPr");
        x_.open("w:rFonts").attr("w:ascii", s.font).attr("w:hAnsi", s.font).attr("w:cs", s.font);
        if (s.script == Script::cjk)
            x_.attr("w:eastAsia", east_asian_font(s.east_asian, s.font == "Arial"));
        x_.close();
        if (s.bold) x_.leaf("w:b").leaf("w:bCs");
        if (s.italic) x_.leaf("w:i").leaf("w:iCs");
        if (s.strike) x_.leaf("w:strike");
        if (s.outline) x_.leaf("w:outline");
        if (s.color != 0) x_.leaf("w:color", "w:val", hex_color(s.color));
        if (s.char_spacing != 0) x_.leaf("w:spacing", "w:val", twips(s.char_spacing));
        if (s.char_scale != 100) x_.leaf("w:w", "w:val", s.char_scale);
        x_.leaf("w:sz", "w:val", half_points(s.size));
        x_.leaf("w:szCs", "w:val", half_points(s.size));
        if (s.underline) x_.leaf("w:u", "w:val", "single");
        if (s.shading >= 0)
            x_.open("w:shd")
                .attr("w:val", "clear")
                .attr("w:color", "auto")
                .attr("w:fill", hex_color(static_cast<uint32_t>(s.shading)))
                .close();
        if (s.vert_align != VertAlign::baseline)
            x_.leaf("w:vertAlign", "w:val",
                    s.vert_align == VertAlign::superscript ? "superscript" : "subscript");
        if (s.script == Script::rtl) x_.leaf("w:rtl");
        if (s.script == Script::cjk)
            x_.open("w:lang").attr("w:eastAsia", east_asian_tag(s.east_asian)).close();
        x_.close();
    }

    void run(const Run& r) {
        if (r.field != Field::none) {
            // A page number: the field, its last value shown until Word or LibreOffice updates it.
            if (r.tab_before) x_.open("w:r"), run_properties(r.style), x_.leaf("w:tab").close();
            x_.open("w:fldSimple")
                .attr("w:instr", r.field == Field::page ? " PAGE " : " NUMPAGES ");
            x_.open("w:r");
            run_properties(r.style);
            x_.open("w:t").text(r.text).close();
            x_.close().close();
            return;
        }
        x_.open("w:r");
        run_properties(r.style);
        if (r.tab_before) x_.leaf("w:tab");
        if (!r.text.empty()) x_.open("w:t").attr("xml:space", "preserve").text(r.text).close();
        x_.close();
    }

    void graphic(const Drawing& d, int id, long long rot = 0) {
        const ImageData& image = doc_.images[static_cast<size_t>(d.image)];
        x_.open("wp:docPr").attr("id", id).attr("name", "Image " + std::to_string(id)).close();
        x_.open("wp:cNvGraphicFramePr")
            .open("a:graphicFrameLocks")
            .attr("noChangeAspect", "1")
            .close()
            .close();
        x_.open("a:graphic")
            .open("a:graphicData")
            .attr("uri", "http://schemas.openxmlformats.org/drawingml/2006/picture");
        x_.open("pic:pic");
        x_.open("pic:nvPicPr");
        x_.open("pic:cNvPr")
            .attr("id", id)
            .attr("name", image_name(image, static_cast<size_t>(d.image)))
            .close();
        x_.leaf("pic:cNvPicPr");
        x_.close();
        x_.open("pic:blipFill");
        x_.open("a:blip")
            .attr("r:embed", "rId" + std::to_string(first_image_rid + d.image))
            .close();
        if (d.crop_left > 0 || d.crop_right > 0)
            x_.open("a:srcRect")
                .attr("l", std::llround(d.crop_left * 100000))
                .attr("r", std::llround(d.crop_right * 100000))
                .close();
        x_.open("a:stretch").leaf("a:fillRect").close();
        x_.close();
        x_.open("pic:spPr");
        x_.open("a:xfrm");
        if (rot) x_.attr("rot", rot);
        x_.open("a:off").attr("x", 0).attr("y", 0).close();
        x_.open("a:ext").attr("cx", emu(d.width)).attr("cy", emu(d.height)).close();
        x_.close();
        x_.open("a:prstGeom").attr("prst", "rect").leaf("a:avLst").close();
        x_.close();
        x_.close();          // pic:pic
        x_.close().close();  // a:graphicData, a:graphic
    }

    // Opens the anchor of a w x h object at (x, y) on the page. On a turned page the object is
    // turned with it, about its centre: the rotation to add to the object's own comes back.
    long long anchor_start(double x, double y, double w, double h, bool behind, const char* wrap) {
        long long turn = 0;
        if (section_ && section_->turned) {
            double cx = section_->page_height - (y + h / 2), cy = x + w / 2;
            x = cx - w / 2, y = cy - h / 2;
            turn = 5400000;
        }
        x_.open("wp:anchor")
            .attr("distT", 0)
            .attr("distB", 0)
            .attr("distL", 0)
            .attr("distR", 0)
            .attr("simplePos", 0)
            .attr("relativeHeight", ++z_order_)
            .attr("behindDoc", behind ? 1 : 0)
            .attr("locked", 0)
            .attr("layoutInCell", 1)
            .attr("allowOverlap", 1);
        x_.open("wp:simplePos").attr("x", 0).attr("y", 0).close();
        x_.open("wp:positionH")
            .attr("relativeFrom", "page")
            .open("wp:posOffset")
            .text(std::to_string(emu(x)))
            .close()
            .close();
        x_.open("wp:positionV")
            .attr("relativeFrom", "page")
            .open("wp:posOffset")
            .text(std::to_string(emu(y)))
            .close()
            .close();
        x_.open("wp:extent").attr("cx", emu(w)).attr("cy", emu(h)).close();
        x_.open("wp:effectExtent").attr("l", 0).attr("t", 0).attr("r", 0).attr("b", 0).close();
        if (std::string_view(wrap) == "square")
            x_.open("wp:wrapSquare").attr("wrapText", "bothSides").close();
        else
            x_.leaf("wp:wrapNone");
        return turn;
    }

    void drawing(const Drawing& d) {
        int id = ++drawing_id_;
        x_.open("w:drawing");
        long long rot = 0;
        if (d.placement == Placement::inline_) {
            x_.open("wp:inline")
                .attr("distT", 0)
                .attr("distB", 0)
                .attr("distL", 0)
                .attr("distR", 0);
            x_.open("wp:extent").attr("cx", emu(d.width)).attr("cy", emu(d.height)).close();
            x_.open("wp:effectExtent").attr("l", 0).attr("t", 0).attr("r", 0).attr("b", 0).close();
            if (section_ && section_->turned)
                rot = 5400000;  // the flow's turn does not carry pictures
        } else {
            rot = anchor_start(d.x, d.y, d.width, d.height, d.placement == Placement::behind,
                               d.placement == Placement::square ? "square" : "none");
        }
        graphic(d, id, rot);
        x_.close();  // wp:inline or wp:anchor
        x_.close();  // w:drawing
    }

    // A rule of the page as a DrawingML line at its place, behind the text.
    void line_shape(const LineShape& l) {
        int id = ++drawing_id_;
        double w = std::fabs(l.x1 - l.x0), h = std::fabs(l.y1 - l.y0);
        x_.open("mc:AlternateContent").open("mc:Choice").attr("Requires", "wps");
        x_.open("w:r").open("w:drawing");
        long long turn =
            anchor_start(std::min(l.x0, l.x1), std::min(l.y0, l.y1), w, h, true, "none");
        x_.open("wp:docPr").attr("id", id).attr("name", "Line " + std::to_string(id)).close();
        x_.leaf("wp:cNvGraphicFramePr");
        x_.open("a:graphic")
            .open("a:graphicData")
            .attr("uri", "http://schemas.microsoft.com/office/word/2010/wordprocessingShape");
        x_.open("wps:wsp");
        x_.leaf("wps:cNvSpPr");
        x_.open("wps:spPr");
        x_.open("a:xfrm");
        if (turn) x_.attr("rot", turn);
        x_.open("a:off").attr("x", 0).attr("y", 0).close();
        x_.open("a:ext").attr("cx", emu(w)).attr("cy", emu(h)).close();
        x_.close();
        x_.open("a:prstGeom").attr("prst", "line").leaf("a:avLst").close();
        x_.open("a:ln").attr("w", emu(l.width));
        x_.open("a:solidFill").open("a:srgbClr").attr("val", hex_color(l.color)).close().close();
        x_.close();  // a:ln
        x_.close();  // wps:spPr
        x_.leaf("wps:bodyPr");
        x_.close();          // wps:wsp
        x_.close().close();  // a:graphicData, a:graphic
        x_.close();          // wp:anchor
        x_.close().close();  // w:drawing, w:r
        x_.close().close();  // mc:Choice, mc:AlternateContent
    }

    // A text box at its place on the page, turned like the PDF's text.
    void text_box(const TextBox& box) {
        int id = ++drawing_id_;
        double w = box.box.width(), h = box.box.height();
        double angle = box.angle;
        const char* vert = "horz";
        long long rot = 0;
        double x = box.box.x0, y = box.box.y0;
        if (box.vertical) {
            // A line turned a quarter: text direction of the box rather than a turned box.
            vert = angle > 0 ? "vert270" : "vert";
            w *= 1.1, h *= 1.1;
        } else {
            // Unturned size of the line's box, centred where the turned box is.
            double rad = angle * std::numbers::pi / 180, c = std::fabs(std::cos(rad)),
                   s = std::fabs(std::sin(rad));
            double height = 0;
            for (const Paragraph& p : box.paragraphs)
                for (const Run& r : p.runs) height = std::max(height, r.style.size * 1.25);
            double length = c > 0.3 ? (w - height * s) / c : (h - height * c) / s;
            length = std::max(length, height) * 1.1;
            x = box.box.cx() - length / 2, y = box.box.cy() - height / 2;
            w = length, h = height;
            rot = std::llround(-angle * 60000);
            while (rot < 0) rot += 21600000;
        }
        x_.open("mc:AlternateContent").open("mc:Choice").attr("Requires", "wps");
        x_.open("w:r").open("w:drawing");
        rot = (rot + anchor_start(x, y, w, h, false, "none")) % 21600000;
        x_.open("wp:docPr").attr("id", id).attr("name", "Text " + std::to_string(id)).close();
        x_.leaf("wp:cNvGraphicFramePr");
        x_.open("a:graphic")
            .open("a:graphicData")
            .attr("uri", "http://schemas.microsoft.com/office/word/2010/wordprocessingShape");
        x_.open("wps:wsp");
        x_.open("wps:cNvSpPr").attr("txBox", 1).close();
        x_.open("wps:spPr");
        x_.open("a:xfrm");
        if (rot) x_.attr("rot", rot);
        x_.open("a:off").attr("x", 0).attr("y", 0).close();
        x_.open("a:ext").attr("cx", emu(w)).attr("cy", emu(h)).close();
        x_.close();
        x_.open("a:prstGeom").attr("prst", "rect").leaf("a:avLst").close();
        x_.leaf("a:noFill");
        x_.open("a:ln").leaf("a:noFill").close();
        x_.close();  // wps:spPr
        x_.open("wps:txbx").open("w:txbxContent");
        for (const Paragraph& p : box.paragraphs) {
            Paragraph plain = p;
            plain.line_spacing = 0;
            plain.space_before = 0;
            paragraph(plain, nullptr);
        }
        x_.close().close();
        x_.open("wps:bodyPr")
            .attr("rot", 0)
            .attr("vert", vert)
            .attr("wrap", "none")
            .attr("lIns", 0)
            .attr("tIns", 0)
            .attr("rIns", 0)
            .attr("bIns", 0);
        x_.leaf("a:noAutofit");
        x_.close();
        x_.close();          // wps:wsp
        x_.close().close();  // a:graphicData, a:graphic
        x_.close();          // wp:anchor
        x_.close().close();  // w:drawing, w:r
        x_.close().close();  // mc:Choice, mc:AlternateContent
    }

    void cell_border(const char* side, const CellBorder& b) {
        if (!b.present) {
            x_.open(side).attr("w:val", "nil").close();
            return;
        }
        // Border widths are in eighths of a point, from 2 to 96.
        long long eighths = std::clamp(std::llround(b.width * 8), 2LL, 96LL);
        x_.open(side)
            .attr("w:val", "single")
            .attr("w:sz", eighths)
            .attr("w:space", 0)
            .attr("w:color", hex_color(b.color))
            .close();
    }

    void table(const Table& t) {
        x_.open("w:tbl");
        x_.open("w:tblPr");
        double total = 0;
        for (double w : t.column_widths) total += w;
        x_.open("w:tblW").attr("w:w", twips(total)).attr("w:type", "dxa").close();
        if (t.indent != 0)
            x_.open("w:tblInd").attr("w:w", twips(t.indent)).attr("w:type", "dxa").close();
        if (t.borders) {
            x_.open("w:tblBorders");
            for (const char* side :
                 {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"})
                x_.open(side)
                    .attr("w:val", "single")
                    .attr("w:sz", 4)
                    .attr("w:space", 0)
                    .attr("w:color", "000000")
                    .close();
            x_.close();
        }
        x_.open("w:tblLayout").attr("w:type", "fixed").close();
        if (!t.borders) {
            // Cells of a table found on the page hold their text where the PDF has it.
            x_.open("w:tblCellMar");
            for (const char* side : {"w:top", "w:left", "w:bottom", "w:right"})
                x_.open(side).attr("w:w", 0).attr("w:type", "dxa").close();
            x_.close();
        }
        x_.close();
        x_.open("w:tblGrid");
        for (double w : t.column_widths) x_.open("w:gridCol").attr("w:w", twips(w)).close();
        x_.close();
        for (size_t r = 0; r < t.rows.size(); r++) {
            const auto& row = t.rows[r];
            x_.open("w:tr");
            bool header = static_cast<int>(r) < t.header_rows;
            if (r < t.row_heights.size() || t.spans_pages || header) {
                x_.open("w:trPr");
                if (t.spans_pages) x_.leaf("w:cantSplit");
                if (r < t.row_heights.size())
                    x_.open("w:trHeight")
                        .attr("w:val", twips(t.row_heights[r]))
                        .attr("w:hRule", "atLeast")
                        .close();
                if (header) x_.leaf("w:tblHeader");
                x_.close();
            }
            size_t col = 0;
            for (const TableCell& cell : row) {
                double width = 0;
                for (int k = 0; k < cell.grid_span && col < t.column_widths.size(); k++)
                    width += t.column_widths[col++];
                x_.open("w:tc").open("w:tcPr");
                x_.open("w:tcW").attr("w:w", twips(width)).attr("w:type", "dxa").close();
                if (cell.grid_span > 1) x_.leaf("w:gridSpan", "w:val", cell.grid_span);
                if (cell.merge_continue)
                    x_.leaf("w:vMerge");
                else if (cell.merge_restart)
                    x_.leaf("w:vMerge", "w:val", "restart");
                if (!t.borders) {
                    x_.open("w:tcBorders");
                    cell_border("w:top", cell.top);
                    cell_border("w:left", cell.left);
                    cell_border("w:bottom", cell.bottom);
                    cell_border("w:right", cell.right);
                    x_.close();
                }
                if (cell.shading >= 0)
                    x_.open("w:shd")
                        .attr("w:val", "clear")
                        .attr("w:color", "auto")
                        .attr("w:fill", hex_color(static_cast<uint32_t>(cell.shading)))
                        .close();
                x_.close();
                if (cell.paragraphs.empty()) paragraph(Paragraph{}, nullptr);
                for (const Paragraph& p : cell.paragraphs) paragraph(p, nullptr);
                x_.close();
            }
            x_.close();
        }
        x_.close();
    }

    const Document& doc_;
    XmlWriter x_;
    int drawing_id_ = 0;
    long long bookmark_id_ = 0;
    long long z_order_ = 0;
    const Section* section_ = nullptr;  // the one being written
};

std::string content_types(const Document& doc) {
    XmlWriter x;
    x.open("Types").attr("xmlns", "http://schemas.openxmlformats.org/package/2006/content-types");
    x.open("Default")
        .attr("Extension", "rels")
        .attr("ContentType", "application/vnd.openxmlformats-package.relationships+xml")
        .close();
    x.open("Default").attr("Extension", "xml").attr("ContentType", "application/xml").close();
    bool png = false, jpeg = false;
    for (const ImageData& i : doc.images) (i.jpeg ? jpeg : png) = true;
    if (png) x.open("Default").attr("Extension", "png").attr("ContentType", "image/png").close();
    if (jpeg) x.open("Default").attr("Extension", "jpeg").attr("ContentType", "image/jpeg").close();
    auto override_part = [&](const char* part, const char* type) {
        x.open("Override").attr("PartName", part).attr("ContentType", type).close();
    };
    override_part(
        "/word/document.xml",
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
    override_part("/word/styles.xml",
                  "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml");
    override_part("/word/settings.xml",
                  "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml");
    if (!doc.lists.empty())
        override_part(
            "/word/numbering.xml",
            "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml");
    const char* header_type =
        "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml";
    const char* footer_type =
        "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml";
    if (!doc.header.empty()) override_part("/word/header1.xml", header_type);
    if (!doc.footer.empty()) override_part("/word/footer1.xml", footer_type);
    if (!doc.header.empty() && doc.title_page) override_part("/word/header2.xml", header_type);
    if (!doc.footer.empty() && doc.title_page) override_part("/word/footer2.xml", footer_type);
    override_part("/docProps/core.xml",
                  "application/vnd.openxmlformats-package.core-properties+xml");
    override_part("/docProps/app.xml",
                  "application/vnd.openxmlformats-officedocument.extended-properties+xml");
    return x.finish();
}

std::string package_rels() {
    XmlWriter x;
    x.open("Relationships")
        .attr("xmlns", "http://schemas.openxmlformats.org/package/2006/relationships");
    x.open("Relationship")
        .attr("Id", "rId1")
        .attr("Type", std::string(rel_base) + "officeDocument")
        .attr("Target", "word/document.xml")
        .close();
    x.open("Relationship")
        .attr("Id", "rId2")
        .attr(
            "Type",
            "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties")
        .attr("Target", "docProps/core.xml")
        .close();
    x.open("Relationship")
        .attr("Id", "rId3")
        .attr("Type", std::string(rel_base) + "extended-properties")
        .attr("Target", "docProps/app.xml")
        .close();
    return x.finish();
}

std::string document_rels(const Document& doc) {
    XmlWriter x;
    x.open("Relationships")
        .attr("xmlns", "http://schemas.openxmlformats.org/package/2006/relationships");
    x.open("Relationship")
        .attr("Id", "rId1")
        .attr("Type", std::string(rel_base) + "styles")
        .attr("Target", "styles.xml")
        .close();
    x.open("Relationship")
        .attr("Id", "rId2")
        .attr("Type", std::string(rel_base) + "settings")
        .attr("Target", "settings.xml")
        .close();
    auto part = [&](const char* id, const char* type, const char* target) {
        x.open("Relationship")
            .attr("Id", id)
            .attr("Type", std::string(rel_base) + type)
            .attr("Target", target)
            .close();
    };
    if (!doc.lists.empty()) part(rid_numbering, "numbering", "numbering.xml");
    if (!doc.header.empty()) part(rid_header, "header", "header1.xml");
    if (!doc.footer.empty()) part(rid_footer, "footer", "footer1.xml");
    if (!doc.header.empty() && doc.title_page) part(rid_first_header, "header", "header2.xml");
    if (!doc.footer.empty() && doc.title_page) part(rid_first_footer, "footer", "footer2.xml");
    for (size_t i = 0; i < doc.images.size(); i++)
        x.open("Relationship")
            .attr("Id", "rId" + std::to_string(first_image_rid + i))
            .attr("Type", std::string(rel_base) + "image")
            .attr("Target", "media/" + image_name(doc.images[i], i))
            .close();
    for (size_t i = 0; i < doc.links.size(); i++)
        if (!doc.links[i].starts_with("#"))  // links to bookmarks need no relationship
            x.open("Relationship")
                .attr("Id", "rId" + std::to_string(first_image_rid + doc.images.size() + i))
                .attr("Type", std::string(rel_base) + "hyperlink")
                .attr("Target", doc.links[i])
                .attr("TargetMode", "External")
                .close();
    return x.finish();
}

std::string styles_xml(const Document& doc) {
    XmlWriter x;
    x.open("w:styles").attr("xmlns:w", ns_w);
    x.open("w:docDefaults");
    x.open("w:rPrDefault").open("w:rPr");
    x.open("w:rFonts")
        .attr("w:ascii", "Times New Roman")
        .attr("w:hAnsi", "Times New Roman")
        .attr("w:cs", "Times New Roman")
        .attr("w:eastAsia", "MS Mincho")
        .close();
    x.leaf("w:sz", "w:val", 22).leaf("w:szCs", "w:val", 22);
    x.close().close();
    // No widow control: moving a line to the next page would add pages the PDF does not have.
    x.open("w:pPrDefault").open("w:pPr");
    x.leaf("w:widowControl", "w:val", "0");
    x.open("w:spacing").attr("w:after", 0).attr("w:line", 240).attr("w:lineRule", "auto").close();
    x.close().close();
    x.close();  // w:docDefaults
    x.open("w:style")
        .attr("w:type", "paragraph")
        .attr("w:default", "1")
        .attr("w:styleId", "Normal");
    x.leaf("w:name", "w:val", "Normal").leaf("w:qFormat").close();
    for (int level = 1; level <= 3; level++) {
        std::string id = "Heading" + std::to_string(level);
        x.open("w:style").attr("w:type", "paragraph").attr("w:styleId", id);
        x.leaf("w:name", "w:val", "heading " + std::to_string(level));
        x.leaf("w:basedOn", "w:val", "Normal").leaf("w:next", "w:val", "Normal").leaf("w:qFormat");
        x.open("w:pPr").leaf("w:keepNext").leaf("w:outlineLvl", "w:val", level - 1).close();
        // The look of the document's own headings of that level, for headings typed anew.
        structure::HeadingLook look;
        if (static_cast<size_t>(level) <= doc.heading_looks.size())
            look = doc.heading_looks[static_cast<size_t>(level - 1)];
        x.open("w:rPr");
        if (look.bold) x.leaf("w:b").leaf("w:bCs");
        if (look.size > 0)
            x.leaf("w:sz", "w:val", half_points(look.size))
                .leaf("w:szCs", "w:val", half_points(look.size));
        x.close();
        x.close();
    }
    return x.finish();
}

std::string settings_xml() {
    XmlWriter x;
    x.open("w:settings").attr("xmlns:w", ns_w);
    x.leaf("w:defaultTabStop", "w:val", 720);
    x.leaf("w:characterSpacingControl", "w:val", "doNotCompress");
    x.open("w:compat");
    x.open("w:compatSetting")
        .attr("w:name", "compatibilityMode")
        .attr("w:uri", "http://schemas.microsoft.com/office/word")
        .attr("w:val", "15")
        .close();
    x.close();
    return x.finish();
}

// No creation time: the same PDF must give the same bytes, and the time of a conversion tells the
// reader nothing about the document.
std::string core_xml() {
    XmlWriter x;
    x.open("cp:coreProperties")
        .attr("xmlns:cp", "http://schemas.openxmlformats.org/package/2006/metadata/core-properties")
        .attr("xmlns:dc", "http://purl.org/dc/elements/1.1/")
        .attr("xmlns:dcterms", "http://purl.org/dc/terms/")
        .attr("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    return x.finish();
}

std::string app_xml() {
    XmlWriter x;
    x.open("Properties")
        .attr("xmlns", "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties");
    x.open("Application").text(std::string_view("PDF Tamsel")).close();
    return x.finish();
}

struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};

}  // namespace

std::string document_xml(const Document& document) {
    return BodyWriter(document).write();
}

void write_docx(const Document& document, const std::string& path) {
    // Buffers must live until zip_close, which reads them.
    std::vector<std::pair<std::string, std::string>> parts;
    parts.emplace_back("[Content_Types].xml", content_types(document));
    parts.emplace_back("_rels/.rels", package_rels());
    parts.emplace_back("word/document.xml", document_xml(document));
    parts.emplace_back("word/_rels/document.xml.rels", document_rels(document));
    parts.emplace_back("word/styles.xml", styles_xml(document));
    if (!document.lists.empty())
        parts.emplace_back("word/numbering.xml", structure::numbering_xml(document.lists));
    if (!document.header.empty())
        parts.emplace_back("word/header1.xml",
                           BodyWriter(document).write_part("w:hdr", document.header));
    if (!document.footer.empty())
        parts.emplace_back("word/footer1.xml",
                           BodyWriter(document).write_part("w:ftr", document.footer));
    if (!document.header.empty() && document.title_page)
        parts.emplace_back("word/header2.xml", BodyWriter(document).write_part("w:hdr", {}));
    if (!document.footer.empty() && document.title_page)
        parts.emplace_back("word/footer2.xml", BodyWriter(document).write_part("w:ftr", {}));
    parts.emplace_back("word/settings.xml", settings_xml());
    parts.emplace_back("docProps/core.xml", core_xml());
    parts.emplace_back("docProps/app.xml", app_xml());
    size_t first_media = parts.size();
    for (size_t i = 0; i < document.images.size(); i++)
        parts.emplace_back("word/media/" + image_name(document.images[i], i), std::string());

    const std::string failure = "Impossible d'écrire le fichier DOCX « " + path + " »";
    int error = 0;
    // libzip writes to a temporary file and renames it on close: no half-written package.
    std::unique_ptr<zip_t, ZipDiscard> zip(
        zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!zip) throw std::runtime_error(failure);
    // Every entry carries the same date (1 January 1980, the format's first, in local time): the
    // same PDF gives the same bytes.
    std::tm epoch{};
    epoch.tm_year = 80, epoch.tm_mday = 1, epoch.tm_isdst = -1;
    const std::time_t entry_time = std::mktime(&epoch);
    for (size_t i = 0; i < parts.size(); i++) {
        const std::string& data =
            i >= first_media ? document.images[i - first_media].bytes : parts[i].second;
        zip_source_t* source = zip_source_buffer(zip.get(), data.data(), data.size(), 0);
        if (!source) throw std::runtime_error(failure);
        zip_int64_t index = zip_file_add(zip.get(), parts[i].first.c_str(), source,
                                         ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            throw std::runtime_error(failure);
        }
        // Images are compressed already; deflating them again costs time for nothing.
        bool media = i >= first_media;
        zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index),
                                 media ? ZIP_CM_STORE : ZIP_CM_DEFLATE, media ? 0 : 6);
        zip_file_set_mtime(zip.get(), static_cast<zip_uint64_t>(index), entry_time, 0);
    }
    if (zip_close(zip.get()) != 0) throw std::runtime_error(failure);
    zip.release();
}

}  // namespace tamsel::converter
