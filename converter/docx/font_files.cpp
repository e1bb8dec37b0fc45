/*
 * Picks the embedded fonts that the text really uses, gives each a key made from its own bytes and
 * masks the start of the font with that key. font_parts comes first: its list carries the file
 * names, relationship ids and keys, so the relationships written here and the font table must be
 * given the same list, in which their ids match. Nothing random or time-based enters, so equal
 * fonts give equal keys.
 */
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "converter/docx/ooxml.h"
#include "converter/docx/parts.h"
#include "converter/docx/xml_writer.h"

namespace tamsel::converter::docx {

namespace {

// 64-bit FNV-1a from `basis`: half of a key that only the font's bytes decide.
uint64_t fnv1a(const std::string& bytes, uint64_t basis) {
    uint64_t hash = basis;
    for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001B3ull;
    return hash;
}

}  // namespace

std::vector<FontPart> font_parts(const Document& document,
                                 const std::vector<std::string>& families) {
    std::vector<FontPart> parts;
    for (const EmbeddedFont& font : document.fonts) {
        // Numbers come from the parts kept, not from the position in document.fonts, so skipped
        // fonts leave no gap: if the second of three is skipped, the third becomes font2.odttf
        // with rId2.
        if (std::find(families.begin(), families.end(), font.family) == families.end()) continue;
        const std::string n = std::to_string(parts.size() + 1);
        // The part keeps a pointer into document.fonts, so the document must outlive the list and
        // its fonts must not be moved.
        parts.push_back({&font, font_key(font.bytes), "font" + n + ".odttf", "rId" + n});
    }
    return parts;
}

std::string font_key(const std::string& bytes) {
    // The second basis is the first with its 32-bit halves swapped, so one hash function gives two
    // different halves.
    const uint64_t high = fnv1a(bytes, 0xCBF29CE484222325ull),
                   low = fnv1a(bytes, 0x84222325CBF29CE4ull);
    // The key takes 38 characters: 32 digits, 4 hyphens and 2 braces. With the terminator that is
    // 39, which fits.
    char key[40];
    std::snprintf(key, sizeof key, "{%08X-%04X-%04X-%04X-%012llX}", unsigned(high >> 32),
                  unsigned((high >> 16) & 0xFFFF), unsigned(high & 0xFFFF), unsigned(low >> 48),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return key;
}

// The first 32 bytes of the font XORed with the key's 16 bytes, read from the key's end.
std::string obfuscated(std::string bytes, const std::string& key) {
    std::string digits;
    for (char c : key)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    uint8_t mask[16] = {};
    // Pairs of digits fill the mask backwards: a key starting "{1A2B" sets mask[15] to 0x1A and
    // mask[14] to 0x2B. Too few digits leave the remaining mask bytes zero.
    for (size_t i = 0; i < 16 && 2 * i + 1 < digits.size(); i++)
        mask[15 - i] = static_cast<uint8_t>(std::stoi(digits.substr(2 * i, 2), nullptr, 16));
    for (size_t i = 0; i < 32 && i < bytes.size(); i++)
        bytes[i] = static_cast<char>(static_cast<uint8_t>(bytes[i]) ^ mask[i % 16]);
    return bytes;
}

std::string font_table_rels_xml(const std::vector<FontPart>& parts) {
    XmlWriter x;
    {
        auto root = x.element("Relationships");
        root.attr("xmlns", "http://schemas.openxmlformats.org/package/2006/relationships");
        for (const FontPart& part : parts)
            x.element("Relationship")
                .attr("Id", part.rid)
                .attr("Type", std::string(rel_base) + "font")
                .attr("Target", "fonts/" + part.name);
    }
    return x.finish();
}

}  // namespace tamsel::converter::docx
