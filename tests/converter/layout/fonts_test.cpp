// Fonts: the family the word processor is given for a PDF's font.

#include "converter/analyse/fonts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "converter/analyse/font_files.h"
#include "converter/layout/runs.h"

using namespace tamsel::converter;

// PDF font names become the family's own name (subset prefix and style cut off, the standard
// PDF fonts by their metric equals); a family readers lack gives way to the usual one of its kind.
TEST(FontFamily, PdfNamesKeepTheirFamilyOrTakeTheUsualOneOfTheirKind) {
    struct Case {
        const char* pdf_name;
        bool serif, monospaced;
        const char* family;
        bool substitute;
    };
    const Case cases[] = {
        {"ABCDEF+Arial-BoldMT", false, false, "Arial", false},
        {"ArialNarrow-Bold", false, false, "Arial Narrow", false},
        {"Helvetica-Oblique", false, false, "Arial", false},
        {"TimesNewRomanPS-ItalicMT", true, false, "Times New Roman", false},
        {"Times-Roman", true, false, "Times New Roman", false},
        {"Courier", false, true, "Courier New", false},
        {"BCDEEE+Calibri-BoldItalic", false, false, "Calibri", false},
        {"ABCDEF+Cambria,Italic", true, false, "Cambria", false},
        {"SegoeUI-Semibold", false, false, "Arial", true},  // no twin as wide: rewraps
        {"DejaVuSansMono-Bold", false, true, "DejaVu Sans Mono", false},
        {"QWERTY+DejaVuSans", false, false, "DejaVu Sans", false},
        {"LiberationSerif-Bold", true, false, "Liberation Serif", false},
        {"ECPTTC+ArialicHollow", true, false, "Arial", true},  // MuPDF may call it serif
        {"NimbusMonL-Regu", false, false, "Courier New", true},
        {"CMR10", false, false, "Times New Roman", true},
        {"UnknownSerif", true, false, "Times New Roman", true},
        {"Frutiger-Light", false, false, "Arial", true},
    };
    for (const Case& k : cases) {
        const FontChoice choice = choose_font(k.pdf_name, k.serif, k.monospaced);
        EXPECT_EQ(choice.family, k.family) << k.pdf_name;
        EXPECT_EQ(choice.substitute, k.substitute) << k.pdf_name;
        EXPECT_EQ(font_family(k.pdf_name, k.serif, k.monospaced), k.family) << k.pdf_name;
    }
}

// Each family written has what the font table needs, and its fallback is a family of its kind.
TEST(FontFamily, KnownFamiliesNameAFallbackOfTheirKind) {
    struct Case {
        const char* family;
        const char* alt_name;
        const char* kind;
        bool fixed;
    };
    const Case cases[] = {
        {"Calibri", "Carlito", "swiss", false},
        {"Cambria", "Caladea", "roman", false},
        {"Arial", "Liberation Sans", "swiss", false},
        {"Times New Roman", "Liberation Serif", "roman", false},
        {"Courier New", "Liberation Mono", "modern", true},
    };
    for (const Case& k : cases) {
        const FamilyFacts* facts = known_family(k.family);
        ASSERT_NE(facts, nullptr) << k.family;
        EXPECT_STREQ(facts->alt_name, k.alt_name);
        EXPECT_STREQ(facts->kind, k.kind);
        EXPECT_EQ(facts->fixed_pitch, k.fixed);
        EXPECT_EQ(std::string(facts->panose).size(), 20u) << k.family;
    }
}

namespace {

// A font file of the given version holding the given tables (their bytes made up).
std::string sfnt(uint32_t version, const std::map<std::string, std::string>& tables) {
    std::string out;
    auto put = [&](uint64_t v, int bytes) {
        for (int b = bytes - 1; b >= 0; b--) out += static_cast<char>((v >> (8 * b)) & 0xFF);
    };
    put(version, 4), put(uint32_t(tables.size()), 2), put(0, 6);
    uint32_t offset = uint32_t(12 + 16 * tables.size());
    for (const auto& [tag, data] : tables) {
        out += tag;
        put(0, 4), put(offset, 4), put(uint32_t(data.size()), 4);
        offset += uint32_t(data.size());
    }
    for (const auto& entry : tables) out += entry.second;
    return out;
}

// An OS/2 table whose fsType (at byte 8) is `fs_type`.
std::string os2(uint16_t fs_type) {
    std::string table(78, '\0');
    table[8] = static_cast<char>(fs_type >> 8), table[9] = static_cast<char>(fs_type & 0xFF);
    return table;
}

}  // namespace

// A font goes in the document only with TrueType outlines and embedding flags that let an
// editable document hold it.
TEST(FontFiles, OnlyTrueTypeFontsTheirFlagsAllowAreCarried) {
    const std::string head(54, '\0'), glyf(4, '\0'), loca(4, '\0');
    struct Case {
        const char* what;
        std::string font;
        bool carried;
    } cases[] = {
        {"installable",
         sfnt(0x00010000, {{"head", head}, {"glyf", glyf}, {"loca", loca}, {"OS/2", os2(0)}}),
         true},
        {"editable",
         sfnt(0x00010000, {{"head", head}, {"glyf", glyf}, {"loca", loca}, {"OS/2", os2(0x0008)}}),
         true},
        {"restricted but editable",
         sfnt(0x74727565, {{"head", head}, {"glyf", glyf}, {"loca", loca}, {"OS/2", os2(0x000A)}}),
         true},
        {"no OS/2 table", sfnt(0x00010000, {{"head", head}, {"glyf", glyf}, {"loca", loca}}), true},
        {"restricted licence",
         sfnt(0x00010000, {{"head", head}, {"glyf", glyf}, {"loca", loca}, {"OS/2", os2(0x0002)}}),
         false},
        {"preview and print only",
         sfnt(0x00010000, {{"head", head}, {"glyf", glyf}, {"loca", loca}, {"OS/2", os2(0x0004)}}),
         false},
        {"bitmaps only",
         sfnt(0x00010000, {{"head", head}, {"glyf", glyf}, {"loca", loca}, {"OS/2", os2(0x0208)}}),
         false},
        {"CFF outlines", sfnt(0x4F54544F, {{"head", head}, {"CFF ", glyf}, {"OS/2", os2(0)}}),
         false},
        {"no glyphs table", sfnt(0x00010000, {{"head", head}, {"OS/2", os2(0)}}), false},
        {"directory past the end",
         sfnt(0x00010000, {{"head", head}, {"glyf", glyf}, {"loca", loca}}).substr(0, 40), false},
    };
    for (const Case& c : cases) EXPECT_EQ(may_embed(c.font), c.carried) << c.what;
}
