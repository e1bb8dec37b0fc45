/*
 * Finds which font families finished XML names and writes the font table that describes them.
 * families_named runs each part through a FamilyNames, whose set sorts the names and drops
 * repeats. font_table_xml then writes one entry per family, with known facts or neutral defaults,
 * and refers to the carried fonts of that family by the id and key in their FontPart.
 */
#include <set>

#include "converter/analyse/fonts.h"
#include "converter/docx/ooxml.h"
#include "converter/docx/parts.h"
#include "converter/docx/xml_writer.h"

namespace tamsel::converter::docx {

// Works on the XML as text, without parsing it: a family counts only if it stands in a w:ascii
// attribute written with double quotes. Names given in other font attributes alone are not seen.
void FamilyNames::add(std::string_view part) {
    static constexpr std::string_view attribute = "w:ascii=\"";
    for (size_t at = part.find(attribute); at != std::string_view::npos;
         at = part.find(attribute, at)) {
        // Moving past the attribute's opening quote gives the start of the name and also makes the
        // next search go forward instead of finding the same match again.
        at += attribute.size();
        std::string name(part.substr(at, part.find('"', at) - at));
        // Undoes the writer's escaping of ampersands, since the name is compared with plain family
        // names and escaped again when written. Erasing the four characters after the ampersand
        // and searching on from there decodes each one once only.
        for (size_t amp = name.find("&amp;"); amp != std::string::npos;
             amp = name.find("&amp;", amp + 1))
            name.erase(amp + 1, 4);
        names_.insert(name);
    }
}

std::vector<std::string> families_named(const std::vector<std::string_view>& parts) {
    FamilyNames names;
    for (std::string_view part : parts) names.add(part);
    return names.sorted();
}

std::string font_table_xml(const std::vector<std::string>& families,
                           const std::vector<FontPart>& parts) {
    XmlWriter x;
    {
        auto root = x.element("w:fonts");
        root.attr("xmlns:w", ns_w);
        // The r prefix is used only by the references to carried fonts, so it is declared only
        // when there are some.
        if (!parts.empty()) root.attr("xmlns:r", ns_r);
        for (const std::string& name : families) {
            auto font = x.element("w:font");
            font.attr("w:name", name);
            if (const FamilyFacts* facts = known_family(name)) {
                if (facts->alt_name != name) x.leaf("w:altName", "w:val", facts->alt_name);
                x.leaf("w:panose1", "w:val", facts->panose);
                x.leaf("w:charset", "w:val", facts->symbol ? "02" : "00");
                x.leaf("w:family", "w:val", facts->kind);
                x.leaf("w:pitch", "w:val", facts->fixed_pitch ? "fixed" : "variable");
            } else {
                x.leaf("w:family", "w:val", "auto");
                x.leaf("w:pitch", "w:val", "variable");
            }
            // The styles in the order the format lists them.
            for (const char* embed :
                 {"w:embedRegular", "w:embedBold", "w:embedItalic", "w:embedBoldItalic"})
                for (const FontPart& part : parts) {
                    const EmbeddedFont& f = *part.font;
                    const char* slot = f.bold && f.italic ? "w:embedBoldItalic"
                                       : f.bold           ? "w:embedBold"
                                       : f.italic         ? "w:embedItalic"
                                                          : "w:embedRegular";
                    // The string_view makes this compare the text; == on two char pointers would
                    // compare addresses.
                    if (f.family == name && std::string_view(slot) == embed)
                        x.element(embed).attr("r:id", part.rid).attr("w:fontKey", part.key);
                }
        }
    }
    return x.finish();
}

}  // namespace tamsel::converter::docx
