// Fonts: the family the word processor is given for a PDF's font.

#include <gtest/gtest.h>

#include "converter/layout/runs.h"

using namespace tamsel::converter;

// PDF font names become a family the word processor has: subset prefix and style cut off,
// variants of a known family kept in it.
TEST(FontFamily, PdfNamesMapToUsualFamilies) {
    struct Case {
        const char* pdf_name;
        bool serif;
        const char* family;
    };
    const Case cases[] = {
        {"ABCDEF+Arial-BoldMT", false, "Arial"},
        {"ECPTTC+ArialicHollow", true, "Arial"},  // MuPDF may call it serif
        {"ArialNarrow-Bold", false, "Arial Narrow"},
        {"Helvetica-Oblique", false, "Arial"},
        {"TimesNewRomanPS-ItalicMT", true, "Times New Roman"},
        {"CMR10", false, "Times New Roman"},
        {"UnknownSerif", true, "Times New Roman"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(font_family(k.pdf_name, k.serif, false), k.family) << k.pdf_name;
}
