// Fonts: the family the word processor is given for a PDF's font.

#include "converter/analyse/fonts.h"

#include <gtest/gtest.h>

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
