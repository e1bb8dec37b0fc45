/*
 * Writes the two relationship parts: the package's own, which leads to the main document and
 * properties, and the main document's, which leads to its styles, optional parts, images and
 * external links. The ids come from the same constants and functions in ooxml.h that other parts
 * can use to refer to these targets. An id here must match the one used in the document, or the
 * reference leads nowhere.
 */
#include "converter/docx/ooxml.h"
#include "converter/docx/parts.h"
#include "converter/docx/xml_writer.h"

namespace tamsel::converter::docx {

namespace {

// Sets no TargetMode, so the target is taken as a part inside the package; external links are
// therefore written separately below.
void relationship(XmlWriter& x, std::string_view id, std::string_view type,
                  std::string_view target) {
    x.element("Relationship").attr("Id", id).attr("Type", type).attr("Target", target);
}

}  // namespace

std::string package_rels_xml() {
    XmlWriter x;
    {
        auto root = x.element("Relationships");
        root.attr("xmlns", "http://schemas.openxmlformats.org/package/2006/relationships");
        relationship(x, "rId1", std::string(rel_base) + "officeDocument", "word/document.xml");
        // This type lies under the package namespace rather than under rel_base, so it is spelled
        // out in full.
        relationship(
            x, "rId2",
            "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
            "docProps/core.xml");
        relationship(x, "rId3", std::string(rel_base) + "extended-properties", "docProps/app.xml");
    }
    return x.finish();
}

std::string document_rels_xml(const Document& doc) {
    XmlWriter x;
    {
        auto root = x.element("Relationships");
        root.attr("xmlns", "http://schemas.openxmlformats.org/package/2006/relationships");
        // Targets are relative to the folder of word/document.xml, so "styles.xml" means
        // word/styles.xml.
        auto part = [&](const char* id, const char* type, std::string_view target) {
            relationship(x, id, std::string(rel_base) + type, target);
        };
        part(rid_styles, "styles", "styles.xml");
        part(rid_settings, "settings", "settings.xml");
        // Written for every document, as are styles and settings. Its id stays rId8 even when the
        // optional parts with lower ids are absent; ids need to be unique, not consecutive.
        part(rid_font_table, "fontTable", "fontTable.xml");
        const OptionalParts optional = optional_parts(doc);
        if (optional.numbering) part(rid_numbering, "numbering", "numbering.xml");
        if (optional.header) part(rid_header, "header", "header1.xml");
        if (optional.footer) part(rid_footer, "footer", "footer1.xml");
        if (optional.first_header) part(rid_first_header, "header", "header2.xml");
        if (optional.first_footer) part(rid_first_footer, "footer", "footer2.xml");
        if (optional.footnotes) part(rid_footnotes, "footnotes", "footnotes.xml");
        // The id and the file name count differently: index 0 pairs rIdH1 with header3.xml.
        for (size_t i = 0; i < optional.page_headers; i++)
            relationship(x, page_part_rid(true, i), std::string(rel_base) + "header",
                         page_part_name(true, i));
        for (size_t i = 0; i < optional.page_footers; i++)
            relationship(x, page_part_rid(false, i), std::string(rel_base) + "footer",
                         page_part_name(false, i));
        for (size_t i = 0; i < doc.images.size(); i++)
            relationship(x, image_rid(i), std::string(rel_base) + "image",
                         "media/" + image_name(doc.images[i], i));
        // A skipped bookmark link still uses up its index, so ids depend only on the position in
        // doc.links. With 2 images and a bookmark as link 0, link 1 gets rId13, not rId12.
        for (size_t i = 0; i < doc.links.size(); i++)
            if (!doc.links[i].starts_with("#"))  // links to bookmarks need no relationship
                x.element("Relationship")
                    .attr("Id", link_rid(doc, i))
                    .attr("Type", std::string(rel_base) + "hyperlink")
                    .attr("Target", doc.links[i])
                    .attr("TargetMode", "External");
    }
    return x.finish();
}

}  // namespace tamsel::converter::docx
