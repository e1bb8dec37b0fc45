#include "converter/docx/ooxml.h"
#include "converter/docx/parts.h"
#include "converter/docx/xml_writer.h"

namespace tamsel::converter::docx {

namespace {

// Tab stops where a paragraph sets none: every half inch, in twips.
constexpr long long default_tab_stop = 720;

}  // namespace

std::string settings_xml(bool embeds_fonts, bool background) {
    XmlWriter x;
    {
        auto root = x.element("w:settings");
        root.attr("xmlns:w", ns_w);
        if (background) x.leaf("w:displayBackgroundShape");  // Word hides it otherwise
        if (embeds_fonts) x.leaf("w:embedTrueTypeFonts");
        x.leaf("w:defaultTabStop", "w:val", default_tab_stop);
        x.leaf("w:characterSpacingControl", "w:val", "doNotCompress");
        auto compat = x.element("w:compat");
        x.element("w:compatSetting")
            .attr("w:name", "compatibilityMode")
            .attr("w:uri", "http://schemas.microsoft.com/office/word")
            .attr("w:val", "15");
    }
    return x.finish();
}

// No creation time: the same PDF must give the same bytes, and the time of a conversion tells the
// reader nothing about the document.
std::string core_xml() {
    XmlWriter x;
    x.element("cp:coreProperties")
        .attr("xmlns:cp", "http://schemas.openxmlformats.org/package/2006/metadata/core-properties")
        .attr("xmlns:dc", "http://purl.org/dc/elements/1.1/")
        .attr("xmlns:dcterms", "http://purl.org/dc/terms/")
        .attr("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
    return x.finish();
}

std::string app_xml() {
    XmlWriter x;
    {
        auto root = x.element("Properties");
        root.attr("xmlns",
                  "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties");
        x.element("Application").text(std::string_view("PDF Tamsel"));
    }
    return x.finish();
}

}  // namespace tamsel::converter::docx
