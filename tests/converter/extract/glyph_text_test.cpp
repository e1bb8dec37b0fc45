// What a glyph stands for when the PDF says nothing or says it wrong, and presentation forms as
// the letters they stand for.

#include "converter/extract/glyph_text.h"

#include <gtest/gtest.h>

#include <string>

#include "converter/extract/text_mapping.h"

using namespace tamsel::converter;

namespace {

constexpr int unknown = -1;

// The characters, or the count when there are none (0: no text, -1: nothing tells).
std::u32string characters_of(tamsel_font_kind kind, const char* name, int code, int ucs,
                             int* count) {
    int out[8];
    *count = tamsel_characters_of_glyph(kind, name, code, ucs, out, 8);
    std::u32string text;
    for (int i = 0; i < *count; i++) text.push_back(static_cast<char32_t>(out[i]));
    return text;
}

}  // namespace

TEST(GlyphText, NamesAndStandardEncodingsSayWhatAGlyphIs) {
    struct Case {
        tamsel_font_kind kind;
        const char* name;
        int code;
        int ucs;  // what MuPDF gave
        std::u32string expected;
        int count;  // when nothing is expected: 0 no text, -1 nothing tells
    };
    const Case cases[] = {
        // TeX math: big delimiters and operators by their name without the size, pieces
        {TAMSEL_FONT_TEXT, "parenleftbigg", -1, 0xFFFD, U"(", 1},
        {TAMSEL_FONT_TEXT, "summationtext", -1, 0xFFFD, U"\u2211", 1},
        {TAMSEL_FONT_TEXT, "radicalBig", -1, 0xFFFD, U"\u221A", 1},
        {TAMSEL_FONT_TEXT, "bracelefttp", -1, 0xFFFD, U"\u23A7", 1},
        {TAMSEL_FONT_TEXT, "asteriskmath", -1, 0xFFFD, U"\u2217", 1},
        {TAMSEL_FONT_TEXT, "arrowhookleft", -1, 0xFFFD, U"", 0},
        // names of the glyph list's forms, ligatures
        {TAMSEL_FONT_TEXT, "uni0628.init", -1, 0xFFFD, U"\u0628", 1},
        {TAMSEL_FONT_TEXT, "uni06440627", -1, 0xFFFD, U"\u0644\u0627", 2},
        {TAMSEL_FONT_TEXT, "f_f_i", -1, 0xFFFD, U"ffi", 3},
        // Arabic fonts that name letters and their forms
        {TAMSEL_FONT_TEXT, "laminitial", -1, 0xFFFD, U"\u0644", 1},
        {TAMSEL_FONT_TEXT, "lamwithalefhamzaaboveisolatedd", -1, 0xFFFD, U"\u0644\u0623", 2},
        {TAMSEL_FONT_TEXT, "arabiccomma", -1, 0xFFFD, U"\u060C", 1},
        // a glyph's number or a code for a name: nothing tells
        {TAMSEL_FONT_TEXT, "1234", -1, 0xFFFD, U"", unknown},
        {TAMSEL_FONT_TEXT, "char0b", -1, 0xFFFD, U"", unknown},
        // ZapfDingbats: MuPDF reads a71 as "G"
        {TAMSEL_FONT_DINGBATS, "a71", -1, 'G', U"\u25CF", 1},
        {TAMSEL_FONT_DINGBATS, "a20", -1, 0x14, U"\u2714", 1},
        {TAMSEL_FONT_DINGBATS, "", 0x6E, 0xF06E, U"\u25A0", 1},
        // Symbol and Wingdings by code, from their private-use characters or the code as text
        {TAMSEL_FONT_SYMBOL, "", tamsel_symbol_code_of(0xF0B7), 0xF0B7, U"\u2022", 1},
        {TAMSEL_FONT_SYMBOL, "", tamsel_symbol_code_of(0xF061), 0xF061, U"\u03B1", 1},
        {TAMSEL_FONT_WINGDINGS, "", tamsel_symbol_code_of('l'), 'l', U"\u25CF", 1},
        {TAMSEL_FONT_WINGDINGS, "", tamsel_symbol_code_of(0xF0FC), 0xF0FC, U"\u2713", 1},
        {TAMSEL_FONT_WINGDINGS, "", tamsel_symbol_code_of('!'), '!', U"\uF021", 1},
        // pieces of LaTeX's picture drawings
        {TAMSEL_FONT_DRAWING, "a27", -1, 0x1B, U"", 0},
    };
    for (const Case& k : cases) {
        int count = 0;
        std::u32string got = characters_of(k.kind, k.name, k.code, k.ucs, &count);
        EXPECT_EQ(count, k.count) << k.name << " " << k.code;
        EXPECT_EQ(got, k.expected) << k.name << " " << k.code;
    }
}

TEST(GlyphText, FontNamesTellSymbolFontsAndDrawingPieces) {
    struct Case {
        const char* font;
        tamsel_font_kind kind;
    };
    const Case cases[] = {
        {"ABCDEF+Wingdings-Regular", TAMSEL_FONT_WINGDINGS},
        {"ZapfDingbats", TAMSEL_FONT_DINGBATS},
        {"QWERTY+Dingbats", TAMSEL_FONT_DINGBATS},
        {"Symbol", TAMSEL_FONT_SYMBOL},
        {"SymbolMT", TAMSEL_FONT_SYMBOL},
        {"LMMathSymbols10-Regular", TAMSEL_FONT_TEXT},
        {"OpenSymbol", TAMSEL_FONT_TEXT},
        {"ABCDEF+LCIRCLE10", TAMSEL_FONT_DRAWING},
        {"LINE10", TAMSEL_FONT_DRAWING},
        {"XYDASH10", TAMSEL_FONT_DRAWING},
        {"CMEX10", TAMSEL_FONT_TEXT},
        {nullptr, TAMSEL_FONT_TEXT},
    };
    for (const Case& k : cases)
        EXPECT_EQ(tamsel_kind_of_font(k.font), k.kind) << (k.font ? k.font : "(none)");
}

TEST(GlyphText, OnlyWhatMayBeWrongIsAskedAgain) {
    EXPECT_TRUE(tamsel_glyph_needs_mending(TAMSEL_FONT_TEXT, 0xFFFD, 0));
    EXPECT_TRUE(tamsel_glyph_needs_mending(TAMSEL_FONT_TEXT, 0x01, 0));
    EXPECT_FALSE(tamsel_glyph_needs_mending(TAMSEL_FONT_TEXT, '\t', 0));
    EXPECT_FALSE(tamsel_glyph_needs_mending(TAMSEL_FONT_TEXT, 'A', 0));
    // WinAnsi's reading of a code, which a vertical font's digits do not mean; an ellipsis is
    // vertical text's own
    EXPECT_TRUE(tamsel_glyph_needs_mending(TAMSEL_FONT_TEXT, 0x2122, 1));
    EXPECT_FALSE(tamsel_glyph_needs_mending(TAMSEL_FONT_TEXT, 0x2122, 0));
    EXPECT_FALSE(tamsel_glyph_needs_mending(TAMSEL_FONT_TEXT, 0x2026, 1));
    EXPECT_TRUE(tamsel_glyph_needs_mending(TAMSEL_FONT_SYMBOL, 0xF0B7, 0));
    EXPECT_FALSE(tamsel_glyph_needs_mending(TAMSEL_FONT_SYMBOL, 0x03B1, 0));
    EXPECT_TRUE(tamsel_glyph_needs_mending(TAMSEL_FONT_WINGDINGS, '!', 0));
    EXPECT_FALSE(tamsel_glyph_needs_mending(TAMSEL_FONT_WINGDINGS, ' ', 0));
    EXPECT_TRUE(tamsel_glyph_needs_mending(TAMSEL_FONT_DINGBATS, 'G', 0));
}

// As NFKC has them; a word processor shapes the plain letters again and finds them.
TEST(PlainCharacters, PresentationFormsAndLigaturesBecomeTheirLetters) {
    struct Case {
        char32_t form;
        std::u32string plain;
    };
    const Case cases[] = {
        {0xFCCB, U"\u0644\u062E"},  // lam with khah, initial
        {0xFEF5, U"\u0644\u0622"},  // lam with alef with madda: the madda composes again
        {0xFE8E, U"\u0627"},        // alef, final
        {0xFE76, U"\u064E"},        // fatha, isolated: the mark without the space
        {0xFB01, U"fi"},            // Latin ligature
        {0xFB2A, U"\u05E9\u05C1"},  // Hebrew shin with shin dot
        {0xFD3E, U"("},             // ornate parenthesis
        {0xFDFD,
         U"\u0628\u0633\u0645 \u0627\u0644\u0644\u0647 \u0627\u0644\u0631\u062D\u0645\u0646 "
         U"\u0627\u0644\u0631\u062D\u064A\u0645"},
        {0xFE19, U"\u2026"},  // vertical ellipsis: the ellipsis, not three dots
        {0xFE41, U"\u300C"},  // vertical corner bracket
        {0xFEFF, U""},        // byte order mark: no text
        {0xFDD0, U""},        // noncharacter
        {U'a', U"a"},
        {0x0644, U"\u0644"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(plain_characters(k.form), k.plain) << std::hex << static_cast<int>(k.form);
}
