#pragma once
// Keeping a PDF's XMP packet in step with its document information dictionary.

#include <optional>
#include <string>
#include <string_view>

namespace tamsel::documents {

// The values that the XMP packet should carry; an empty text removes the property.
struct XmpValues {
    std::string title;        // dc:title (x-default)
    std::string author;       // dc:creator (one entry)
    std::string subject;      // dc:description (x-default)
    std::string keywords;     // pdf:Keywords
    std::string creator;      // xmp:CreatorTool
    std::string producer;     // pdf:Producer
    std::string modify_date;  // xmp:ModifyDate and xmp:MetadataDate; empty leaves both as they are
};

// The packet with those properties replaced, wherever and in whatever form (element or
// attribute, any namespace prefix) it held them. Everything else is kept as it was. Nothing
// when the packet is not XML holding an rdf:RDF element.
std::optional<std::string> update_xmp(std::string_view packet, const XmpValues& values);

// A PDF date ("D:20240203100000+01'00'", fields from the month on optional) in XMP form
// ("2024-02-03T10:00:00+01:00"); empty when the text is not a valid PDF date.
std::string xmp_date(std::string_view pdf_date);

}  // namespace tamsel::documents
