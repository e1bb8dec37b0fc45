#include "converter/docx/ooxml.h"
#include "converter/docx/parts.h"
#include "converter/docx/xml_writer.h"

namespace tamsel::converter::docx {

namespace {

// Heading levels with a style of their own; the outline finds no deeper ones.
constexpr int heading_styles = 3;
// The size of text without a size of its own: 11 pt, in half-points.
constexpr long long default_half_points = 22;

void document_defaults(XmlWriter& x) {
    auto defaults = x.element("w:docDefaults");
    {
        auto run = x.element("w:rPrDefault");
        auto properties = x.element("w:rPr");
        x.element("w:rFonts")
            .attr("w:ascii", "Times New Roman")
            .attr("w:hAnsi", "Times New Roman")
            .attr("w:cs", "Times New Roman")
            .attr("w:eastAsia", "MS Mincho");
        x.leaf("w:sz", "w:val", default_half_points).leaf("w:szCs", "w:val", default_half_points);
    }
    // No widow control: moving a line to the next page would add pages the PDF does not have.
    auto paragraph = x.element("w:pPrDefault");
    auto properties = x.element("w:pPr");
    x.leaf("w:widowControl", "w:val", "0");
    x.element("w:spacing")
        .attr("w:after", 0)
        .attr("w:line", single_line)
        .attr("w:lineRule", "auto");
}

void heading_style(XmlWriter& x, const Document& doc, int level) {
    auto style = x.element("w:style");
    style.attr("w:type", "paragraph").attr("w:styleId", "Heading" + std::to_string(level));
    x.leaf("w:name", "w:val", "heading " + std::to_string(level));
    x.leaf("w:basedOn", "w:val", "Normal").leaf("w:next", "w:val", "Normal").leaf("w:qFormat");
    {
        auto paragraph = x.element("w:pPr");
        x.leaf("w:keepNext").leaf("w:outlineLvl", "w:val", level - 1);
    }
    // The look of the document's own headings of that level, for headings typed anew.
    structure::HeadingLook look;
    if (static_cast<size_t>(level) <= doc.heading_looks.size())
        look = doc.heading_looks[static_cast<size_t>(level - 1)];
    auto run = x.element("w:rPr");
    if (look.bold) x.leaf("w:b").leaf("w:bCs");
    if (look.size > 0)
        x.leaf("w:sz", "w:val", half_points(look.size))
            .leaf("w:szCs", "w:val", half_points(look.size));
}

}  // namespace

std::string styles_xml(const Document& doc) {
    XmlWriter x;
    {
        auto root = x.element("w:styles");
        root.attr("xmlns:w", ns_w);
        document_defaults(x);
        {
            auto normal = x.element("w:style");
            normal.attr("w:type", "paragraph").attr("w:default", "1").attr("w:styleId", "Normal");
            x.leaf("w:name", "w:val", "Normal").leaf("w:qFormat");
        }
        for (int level = 1; level <= heading_styles; level++) heading_style(x, doc, level);
    }
    return x.finish();
}

}  // namespace tamsel::converter::docx
