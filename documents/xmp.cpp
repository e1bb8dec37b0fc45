#include "xmp.h"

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

enum class Shape { text, language_alternative, ordered_list };

struct Property {
    const char* ns;
    const char* usual_prefix;
    const char* name;
    Shape shape;
    const std::string& value;
};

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
    if (prefix.empty() || prefix == "xmlns" || local_of(attribute.name()) != name) return false;
    auto uri = namespace_of(owner, prefix);
    return uri && std::string_view(uri) == ns;
}

void remove_property(pugi::xml_node description, const Property& property) {
    for (auto attribute = description.first_attribute(); attribute;) {
        auto next = attribute.next_attribute();
        if (attribute_is(description, attribute, property.ns, property.name))
            description.remove_attribute(attribute);
        attribute = next;
    }
    for (auto child = description.first_child(); child;) {
        auto next = child.next_sibling();
        if (element_is(child, property.ns, property.name)) description.remove_child(child);
        child = next;
    }
}

// A prefix bound to `ns` where `node` stands, declaring one on `node` when there is none.
std::string prefix_for(pugi::xml_node node, const char* ns, const char* usual_prefix) {
    for (auto at = node; at; at = at.parent())
        for (auto attribute : at.attributes()) {
            std::string_view name = attribute.name();
            if (name.starts_with("xmlns:") && std::string_view(attribute.value()) == ns) {
                auto prefix = name.substr(6);
                auto bound = namespace_of(node, prefix);  // not redeclared nearer to `node`
                if (bound && std::string_view(bound) == ns) return std::string(prefix);
            }
        }
    std::string prefix = usual_prefix;
    while (namespace_of(node, prefix)) prefix += '1';
    node.append_attribute(("xmlns:" + prefix).c_str()) = ns;
    return prefix;
}

void add_property(pugi::xml_node description, const std::string& rdf, const Property& property) {
    auto prefix = prefix_for(description, property.ns, property.usual_prefix);
    auto element = description.append_child(qualify(prefix, property.name).c_str());
    switch (property.shape) {
        case Shape::text:
            element.text() = property.value.c_str();
            break;
        case Shape::language_alternative: {
            auto item = element.append_child(qualify(rdf, "Alt").c_str())
                            .append_child(qualify(rdf, "li").c_str());
            item.append_attribute("xml:lang") = "x-default";
            item.text() = property.value.c_str();
            break;
        }
        case Shape::ordered_list:
            element.append_child(qualify(rdf, "Seq").c_str())
                .append_child(qualify(rdf, "li").c_str())
                .text() = property.value.c_str();
            break;
    }
}

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

}  // namespace

std::optional<std::string> update_xmp(std::string_view packet, const XmpValues& values) {
    pugi::xml_document document;
    constexpr unsigned keep_everything = pugi::parse_default | pugi::parse_pi |
                                         pugi::parse_comments | pugi::parse_declaration |
                                         pugi::parse_doctype | pugi::parse_ws_pcdata;
    if (!document.load_buffer(packet.data(), packet.size(), keep_everything, pugi::encoding_auto))
        return std::nullopt;
    auto rdf_root =
        document.find_node([](pugi::xml_node node) { return element_is(node, rdf_ns, "RDF"); });
    if (!rdf_root) return std::nullopt;
    std::string rdf(prefix_of(rdf_root.name()));

    std::vector<Property> properties = {
        {dc_ns, "dc", "title", Shape::language_alternative, values.title},
        {dc_ns, "dc", "creator", Shape::ordered_list, values.author},
        {dc_ns, "dc", "description", Shape::language_alternative, values.subject},
        {pdf_ns, "pdf", "Keywords", Shape::text, values.keywords},
        {xmp_ns, "xmp", "CreatorTool", Shape::text, values.creator},
        {pdf_ns, "pdf", "Producer", Shape::text, values.producer},
    };
    if (!values.modify_date.empty()) {
        properties.push_back({xmp_ns, "xmp", "ModifyDate", Shape::text, values.modify_date});
        properties.push_back({xmp_ns, "xmp", "MetadataDate", Shape::text, values.modify_date});
    }

    std::vector<pugi::xml_node> descriptions;
    for (auto child : rdf_root.children())
        if (element_is(child, rdf_ns, "Description")) descriptions.push_back(child);
    for (const auto& property : properties) {
        for (auto description : descriptions) remove_property(description, property);
        if (property.value.empty()) continue;
        if (descriptions.empty()) {
            auto description = rdf_root.append_child(qualify(rdf, "Description").c_str());
            description.append_attribute(qualify(rdf, "about").c_str()) = "";
            descriptions.push_back(description);
        }
        add_property(descriptions.front(), rdf, property);
    }

    StringWriter writer;
    document.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return std::move(writer.text);
}

std::string xmp_date(std::string_view pdf_date) {
    if (pdf_date.starts_with("D:")) pdf_date.remove_prefix(2);
    size_t at = 0;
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
            if (at < pdf_date.size() && pdf_date[at] == '\'') ++at;
            if (at < pdf_date.size() && !digits(2, 0, 59, minutes)) return {};
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", sign, hours, minutes);
            zone = buffer;
        } else {
            return {};
        }
        if (at < pdf_date.size() && pdf_date[at] == '\'') ++at;
        if (at != pdf_date.size()) return {};
    }
    char buffer[40];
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
    if (present < 4) zone.clear();
    return buffer + zone;
}

}  // namespace tamsel::documents
