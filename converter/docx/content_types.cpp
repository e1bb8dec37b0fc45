/*
 * Builds the package's table of content types, which tells a reader how to interpret the other
 * parts. Images, fonts and relationship files are typed by file extension, while the XML parts are
 * typed one by one under their full names. Which numbered parts are listed comes from
 * optional_parts, the same answer write_docx acts on, so a part added there needs its entry here
 * too.
 */
#include "converter/docx/ooxml.h"
#include "converter/docx/parts.h"
#include "converter/docx/xml_writer.h"

namespace tamsel::converter::docx {

namespace {

constexpr const char* wml_type = "application/vnd.openxmlformats-officedocument.wordprocessingml.";

}  // namespace

std::string content_types_xml(const Document& doc) {
    XmlWriter x;
    {
        auto root = x.element("Types");
        // The elements opened below nest in this one because root stays alive until the block
        // ends, before finish is called.
        root.attr("xmlns", "http://schemas.openxmlformats.org/package/2006/content-types");
        auto by_extension = [&](std::string_view extension, std::string_view type) {
            x.element("Default").attr("Extension", extension).attr("ContentType", type);
        };
        by_extension("rels", "application/vnd.openxmlformats-package.relationships+xml");
        by_extension("xml", "application/xml");
        bool png = false, jpeg = false;
        // One pass sets a flag per format, so ten PNG images still give a single Default entry.
        for (const ImageData& i : doc.images) (i.jpeg ? jpeg : png) = true;
        if (png) by_extension("png", "image/png");
        if (jpeg) by_extension("jpeg", "image/jpeg");
        // Tests the document's fonts, not the font parts chosen later: write_docx produces this
        // part first, before the families in use are known.
        if (!doc.fonts.empty())
            by_extension("odttf", "application/vnd.openxmlformats-officedocument.obfuscatedFont");
        auto part = [&](std::string_view name, std::string_view type) {
            x.element("Override").attr("PartName", name).attr("ContentType", type);
        };
        auto wml_part = [&](std::string_view name, std::string_view kind) {
            part(name, std::string(wml_type) + std::string(kind) + "+xml");
        };
        wml_part("/word/document.xml", "document.main");
        wml_part("/word/styles.xml", "styles");
        wml_part("/word/settings.xml", "settings");
        wml_part("/word/fontTable.xml", "fontTable");
        const OptionalParts optional = optional_parts(doc);
        if (optional.numbering) wml_part("/word/numbering.xml", "numbering");
        if (optional.header) wml_part("/word/header1.xml", "header");
        if (optional.footer) wml_part("/word/footer1.xml", "footer");
        if (optional.first_header) wml_part("/word/header2.xml", "header");
        if (optional.first_footer) wml_part("/word/footer2.xml", "footer");
        if (optional.footnotes) wml_part("/word/footnotes.xml", "footnotes");
        // Names come from page_part_name with the same index write_docx uses, which keeps entry
        // and part in step.
        for (size_t i = 0; i < optional.page_headers; i++)
            wml_part("/word/" + page_part_name(true, i), "header");
        for (size_t i = 0; i < optional.page_footers; i++)
            wml_part("/word/" + page_part_name(false, i), "footer");
        part("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
        part("/docProps/app.xml",
             "application/vnd.openxmlformats-officedocument.extended-properties+xml");
    }
    return x.finish();
}

}  // namespace tamsel::converter::docx
