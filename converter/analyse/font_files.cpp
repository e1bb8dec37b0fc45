#include "converter/analyse/font_files.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include "converter/analyse/fonts.h"
#include "converter/fit/word_processor.h"

namespace tamsel::converter {
namespace {

// OS/2 fsType: its usage permissions (installable when none is set), and the flag of a font
// whose outlines may not be embedded, only its bitmaps.
constexpr uint16_t usage_bits = 0x000F, editable = 0x0008, bitmaps_only = 0x0200;
// A character map that sends this share of the PDF's characters elsewhere is not the PDF's.
constexpr double wrong_share = 0.1;
// A subset font's name starts with six letters and a plus ("ABCDEF+Osaka").
constexpr size_t subset_tag = 6;
// A format 4 subtable holds at most this many bytes.
constexpr size_t format4_limit = 0xFFFF;

uint32_t read32(const std::string& b, size_t at) {
    if (at + 4 > b.size()) return 0;
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint8_t(b[at + 3]);
}
uint16_t read16(const std::string& b, size_t at) {
    if (at + 2 > b.size()) return 0;
    return uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1]));
}
void put16(std::string& b, uint32_t v) {
    b += char((v >> 8) & 0xFF), b += char(v & 0xFF);
}
void put32(std::string& b, uint32_t v) {
    put16(b, v >> 16), put16(b, v & 0xFFFF);
}

// The tables of an sfnt, by tag; empty when the directory runs past the file.
std::map<std::string, std::string> tables_of(const std::string& sfnt) {
    std::map<std::string, std::string> tables;
    const uint16_t count = read16(sfnt, 4);
    for (size_t i = 0; i < count; i++) {
        const size_t record = 12 + 16 * i;
        const uint32_t offset = read32(sfnt, record + 8), length = read32(sfnt, record + 12);
        if (record + 16 > sfnt.size() || offset > sfnt.size() || length > sfnt.size() - offset)
            return {};
        tables[sfnt.substr(record, 4)] = sfnt.substr(offset, length);
    }
    return tables;
}

uint32_t checksum(const std::string& data) {
    uint32_t sum = 0;
    for (size_t at = 0; at < data.size(); at += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; k++)
            word = (word << 8) | (at + k < data.size() ? uint8_t(data[at + k]) : 0);
        sum += word;
    }
    return sum;
}

// An sfnt of TrueType outlines holding `tables`, its checksums worked out.
std::string sfnt_of(std::map<std::string, std::string> tables) {
    if (auto head = tables.find("head"); head != tables.end() && head->second.size() >= 12)
        head->second.replace(8, 4, 4, '\0');  // checkSumAdjustment, set once the file is whole
    const uint16_t count = uint16_t(tables.size());
    uint16_t power = 1, log = 0;
    while (power * 2 <= count) power *= 2, log++;
    std::string out;
    put32(out, 0x00010000);
    put16(out, count), put16(out, power * 16u), put16(out, log),
        put16(out, count * 16u - power * 16u);
    size_t offset = 12 + 16 * size_t(count), head_at = 0;
    for (const auto& [tag, data] : tables) {
        out += tag;
        put32(out, checksum(data)), put32(out, uint32_t(offset)), put32(out, uint32_t(data.size()));
        if (tag == "head") head_at = offset;
        offset += (data.size() + 3) / 4 * 4;
    }
    for (const auto& [tag, data] : tables) {
        out += data;
        out.append((4 - data.size() % 4) % 4, '\0');
    }
    if (head_at > 0 && tables["head"].size() >= 12) {
        std::string adjustment;
        put32(adjustment, 0xB1B0AFBAu - checksum(out));
        out.replace(head_at + 8, 4, adjustment);
    }
    return out;
}

// A character map (Windows Unicode) sending each character to its glyph: format 4 for the
// basic plane, format 12 besides where a character lies past it or format 4 cannot hold them.
std::string cmap_of(const std::map<char32_t, unsigned>& glyphs) {
    struct Run {
        char32_t first, last;
        unsigned glyph;
    };
    std::vector<Run> bmp, all;
    for (const auto& entry : glyphs) {
        // Named copies: a lambda may not capture structured bindings before C++20.
        const char32_t c = entry.first;
        const unsigned g = entry.second;
        auto extend = [&](std::vector<Run>& runs) {
            if (!runs.empty() && runs.back().last + 1 == c &&
                runs.back().glyph + (c - runs.back().first) == g)
                runs.back().last = c;
            else
                runs.push_back({c, c, g});
        };
        extend(all);
        if (c < 0xFFFF) extend(bmp);
    }
    std::string format4;
    const size_t segments = bmp.size() + 1;
    if (16 + 8 * segments <= format4_limit) {
        put16(format4, 4), put16(format4, uint32_t(16 + 8 * segments)), put16(format4, 0);
        uint16_t power = 1, log = 0;
        while (power * 2 <= segments) power *= 2, log++;
        put16(format4, uint32_t(segments * 2)), put16(format4, power * 2u), put16(format4, log);
        put16(format4, uint32_t(segments * 2 - power * 2u));
        for (const Run& r : bmp) put16(format4, r.last);
        put16(format4, 0xFFFF), put16(format4, 0);  // the last segment, then reservedPad
        for (const Run& r : bmp) put16(format4, r.first);
        put16(format4, 0xFFFF);
        for (const Run& r : bmp) put16(format4, (r.glyph - r.first) & 0xFFFF);
        put16(format4, 1);
        for (size_t i = 0; i < segments; i++) put16(format4, 0);
    }
    std::string format12;
    if (format4.empty() || (!all.empty() && all.back().last >= 0xFFFF)) {
        put16(format12, 12), put16(format12, 0), put32(format12, uint32_t(16 + 12 * all.size()));
        put32(format12, 0), put32(format12, uint32_t(all.size()));
        for (const Run& r : all)
            put32(format12, r.first), put32(format12, r.last), put32(format12, r.glyph);
    }
    std::string cmap;
    const uint32_t subtables = (format4.empty() ? 0 : 1) + (format12.empty() ? 0 : 1);
    put16(cmap, 0), put16(cmap, subtables);
    uint32_t offset = 4 + 8 * subtables;
    if (!format4.empty())
        put16(cmap, 3), put16(cmap, 1), put32(cmap, offset), offset += uint32_t(format4.size());
    if (!format12.empty()) put16(cmap, 3), put16(cmap, 10), put32(cmap, offset);
    return cmap + format4 + format12;
}

// A naming table (Windows, English) calling the font by `family` in its style.
std::string name_table_of(const std::string& family, bool bold, bool italic) {
    const std::string style = bold && italic ? "Bold Italic"
                              : bold         ? "Bold"
                              : italic       ? "Italic"
                                             : "Regular";
    std::string postscript;
    for (char c : family + "-" + style)
        if (c != ' ') postscript += c;
    const std::pair<uint16_t, std::string> names[] = {
        {1, family},
        {2, style},
        {4, style == "Regular" ? family : family + " " + style},
        {6, postscript}};
    std::string records, strings;
    for (const auto& [id, text] : names) {
        std::string utf16;
        for (unsigned char c : text) put16(utf16, c < 0x80 ? c : '?');  // names are ASCII
        put16(records, 3), put16(records, 1), put16(records, 0x409), put16(records, id);
        put16(records, uint32_t(utf16.size())), put16(records, uint32_t(strings.size()));
        strings += utf16;
    }
    std::string table;
    put16(table, 0), put16(table, std::size(names)), put16(table, uint32_t(6 + records.size()));
    return table + records + strings;
}

// A family name as compared: without case, spaces or hyphens.
std::string key_of(std::string_view name) {
    std::string key;
    for (char c : name)
        if (c != ' ' && c != '-') key += char(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

struct FreeTypeLibrary {
    FT_Library library = nullptr;
    FreeTypeLibrary() {
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
    }
    ~FreeTypeLibrary() {
        if (library) FT_Done_FreeType(library);
    }
};

struct Face {
    FT_Face face = nullptr;
    Face(FT_Library library, const std::string& bytes) {
        if (!library || FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                           FT_Long(bytes.size()), 0, &face) != 0)
            face = nullptr;
    }
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

// Adds a glyph that draws nothing, a space as wide as layout counts one (a monospaced font's
// as wide as its other glyphs), and gives its number, or 0 where the tables do not allow it.
// A TeX subset has no space, TeX drawing none, and the word processor would show each space
// of the text as the missing glyph's box.
unsigned add_space_glyph(std::map<std::string, std::string>& tables, bool monospaced) {
    for (const char* tag : {"maxp", "head", "loca", "hhea", "hmtx", "glyf"})
        if (!tables.contains(tag)) return 0;
    std::string &maxp = tables["maxp"], &head = tables["head"], &loca = tables["loca"],
                &hhea = tables["hhea"], &hmtx = tables["hmtx"];
    if (maxp.size() < 6 || head.size() < 54 || hhea.size() < 36) return 0;
    const uint32_t glyphs = read16(maxp, 4), metrics = read16(hhea, 34), em = read16(head, 18);
    const bool long_offsets = read16(head, 50) != 0;
    const size_t entry = long_offsets ? 4 : 2;
    if (glyphs == 0 || glyphs >= 0xFFFF || metrics == 0 || metrics > glyphs ||
        loca.size() < (glyphs + 1) * entry || hmtx.size() < 4 * metrics + 2 * (glyphs - metrics))
        return 0;
    loca.resize((glyphs + 1) * entry);
    loca += loca.substr(glyphs * entry, entry);  // where the last glyph ends: no outline
    // Every glyph its own advance, the new one's last.
    std::string widths = hmtx.substr(0, 4 * metrics);
    const uint16_t last_advance = read16(hmtx, 4 * (metrics - 1));
    for (uint32_t g = metrics; g < glyphs; g++)
        put16(widths, last_advance), widths += hmtx.substr(4 * metrics + 2 * (g - metrics), 2);
    const uint16_t widest = read16(hhea, 10);
    put16(widths, monospaced ? widest : uint32_t(word_processor::space_width * em)),
        put16(widths, 0);
    hmtx = widths;
    hhea.replace(34, 2, std::string{char((glyphs + 1) >> 8), char((glyphs + 1) & 0xFF)});
    maxp.replace(4, 2, std::string{char((glyphs + 1) >> 8), char((glyphs + 1) & 0xFF)});
    // Tables that count the glyphs: glyph names (kept as none), device metrics, vertical ones.
    if (auto post = tables.find("post"); post != tables.end() && post->second.size() >= 32) {
        post->second.resize(32);
        post->second.replace(0, 4, std::string("\x00\x03\x00\x00", 4));
    }
    for (const char* tag : {"hdmx", "LTSH", "VDMX", "vhea", "vmtx"}) tables.erase(tag);
    return glyphs;
}

// The font as the document carries it, and the family it goes by: its own tables, but for a
// character map that agrees with the PDF's text where its own does not, and names where it has
// none (the family then the PDF font's).
std::optional<EmbeddedFont> usable_font(FT_Library library, const FontFile& file, bool bold,
                                        bool italic) {
    Face face(library, file.bytes);
    if (!face.face) return std::nullopt;
    std::map<char32_t, unsigned> glyphs;
    for (const auto& [glyph, c] : file.glyph_chars)
        if (glyph < unsigned(face.face->num_glyphs)) glyphs.emplace(c, glyph);
    if (glyphs.empty()) return std::nullopt;
    std::map<std::string, std::string> tables = tables_of(file.bytes);
    if (tables.empty()) return std::nullopt;
    size_t wrong = 0;
    // Without a table FreeType makes a map up from the glyphs' names: word processors do not.
    if (!tables.contains("cmap") || FT_Select_Charmap(face.face, FT_ENCODING_UNICODE) != 0)
        wrong = glyphs.size();
    else
        for (const auto& [c, glyph] : glyphs) wrong += FT_Get_Char_Index(face.face, c) != glyph;
    bool remap = wrong > wrong_share * double(glyphs.size());
    const bool has_space = remap ? glyphs.contains(U' ') : FT_Get_Char_Index(face.face, ' ') != 0;
    if (const unsigned space =
            has_space ? 0 : add_space_glyph(tables, FT_IS_FIXED_WIDTH(face.face))) {
        if (!remap)  // the font's own map, and the space
            for (FT_UInt g = 0, c = FT_UInt(FT_Get_First_Char(face.face, &g)); g != 0;
                 c = FT_UInt(FT_Get_Next_Char(face.face, c, &g)))
                glyphs[c] = g;
        glyphs[U' '] = glyphs[0xA0] = space;
        remap = true;
    }
    // A subset's own name may carry its tag ("ABCDEF+Osaka"): the runs name the family without.
    std::string own = face.face->family_name ? face.face->family_name : "";
    if (own.size() > subset_tag + 1 && own[subset_tag] == '+') own.erase(0, subset_tag + 1);
    // A name other than the PDF's ("Arial" in a subset of Arial Narrow) is not trusted either.
    const std::string pdf_family = family_name(file.pdf_name);
    if (key_of(own) != key_of(pdf_family)) own = pdf_family;
    const bool named = own == (face.face->family_name ? face.face->family_name : "");
    EmbeddedFont font{own, bold, italic, file.bytes};
    if (!remap && named) return font;
    if (remap) tables["cmap"] = cmap_of(glyphs);
    if (!named) tables["name"] = name_table_of(font.family, bold, italic);
    font.bytes = sfnt_of(std::move(tables));
    return font;
}

// A character of a script the word processor shapes and shows in its own fonts for it
// (right-to-left, Indic, Thai, CJK...): a subset made for the PDF's glyphs serves it badly there.
bool shaped_script(char32_t c) {
    return (c >= 0x0590 && c < 0x2000) || (c >= 0x2E80 && c < 0xE000) ||
           (c >= 0xF900 && c < 0xFB00) || (c >= 0xFB1D && c < 0xFE00) ||
           (c >= 0xFE30 && c < 0xFFF0) || c >= 0x10000;
}

}  // namespace

bool may_embed(const std::string& sfnt) {
    const uint32_t version = read32(sfnt, 0);
    if (version != 0x00010000 && version != 0x74727565)  // 1.0 or 'true': TrueType outlines
        return false;
    const std::map<std::string, std::string> tables = tables_of(sfnt);
    if (!tables.contains("glyf") || !tables.contains("loca") || !tables.contains("head"))
        return false;
    auto os2 = tables.find("OS/2");
    if (os2 == tables.end()) return true;  // no flags: nothing restricts it
    const uint16_t fs_type = read16(os2->second, 8);
    if (fs_type & bitmaps_only) return false;
    // Installable, or editable whatever else it says; preview and print only would leave the
    // document read-only, and a restricted licence forbids it.
    const uint16_t usage = fs_type & usage_bits;
    return usage == 0 || (usage & editable);
}

void count_font_use(const PageModel& page, FontUses& uses) {
    for (const Line& line : page.lines)
        for (const Span& span : line.spans) {
            FontUse& use = uses[span.font];
            use.bold = span.bold, use.italic = span.italic, use.chars += span.text.size();
            use.shaped =
                use.shaped || std::any_of(span.text.begin(), span.text.end(), shaped_script);
        }
}

void CarriedFonts::mark(PageModel& page) const {
    if (families.empty()) return;
    for (Line& line : page.lines)
        for (Span& span : line.spans)
            if (auto it = families.find(span.font); it != families.end())
                span.carried_family = it->second;
}

CarriedFonts carry_fonts(const std::vector<FontFile>& files, const FontUses& uses) {
    // Per family and style, the file showing most of their characters. A standard font
    // (Helvetica) is written as the family metric equal to it that readers have.
    FreeTypeLibrary freetype;
    using Style = std::tuple<std::string, bool, bool>;
    std::map<Style, std::pair<EmbeddedFont, const FontFile*>> chosen;
    std::map<Style, std::vector<const FontFile*>> all;  // every usable file of the style
    for (const FontFile& file : files) {
        auto use = uses.find(file.pdf_name);
        if (use == uses.end() || use->second.shaped ||
            family_name(file.pdf_name, false) != family_name(file.pdf_name) ||
            !may_embed(file.bytes))
            continue;
        std::optional<EmbeddedFont> font =
            usable_font(freetype.library, file, use->second.bold, use->second.italic);
        if (!font) continue;
        all[{font->family, font->bold, font->italic}].push_back(&file);
        auto [it, added] =
            chosen.try_emplace({font->family, font->bold, font->italic}, *font, &file);
        if (!added && uses.at(it->second.second->pdf_name).chars < use->second.chars)
            it->second = {std::move(*font), &file};
    }
    // The runs of every subset of the style name its family: where another subset shows
    // characters the chosen one lacks, carrying it would blank them out in the reader's own
    // font; the reader's font (or a stand-in) then shows them all.
    std::erase_if(chosen, [&](const auto& entry) {
        std::set<char32_t> has;
        for (const auto& gc : entry.second.second->glyph_chars) has.insert(gc.second);
        for (const FontFile* other : all[entry.first])
            for (const auto& gc : other->glyph_chars)
                if (!has.contains(gc.second)) return true;
        return false;
    });
    CarriedFonts carried;
    for (auto& [style, font] : chosen) {
        carried.families[font.second->pdf_name] = font.first.family;
        carried.fonts.push_back(std::move(font.first));
    }
    return carried;
}

}  // namespace tamsel::converter
