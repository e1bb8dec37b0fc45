#pragma once
// Keeping a PDF's XMP packet in step with its document information dictionary.

#include <optional>
#include <string>
#include <string_view>

namespace tamsel::documents {

// One of the six properties: its new value, and whether that differs from what the Info
// dictionary held (a field the user left as it was).
struct XmpField {
    std::string value;  // empty: the field has no value
    bool changed = true;
};

// What an edit of the document information does to the XMP packet.
struct XmpEdit {
    XmpField title;           // dc:title, the x-default item of a language alternative
    XmpField author;          // dc:creator, an ordered list
    XmpField subject;         // dc:description, the x-default item
    XmpField keywords;        // pdf:Keywords
    XmpField creator;         // xmp:CreatorTool
    XmpField producer;        // pdf:Producer
    std::string modify_date;  // xmp:ModifyDate and xmp:MetadataDate; empty leaves both
};

// The packet edited, wherever and in whatever form (element or attribute, any namespace
// prefix) it holds each property: a changed value replaces the x-default item of a language
// alternative (the other languages stay), the items of a list, or the text; an emptied one
// removes the property; an unchanged one keeps a list's items, and keeps the property when the
// field has no value (XMP may know a producer that Info lacks). Everything else stays as it
// was. Characters that XML cannot hold become U+FFFD. Nothing when the packet is not
// well-formed XML holding an rdf:RDF element: it cannot be edited without guessing.
std::optional<std::string> update_xmp(std::string_view packet, const XmpEdit& edit);

// True when `text` is well-formed XML with its namespaces declared, as a strict reader
// requires.
bool is_well_formed_xml(std::string_view text);

// A PDF date ("D:20240203100000+01'00'", fields from the month on optional) in XMP form
// ("2024-02-03T10:00:00+01:00"); empty when the text is not a valid PDF date.
std::string xmp_date(std::string_view pdf_date);

}  // namespace tamsel::documents
