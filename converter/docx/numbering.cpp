/*
 * Writes the numbering part from the document's list definitions. Each definition becomes an
 * abstract list holding its levels, and a numbered instance then points to it. level() writes one
 * level through the shared XmlWriter, where an element stays open until its variable leaves scope,
 * so the braces here decide the nesting.
 */
#include "converter/docx/ooxml.h"
#include "converter/docx/parts.h"
#include "converter/docx/xml_writer.h"
#include "converter/model/characters.h"

namespace tamsel::converter::docx {

namespace {

using structure::ListDefinition;
using structure::ListKind;
using structure::ListLevel;

std::string_view num_format(ListKind k) {
    switch (k) {
        case ListKind::bullet:
            return "bullet";
        case ListKind::decimal:
            return "decimal";
        case ListKind::lower_letter:
            return "lowerLetter";
        case ListKind::upper_letter:
            return "upperLetter";
        case ListKind::lower_roman:
            return "lowerRoman";
        case ListKind::upper_roman:
            return "upperRoman";
    }
    // Reached only by a value outside the cases above; it keeps the function from ending without a
    // result.
    return "decimal";
}

// Glyphs from symbol fonts' private area show as the plain bullet, which every font has.
std::string bullet_text(const std::string& glyph) {
    const std::u32string c = from_utf8(glyph);
    // Only the first character decides, and an empty glyph gets the plain bullet too, so a bullet
    // level never has empty marker text.
    if (c.empty() || is_symbol_font_glyph(c[0])) return "\u2022";
    return glyph;
}

// Indents below the margin are not for lists: they start at the margin.
long long indent_twips(double points) {
    // 36 points give 720 twips, while -5 points give 0.
    return twips(std::max(0.0, points));
}

void level(XmlWriter& x, const ListLevel& lv, size_t index) {
    auto element = x.element("w:lvl");
    element.attr("w:ilvl", static_cast<long long>(index));
    // The placeholder counts levels from 1 although w:ilvl counts from 0: at index 1, prefix "("
    // and suffix ")" give "(%2)", which shows the second level's number.
    const std::string text = lv.kind == ListKind::bullet
                                 ? bullet_text(lv.glyph)
                                 : lv.prefix + "%" + std::to_string(index + 1) + lv.suffix;
    // A negative start is raised to 0.
    x.leaf("w:start", "w:val", std::max(0, lv.start));
    x.leaf("w:numFmt", "w:val", num_format(lv.kind));
    x.leaf("w:lvlText", "w:val", text);
    x.leaf("w:lvlJc", "w:val", "left");
    {
        // This scope closes w:pPr before the run properties open; without it w:rPr would become a
        // child of w:pPr instead of its sibling.
        auto paragraph = x.element("w:pPr");
        x.element("w:ind")
            .attr("w:left", indent_twips(lv.indent))
            .attr("w:hanging", indent_twips(lv.hanging));
    }
    // Returning here still closes w:lvl, through the destructor of `element`. With neither font
    // nor size set, no empty w:rPr is written.
    if (lv.font.empty() && lv.size <= 0) return;
    // The marker's own look, where it differs from its paragraph's text.
    auto run = x.element("w:rPr");
    if (!lv.font.empty())
        x.element("w:rFonts")
            .attr("w:ascii", lv.font)
            .attr("w:hAnsi", lv.font)
            .attr("w:cs", lv.font);
    if (lv.size > 0)
        x.leaf("w:sz", "w:val", half_points(lv.size)).leaf("w:szCs", "w:val", half_points(lv.size));
}

}  // namespace

std::string numbering_xml(const std::vector<ListDefinition>& lists) {
    XmlWriter x;
    {
        auto root = x.element("w:numbering");
        root.attr("xmlns:w", ns_w);
        for (size_t n = 0; n < lists.size(); ++n) {
            auto list = x.element("w:abstractNum");
            list.attr("w:abstractNumId", static_cast<long long>(n));
            x.leaf("w:multiLevelType", "w:val",
                   lists[n].levels.size() > 1 ? "multilevel" : "singleLevel");
            for (size_t l = 0; l < lists[n].levels.size(); ++l) level(x, lists[n].levels[l], l);
        }
        // A second loop, because the format wants all w:abstractNum elements before the first
        // w:num.
        for (size_t n = 0; n < lists.size(); ++n) {
            auto num = x.element("w:num");
            // Instances count from 1, since a w:numId of 0 means no numbering in a paragraph.
            // lists[0] thus has abstract id 0 and instance id 1.
            num.attr("w:numId", static_cast<long long>(n + 1));
            x.leaf("w:abstractNumId", "w:val", static_cast<long long>(n));
        }
    }
    return x.finish();
}

}  // namespace tamsel::converter::docx
