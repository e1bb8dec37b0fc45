/*
 * Edits document properties inside an XMP packet and turns PDF dates into XMP ones. update_xmp()
 * has expat check the packet first, since pugixml accepts text that is not well formed, then loads
 * it, finds the RDF element and hands each property to edit_property(). Properties are matched by
 * namespace URI, so the packet may use other prefixes than the usual ones. The first occurrence is
 * rewritten, further ones are removed, and a missing property is added to the first description. A
 * packet that does not parse or holds no RDF gives nullopt.
 */
#include "xmp.h"

#include <expat.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <pugixml.hpp>
#include <vector>

namespace tamsel::documents {

namespace {

constexpr const char* rdf_ns = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char* dc_ns = "http://purl.org/dc/elements/1.1/";
constexpr const char* pdf_ns = "http://ns.adobe.com/pdf/1.3/";
constexpr const char* xmp_ns = "http://ns.adobe.com/xap/1.0/";

// How a value is stored: text directly in an attribute or element, a language_alternative as an
// Alt with one li per language, an ordered_list as a Seq of li items.
enum class Shape { text, language_alternative, ordered_list };

struct Property {
    const char* ns;
    // Used only when a new declaration has to be written; matching goes by ns and name.
    const char* usual_prefix;
    const char* name;
    Shape shape;
    XmpField field;
};

// The result is a view into the argument: dc:title gives dc, and a name without a colon gives an
// empty prefix.
std::string_view prefix_of(std::string_view qualified) {
    auto colon = qualified.find(':');
    return colon == std::string_view::npos ? std::string_view{} : qualified.substr(0, colon);
}

std::string_view local_of(std::string_view qualified) {
    auto colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::string qualify(std::string_view prefix, std::string_view name) {
    return prefix.empty() ? std::string(name) : std::string(prefix) + ":" + std::string(name);
}

// The namespace that `prefix` stands for at `node`, or null when it is not declared.
const char* namespace_of(pugi::xml_node node, std::string_view prefix) {
    auto declaration = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    // Walks from the node towards the root, so the nearest declaration wins, as XML scoping
    // demands. The returned pointer belongs to the document.
    for (auto at = node; at; at = at.parent())
        if (auto attribute = at.attribute(declaration.c_str())) return attribute.value();
    return nullptr;
}

// Element names resolve unprefixed names to the default namespace; attribute names do not.
bool element_is(pugi::xml_node node, const char* ns, std::string_view name) {
    if (node.type() != pugi::node_element || local_of(node.name()) != name) return false;
    auto uri = namespace_of(node, prefix_of(node.name()));
    return uri && std::string_view(uri) == ns;
}

bool attribute_is(pugi::xml_node owner, pugi::xml_attribute attribute, const char* ns,
                  std::string_view name) {
    auto prefix = prefix_of(attribute.name());
    // A name such as xmlns:title has the local name title too, but it declares a prefix and is no
    // property.
    if (prefix.empty() || prefix == "xmlns" || local_of(attribute.name()) != name) return false;
    auto uri = namespace_of(owner, prefix);
    return uri && std::string_view(uri) == ns;
}

// A prefix bound to `ns` where `node` stands, declaring one on `node` when there is none.
std::string prefix_for(pugi::xml_node node, const char* ns, const char* usual_prefix) {
    for (auto at = node; at; at = at.parent())
        for (auto attribute : at.attributes()) {
            std::string_view name = attribute.name();
            if (name.starts_with("xmlns:") && std::string_view(attribute.value()) == ns) {
                auto prefix = name.substr(6);
                // An outer element may bind a to this namespace while a nearer one binds a to
                // another. Looking the prefix up again from node rejects it in that case, and the
                // search goes on.
                auto bound = namespace_of(node, prefix);  // not redeclared nearer to `node`
                if (bound && std::string_view(bound) == ns) return std::string(prefix);
            }
        }
    // If the usual prefix already stands for something else here, digits are appended until one is
    // free: dc, then dc1, then dc11.
    std::string prefix = usual_prefix;
    while (namespace_of(node, prefix)) prefix += '1';
    node.append_attribute(("xmlns:" + prefix).c_str()) = ns;
    return prefix;
}

// `text` with what XML 1.0 cannot hold, even escaped, replaced by U+FFFD: C0 controls other
// than tab, line feed and carriage return, and the non-characters U+FFFE and U+FFFF. The text
// is UTF-8 already (checked before the edit).
std::string xml_safe(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        auto c = static_cast<unsigned char>(text[at]);
        bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
        // In UTF-8 U+FFFE is EF BF BE and U+FFFF is EF BF BF, so three bytes must match; the
        // length test keeps the third from being read past the end.
        bool non_character = c == 0xEF && text.substr(at, 2) == "\xEF\xBF" &&
                             at + 2 < text.size() &&
                             (text[at + 2] == '\xBE' || text[at + 2] == '\xBF');
        if (control || non_character) {
            safe += "\xEF\xBF\xBD";
            // Skips the other two bytes of a non-character, the loop itself stepping over the
            // first. A control is a single byte and needs no skip.
            at += non_character ? 2 : 0;
        } else {
            safe.push_back(text[at]);
        }
    }
    return safe;
}

// Every place that holds the property: attributes of the descriptions and their children.
struct Occurrence {
    pugi::xml_node description;
    pugi::xml_attribute attribute;  // set when the property is an attribute
    pugi::xml_node element;         // set when it is an element
};

std::vector<Occurrence> occurrences(const std::vector<pugi::xml_node>& descriptions,
                                    const Property& property) {
    std::vector<Occurrence> found;
    // The order matters, because edit_property() keeps the first entry: descriptions in document
    // order, and within each its attributes before its child elements.
    for (auto description : descriptions) {
        for (auto attribute : description.attributes())
            if (attribute_is(description, attribute, property.ns, property.name))
                found.push_back({description, attribute, {}});
        for (auto child : description.children())
            if (element_is(child, property.ns, property.name))
                found.push_back({description, {}, child});
    }
    return found;
}

// The copy holds only handles, so this changes the document itself. Handles to other nodes and
// attributes stay valid, which lets callers remove several in a row.
void remove(Occurrence occurrence) {
    if (occurrence.attribute)
        occurrence.description.remove_attribute(occurrence.attribute);
    else
        occurrence.description.remove_child(occurrence.element);
}

void set_text(pugi::xml_node element, const std::string& value) {
    while (element.first_child()) element.remove_child(element.first_child());
    // With the children gone, pugixml creates one new text node here; otherwise nested elements or
    // comments would survive beside the value.
    element.text() = value.c_str();
}

// The rdf:Alt, rdf:Seq or rdf:Bag directly inside `element`, if any.
pugi::xml_node container_of(pugi::xml_node element) {
    for (auto child : element.children())
        if (element_is(child, rdf_ns, "Alt") || element_is(child, rdf_ns, "Seq") ||
            element_is(child, rdf_ns, "Bag"))
            return child;
    return {};
}

bool is_default_language(pugi::xml_node item) {
    // The prefix xml is bound by XML itself and needs no namespace lookup. A missing attribute
    // reads as an empty string and so does not match.
    std::string language = item.attribute("xml:lang").value();
    // Language tags ignore case, so X-Default counts too. The cast avoids passing tolower a
    // negative char, which is undefined.
    for (auto& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return language == "x-default";
}

// The property as an element of `description` holding `value` in the property's shape.
pugi::xml_node add_element(pugi::xml_node description, const std::string& rdf,
                           const Property& property, const std::string& value) {
    // This may add a declaration to the description, so it comes before the element that uses the
    // prefix.
    auto prefix = prefix_for(description, property.ns, property.usual_prefix);
    auto element = description.append_child(qualify(prefix, property.name).c_str());
    if (property.shape == Shape::text) {
        element.text() = value.c_str();
        return element;
    }
    // A title becomes an Alt with one li marked x-default; an author line becomes a Seq with one
    // li holding the whole line.
    auto kind = property.shape == Shape::language_alternative ? "Alt" : "Seq";
    auto item =
        element.append_child(qualify(rdf, kind).c_str()).append_child(qualify(rdf, "li").c_str());
    if (property.shape == Shape::language_alternative)
        item.append_attribute("xml:lang") = "x-default";
    item.text() = value.c_str();
    return element;
}

// Gives the property `value` in `occurrence`, keeping what the shape allows to keep: the
// other languages of an alternative.
void set_value(Occurrence occurrence, const std::string& rdf, const Property& property,
               const std::string& value) {
    if (property.shape == Shape::text) {
        // A plain text value stays in the form the packet had, attribute or element.
        if (occurrence.attribute)
            occurrence.attribute.set_value(value.c_str());
        else
            set_text(occurrence.element, value);
        return;
    }
    // An attribute cannot hold a container, so it takes the same path as an element with bare
    // text: removed, then added again in the right shape.
    auto container = occurrence.element ? container_of(occurrence.element) : pugi::xml_node{};
    if (!container) {  // a plain text where a list or an alternative belongs
        auto description = occurrence.description;
        remove(occurrence);
        add_element(description, rdf, property, value);
        return;
    }
    if (property.shape == Shape::ordered_list) {
        while (container.first_child()) container.remove_child(container.first_child());
        // The item takes its prefix from the container, where it is known to be bound to RDF, and
        // not from the RDF root, whose prefix could be redeclared in between.
        container.append_child(qualify(prefix_of(container.name()), "li").c_str()).text() =
            value.c_str();
        return;
    }
    for (auto item : container.children())
        if (element_is(item, rdf_ns, "li") && is_default_language(item)) {
            set_text(item, value);
            return;
        }
    // No default item exists yet, so one is put in front of the other languages, where XMP expects
    // the default.
    auto item = container.prepend_child(qualify(prefix_of(container.name()), "li").c_str());
    item.append_attribute("xml:lang") = "x-default";
    item.text() = value.c_str();
}

void edit_property(const std::vector<pugi::xml_node>& descriptions, const std::string& rdf,
                   const Property& property) {
    const auto& [value, changed] = property.field;
    // What the user left as it was, XMP keeps where Info had nothing to say or where it holds
    // a list: the items of five authors are more than their one line in Info.
    if (!changed && (value.empty() || property.shape == Shape::ordered_list)) return;
    auto found = occurrences(descriptions, property);
    // An empty value removes every occurrence, any other value all but the first: of three found,
    // indexes 0 to 2 go in one case, 1 and 2 in the other.
    for (size_t i = value.empty() ? 0 : 1; i < found.size(); ++i) remove(found[i]);
    if (value.empty()) return;
    // Only characters XML cannot hold are replaced here; pugixml escapes signs such as the
    // ampersand when it saves.
    auto safe = xml_safe(value);
    if (!found.empty()) {
        set_value(found.front(), rdf, property, safe);
        return;
    }
    // front() needs at least one description, which update_xmp() guarantees by creating one if
    // necessary.
    add_element(descriptions.front(), rdf, property, safe);
}

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override {
        // pugixml delivers its output in several chunks, so each call appends.
        text.append(static_cast<const char*>(data), size);
    }
};

}  // namespace

bool is_well_formed_xml(std::string_view text) {
    // The namespace-aware parser also refuses undeclared prefixes. The separator has no effect, as
    // no handler receives names.
    XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
    if (!parser) return false;
    bool well_formed = true;
    // Fed in pieces: expat takes an int length.
    constexpr size_t piece = size_t{1} << 30;
    // The body runs at least once, so an empty text reaches expat as a final, empty piece and is
    // refused for having no root element.
    do {
        auto part = text.substr(0, piece);
        // Shortened before the parse call, so text.empty() there marks the last piece: 2.5 GiB
        // takes three calls, and only the third is final.
        text.remove_prefix(part.size());
        well_formed = XML_Parse(parser, part.data(), static_cast<int>(part.size()), text.empty()) ==
                      XML_STATUS_OK;
    } while (well_formed && !text.empty());
    XML_ParserFree(parser);
    return well_formed;
}

std::optional<std::string> update_xmp(std::string_view packet, const XmpEdit& edit) {
    if (!is_well_formed_xml(packet)) return std::nullopt;
    pugi::xml_document document;
    // By default pugixml drops processing instructions, comments, the declaration, the doctype and
    // whitespace-only text. Without these flags the packet would lose its xpacket markers and its
    // indentation on saving.
    constexpr unsigned keep_everything = pugi::parse_default | pugi::parse_pi |
                                         pugi::parse_comments | pugi::parse_declaration |
                                         pugi::parse_doctype | pugi::parse_ws_pcdata;
    if (!document.load_buffer(packet.data(), packet.size(), keep_everything, pugi::encoding_auto))
        return std::nullopt;
    // Searched at any depth, because the RDF element may be the root or sit inside a wrapper.
    auto rdf_root =
        document.find_node([](pugi::xml_node node) { return element_is(node, rdf_ns, "RDF"); });
    if (!rdf_root) return std::nullopt;
    // Empty when RDF is the default namespace; qualify() then writes names without a colon.
    std::string rdf(prefix_of(rdf_root.name()));

    // The names cross over: the author goes to dc:creator, while the creator, the program, goes to
    // xmp:CreatorTool, and the subject to dc:description.
    std::vector<Property> properties = {
        {dc_ns, "dc", "title", Shape::language_alternative, edit.title},
        {dc_ns, "dc", "creator", Shape::ordered_list, edit.author},
        {dc_ns, "dc", "description", Shape::language_alternative, edit.subject},
        {pdf_ns, "pdf", "Keywords", Shape::text, edit.keywords},
        {xmp_ns, "xmp", "CreatorTool", Shape::text, edit.creator},
        {pdf_ns, "pdf", "Producer", Shape::text, edit.producer},
    };
    // An empty date leaves both dates of the packet alone. The entries set no changed flag, and
    // need none: a non-empty value of text shape passes the early return in edit_property() either
    // way.
    if (!edit.modify_date.empty()) {
        properties.push_back({xmp_ns, "xmp", "ModifyDate", Shape::text, {edit.modify_date}});
        properties.push_back({xmp_ns, "xmp", "MetadataDate", Shape::text, {edit.modify_date}});
    }

    std::vector<pugi::xml_node> descriptions;
    for (auto child : rdf_root.children())
        if (element_is(child, rdf_ns, "Description")) descriptions.push_back(child);
    if (descriptions.empty()) {
        auto description = rdf_root.append_child(qualify(rdf, "Description").c_str());
        description.append_attribute(qualify(rdf, "about").c_str()) = "";
        descriptions.push_back(description);
    }
    // Edits touch only the attributes and children of the descriptions, so the handles collected
    // above stay valid throughout the loop.
    for (const auto& property : properties) edit_property(descriptions, rdf, property);

    StringWriter writer;
    // Raw output adds no indentation to the whitespace kept at loading, and pugixml adds no
    // declaration of its own. The result is UTF-8 whatever encoding came in.
    document.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    // A member is not moved implicitly on return, so std::move spares a copy of the packet.
    return std::move(writer.text);
}

// Reads the date from left to right with at as the cursor and returns an empty string for anything
// malformed. D:20240315143000+01'00' becomes 2024-03-15T14:30:00+01:00.
std::string xmp_date(std::string_view pdf_date) {
    if (pdf_date.starts_with("D:")) pdf_date.remove_prefix(2);
    size_t at = 0;
    // Reads exactly count digits and moves the cursor past them. It is false for too few
    // characters, a non-digit or a value out of range; callers then give up, so the cursor need
    // not be restored.
    auto digits = [&](size_t count, int low, int high, int& out) {
        if (at + count > pdf_date.size()) return false;
        out = 0;
        for (size_t i = 0; i < count; ++i) {
            char c = pdf_date[at + i];
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            out = out * 10 + (c - '0');
        }
        at += count;
        return out >= low && out <= high;
    };
    int year = 0;
    if (!digits(4, 0, 9999, year)) return {};
    // Month, day, hour, minute, second: each optional, but only in this order.
    std::array<int, 5> field = {1, 1, 0, 0, 0};
    constexpr std::array<std::array<int, 2>, 5> range = {
        {{1, 12}, {1, 31}, {0, 23}, {0, 59}, {0, 59}}};
    size_t present = 0;
    // Stops at the end or at the first non-digit, which has to begin a zone. A lone digit is an
    // error: in 2024031 the month 03 is read, then the 1 fails as a day.
    while (present < field.size() && at < pdf_date.size() &&
           std::isdigit(static_cast<unsigned char>(pdf_date[at]))) {
        if (!digits(2, range[present][0], range[present][1], field[present])) return {};
        ++present;
    }
    std::string zone;
    if (at < pdf_date.size()) {
        char sign = pdf_date[at++];
        int hours = 0, minutes = 0;
        if (sign == 'Z') {
            zone = "Z";
        } else if (sign == '+' || sign == '-') {
            if (!digits(2, 0, 23, hours)) return {};
            // The apostrophes and the minutes are optional, so +01, +0100, +01'00 and +01'00' all
            // give +01:00.
            if (at < pdf_date.size() && pdf_date[at] == '\'') ++at;
            if (at < pdf_date.size() && !digits(2, 0, 59, minutes)) return {};
            // Six characters such as +01:00 and the closing NUL take 7 of the 8 bytes.
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", sign, hours, minutes);
            zone = buffer;
        } else {
            return {};
        }
        if (at < pdf_date.size() && pdf_date[at] == '\'') ++at;
        // Whatever follows the zone makes the whole date invalid, rather than being dropped.
        if (at != pdf_date.size()) return {};
    }
    char buffer[40];
    // The output is as precise as the input: 2024 stays a year, 202403 gives 2024-03, and
    // 2024031514 gives 2024-03-15 without its hour.
    if (present == 0) {
        std::snprintf(buffer, sizeof buffer, "%04d", year);
    } else if (present == 1) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d", year, field[0]);
    } else if (present <= 3) {
        // XMP has no date with an hour alone: below a minute the time is left out.
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, field[0], field[1]);
        zone.clear();
    } else if (present == 4) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d", year, field[0], field[1],
                      field[2], field[3]);
    } else {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", year, field[0],
                      field[1], field[2], field[3], field[4]);
    }
    // A zone means something only beside a time, so 2024Z gives 2024. With a time but no zone in
    // the input, none is made up.
    if (present < 4) zone.clear();
    return buffer + zone;
}

}  // namespace tamsel::documents
