// The engine on text beyond left-to-right Latin, in PDFs made here with the fonts and
// character maps real producers write: Arabic drawn as presentation forms (XeTeX draws it left
// to right, LuaTeX in reading order), TeX's math glyphs MuPDF finds no character for, symbol
// fonts, vertical Japanese, Chinese and Korean.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "converter/convert.h"
#include "converter/model/characters.h"
#include "support/docx_package.h"
#include "support/files.h"
#include "support/pdf_fixture.h"

using tamsel::test::pdf_from_objects;
using tamsel::test::read_package;
using tamsel::test::stream_object;

namespace {

std::string utf8(const std::u32string& s) {
    return tamsel::converter::to_utf8(s);
}

std::string hex(unsigned value, int digits) {
    static const char* const d = "0123456789ABCDEF";
    std::string s(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; i--, value >>= 4) s[static_cast<size_t>(i)] = d[value & 15];
    return s;
}

// A ToUnicode map from codes of `bytes` bytes to the text each stands for.
std::string to_unicode(const std::map<unsigned, std::u32string>& map, int bytes) {
    std::string s =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Fixture def "
        "/CMapType 2 def\n1 begincodespacerange <" +
        hex(0, 2 * bytes) + "> <" + hex(bytes == 1 ? 0xFF : 0xFFFF, 2 * bytes) +
        "> endcodespacerange\n" + std::to_string(map.size()) + " beginbfchar\n";
    for (const auto& [code, text] : map) {
        s += "<" + hex(code, 2 * bytes) + "> <";
        for (char32_t c : text) s += hex(static_cast<unsigned>(c), 4);
        s += ">\n";
    }
    return s + "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
}

// A CFF font program of empty glyphs with these names (after .notdef), as a subset of a TeX
// font is embedded: glyphs found by name, none of them a name MuPDF knows a character for.
std::string cff_font(const std::vector<std::string>& names) {
    auto be = [](unsigned v, int bytes) {
        std::string s;
        for (int i = bytes - 1; i >= 0; i--) s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    auto index = [&](const std::vector<std::string>& items) {
        std::string s = be(static_cast<unsigned>(items.size()), 2);
        if (items.empty()) return s;
        s += '\x04';
        unsigned offset = 1;
        s += be(offset, 4);
        for (const std::string& item : items) s += be(offset += item.size(), 4);
        for (const std::string& item : items) s += item;
        return s;
    };
    auto integer = [&](unsigned v) { return "\x1d" + be(v, 4); };
    const unsigned first_custom_string = 391;
    std::string charset("\x00", 1);
    for (size_t i = 0; i < names.size(); i++)
        charset += be(first_custom_string + static_cast<unsigned>(i), 2);
    std::string charstrings = index(std::vector<std::string>(names.size() + 1, "\x0e"));
    std::string private_dict = "\xf8\x88\x14";  // defaultWidthX 500: glyphs 500 units wide
    std::string head = std::string("\x01\x00\x04\x04", 4) + index({"Fixture"});
    const size_t top_dict_index_size = 2 + 1 + 2 * 4 + 23;
    std::string tail = index(names) + std::string("\x00\x00", 2);  // strings, no global subrs
    unsigned charset_at = static_cast<unsigned>(head.size() + top_dict_index_size + tail.size());
    unsigned charstrings_at = charset_at + static_cast<unsigned>(charset.size());
    unsigned private_at = charstrings_at + static_cast<unsigned>(charstrings.size());
    std::string top = integer(charset_at) + "\x0f" + integer(charstrings_at) + "\x11" +
                      integer(static_cast<unsigned>(private_dict.size())) + integer(private_at) +
                      "\x12";
    return head + index({top}) + tail + charset + charstrings + private_dict;
}

// A font: its dictionary and the objects it refers to. Each "@" in the dictionaries (the font's,
// then its objects' own, streams' data left out) is, in order, a reference to the next of them.
struct Font {
    std::string dictionary;
    std::vector<std::string> objects;
};

// A PDF of one A4 page showing `content`, with the fonts /G1, /G2...
std::string page_pdf(const std::string& content, const std::vector<Font>& fonts) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "",
                                        stream_object(content)};
    std::string resources;
    for (size_t f = 0; f < fonts.size(); f++) {
        size_t id = objects.size() + 1, next = id + 1;
        resources += "/G" + std::to_string(f + 1) + " " + std::to_string(id) + " 0 R ";
        std::vector<std::string> own = {fonts[f].dictionary};
        own.insert(own.end(), fonts[f].objects.begin(), fonts[f].objects.end());
        for (std::string& object : own) {
            size_t end = std::min(object.find("stream\n"), object.size());
            for (size_t at = object.find('@'); at < end; at = object.find('@', at)) {
                std::string reference = std::to_string(next++) + " 0 R";
                object.replace(at, 1, reference);
                end += reference.size() - 1;
            }
            objects.push_back(object);
        }
    }
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << " +
                 resources + ">> >> /Contents 4 0 R >>";
    return pdf_from_objects(objects);
}

// Helvetica's codes whose glyphs are all 556 units wide: standing for other characters, they
// still show with the widths the page gives them, as an embedded font's glyphs do.
constexpr std::string_view even_codes = "0123456789abdeghnopqu";
constexpr double even_advance = 0.556 * 20;  // points, at the 20-point text shown here

// Helvetica (/G1) whose codes, the i-th of `even_codes` for glyph i (from 1), stand for
// `characters`; glyphs of `narrow` advance by `narrow_width` (thousandths of the size).
Font mapped_font(const std::vector<std::u32string>& characters,
                 const std::vector<unsigned>& narrow = {}, int narrow_width = 556,
                 const std::string& base_font = "Helvetica") {
    std::map<unsigned, std::u32string> map;
    for (size_t i = 0; i < characters.size(); i++)
        map[static_cast<unsigned char>(even_codes.at(i))] = characters[i];
    std::string widths;
    for (int c = '0'; c <= 'u'; c++) {
        bool is_narrow = std::any_of(narrow.begin(), narrow.end(), [&](unsigned g) {
            return static_cast<unsigned char>(even_codes.at(g - 1)) == c;
        });
        widths += std::to_string(is_narrow ? narrow_width : 556) + " ";
    }
    return {"<< /Type /Font /Subtype /Type1 /BaseFont /" + base_font +
                " /Encoding /WinAnsiEncoding /FirstChar 48 /LastChar 117 /Widths [" + widths +
                "] /ToUnicode @ >>",
            {stream_object(to_unicode(map, 1))}};
}

// Glyphs at these x (points, 20-point text), each glyph i (from 1) of the page's font /G1.
struct Glyph {
    unsigned glyph;
    double x;
    double stretch = 1;  // drawn this many times its width, as TeX stretches a joint's tatweel
};
std::string glyphs_at(const std::vector<Glyph>& glyphs, double y) {
    std::string s = "BT /G1 20 Tf\n";
    for (const Glyph& g : glyphs)
        s += std::to_string(g.stretch) + " 0 0 1 " + std::to_string(g.x) + " " + std::to_string(y) +
             " Tm <" + hex(static_cast<unsigned char>(even_codes.at(g.glyph - 1)), 2) + "> Tj\n";
    return s + "ET\n";
}

class ScriptsTest : public ::testing::Test {
  protected:
    void convert(const std::string& pdf) {
        folder_.write("in.pdf", pdf);
        tamsel::converter::convert(folder_ / "in.pdf", folder_ / "out.docx");
        tamsel::test::keep_file_for_schema_check(folder_ / "out.docx");
        parts_ = read_package(folder_ / "out.docx");
        ASSERT_TRUE(doc_.load_string(parts_["word/document.xml"].c_str()));
    }
    std::string text() const {
        std::string s;
        for (pugi::xpath_node p : doc_.select_nodes("//w:body/w:p")) {
            for (pugi::xpath_node t : p.node().select_nodes(".//w:t")) s += t.node().text().get();
            s += "\n";
        }
        return s;
    }
    std::string first_paragraph_text() const {
        std::string s;
        for (pugi::xpath_node t : doc_.select_nodes("//w:body/w:p[.//w:t][1]//w:t"))
            s += t.node().text().get();
        return s;
    }

    tamsel::test::TempFolder folder_{"tamsel-scripts"};
    std::map<std::string, std::string> parts_;
    pugi::xml_document doc_;
};

// "سلام لخالد 12 (نعم)" as XeTeX draws it: glyphs left to right, each the presentation form
// it shows (lam and khah in one ligature), parentheses as they look, words apart with no space
// glyph between them.
const std::vector<std::u32string> arabic_glyphs = {
    U"(",      U"\uFEE2", U"\uFECC", U"\uFEE7", U")",      U"1",      U"2",     U"\uFEAA",
    U"\uFEDF", U"\uFE8E", U"\uFCCB", U"\uFEE1", U"\uFE8E", U"\uFEE0", U"\uFEB3"};
const std::u32string arabic_read =
    U"\u0633\u0644\u0627\u0645 \u0644\u062E\u0627\u0644\u062F 12 "
    U"(\u0646\u0639\u0645)";
// Glyph by glyph from the left, words `gap` points apart.
std::vector<Glyph> arabic_row(double left, double gap = 6) {
    const int word_ends[] = {5, 7, 11};  // glyphs before each gap
    std::vector<Glyph> row;
    double x = left;
    for (unsigned i = 0; i < arabic_glyphs.size(); i++) {
        if (std::find(std::begin(word_ends), std::end(word_ends), static_cast<int>(i)) !=
            std::end(word_ends))
            x += gap;
        row.push_back({i + 1, x});
        x += even_advance;
    }
    return row;
}

}  // namespace

TEST_F(ScriptsTest, ArabicInPresentationFormsBecomesPlainLettersInReadingOrder) {
    std::vector<Glyph> drawn = arabic_row(300);
    std::vector<Glyph> reading_order(drawn.rbegin(), drawn.rend());
    std::swap(reading_order[8], reading_order[9]);  // LuaTeX draws the number's digits in order
    struct Case {
        const char* what;
        std::vector<Glyph> glyphs;
    };
    for (const Case& k :
         {Case{"drawn left to right", drawn}, Case{"drawn in reading order", reading_order}}) {
        convert(page_pdf(glyphs_at(k.glyphs, 700), {mapped_font(arabic_glyphs)}));
        EXPECT_EQ(first_paragraph_text(), utf8(arabic_read)) << k.what;
        EXPECT_TRUE(doc_.select_node("//w:body/w:p[.//w:t][1]/w:pPr/w:bidi")) << k.what;
        EXPECT_TRUE(doc_.select_node("//w:r[w:t]/w:rPr/w:rtl")) << k.what;
    }
}

// Each line of a paragraph is read on its own: the paragraph does not start with its last line.
// Justified, the paragraph's lines get letter spacing to hold the PDF's; its Arabic runs do
// not: spacing breaks the joints of the letters the word processor shapes.
TEST_F(ScriptsTest, ArabicParagraphReadsLineAfterLine) {
    std::vector<std::u32string> glyphs = arabic_glyphs;
    glyphs.push_back(U"\uFEAA");  // the second line ends in a dal where the others have ")"
    std::vector<Glyph> second = arabic_row(300);
    second.front().glyph = 16;
    convert(page_pdf(
        glyphs_at(arabic_row(300), 700) + glyphs_at(second, 676) + glyphs_at(arabic_row(300), 652),
        {mapped_font(glyphs)}));
    std::u32string second_read = arabic_read;
    second_read.back() = U'\u062F';
    EXPECT_EQ(first_paragraph_text(), utf8(arabic_read + U" " + second_read + U" " + arabic_read))
        << text();
    EXPECT_EQ(text().find(utf8(U"\uFE8E")), std::string::npos) << "presentation forms left";
    EXPECT_TRUE(doc_.select_nodes("//w:r[w:rPr/w:rtl]/w:rPr/w:spacing").empty());
}

// A right-to-left paragraph starts its lines at their right end: a short last line, flush right
// with the first, is no hanging indent measured from the left (which would set the first line
// off the page and squeeze the others).
TEST_F(ScriptsTest, ArabicParagraphsIndentsAreMeasuredFromItsRight) {
    const std::vector<Glyph> row = arabic_row(300);
    const std::vector<Glyph> short_row(row.begin() + 8, row.end());  // its rightmost words
    convert(
        page_pdf(glyphs_at(row, 700) + glyphs_at(short_row, 676), {mapped_font(arabic_glyphs)}));
    const pugi::xml_node indent = doc_.select_node("//w:body/w:p[.//w:t][1]/w:pPr/w:ind").node();
    ASSERT_TRUE(indent) << text();
    EXPECT_EQ(doc_.select_nodes("//w:body/w:p[.//w:t]").size(), 1u) << text();
    EXPECT_FALSE(indent.attribute("w:hanging")) << indent.attribute("w:hanging").value();
    // The start side is the right: w:left in a right-to-left paragraph.
    EXPECT_LT(indent.attribute("w:left").as_double(), 100);
}

// A justified right-to-left paragraph as XeTeX sets it: its second line holds two long words
// only, far apart, and its last line ends short of the left. The words of that line are joined
// by a space the word processor stretches again, not kept apart by a tab (which would break
// the line in two), and the last line stays in the paragraph: one justified paragraph.
TEST_F(ScriptsTest, JustifiedArabicParagraphStaysOneParagraph) {
    const std::vector<Glyph> full = arabic_row(300, 10);
    const double right = full.back().x + even_advance;
    // "(نعم)" at the left edge and "سلام" flush right.
    std::vector<Glyph> two_words(full.begin(), full.begin() + 5);
    for (unsigned g = 12; g <= 15; g++) two_words.push_back({g, right - (16 - g) * even_advance});
    // "سلام لخالد" flush right: its left end under no word of the line above.
    std::vector<Glyph> last;
    for (unsigned g = 8; g <= 11; g++)
        last.push_back({g, right - 4 * even_advance - 6 - (12 - g) * even_advance});
    for (unsigned g = 12; g <= 15; g++) last.push_back({g, right - (16 - g) * even_advance});
    convert(page_pdf(glyphs_at(full, 700) + glyphs_at(two_words, 676) + glyphs_at(two_words, 652) +
                         glyphs_at(last, 628),
                     {mapped_font(arabic_glyphs)}));
    EXPECT_EQ(doc_.select_nodes("//w:body/w:p[.//w:t]").size(), 1u) << text();
    EXPECT_TRUE(doc_.select_nodes("//w:body/w:p//w:tab").empty()) << text();
    EXPECT_STREQ(
        doc_.select_node("//w:body/w:p[.//w:t][1]/w:pPr/w:jc").node().attribute("w:val").value(),
        "both");
    const std::u32string read_last = U"\u0633\u0644\u0627\u0645 \u0644\u062E\u0627\u0644\u062F";
    EXPECT_NE(first_paragraph_text().find(utf8(read_last)), std::string::npos) << text();
}

// Two Arabic words far apart on a line (a heading over a column of page numbers): the tab
// between them goes from the line's start, its right end, to where the second word in reading
// order starts, the right end of the one on the left, as the word processor measures the tab
// stops of a right-to-left paragraph.
TEST_F(ScriptsTest, RightToLeftTabStopIsMeasuredFromTheRight) {
    std::vector<Glyph> row;
    for (unsigned g = 1; g <= 5; g++) row.push_back({g, 100 + (g - 1) * even_advance});  // "(نعم)"
    for (unsigned g = 12; g <= 15; g++)
        row.push_back({g, 400 + (g - 12) * even_advance});  // "سلام"
    convert(page_pdf(glyphs_at(row, 700), {mapped_font(arabic_glyphs)}));
    const pugi::xml_node p = doc_.select_node("//w:body/w:p[.//w:t]").node();
    ASSERT_TRUE(p.child("w:pPr").child("w:bidi")) << text();
    EXPECT_EQ(first_paragraph_text(), utf8(U"\u0633\u0644\u0627\u0645(\u0646\u0639\u0645)"));
    const pugi::xml_node stop = p.select_node("w:pPr/w:tabs/w:tab").node();
    ASSERT_TRUE(stop) << text();
    const pugi::xml_node section = doc_.select_node("//w:sectPr[1]").node();
    const double right_edge = section.child("w:pgSz").attribute("w:w").as_double() -
                              section.child("w:pgMar").attribute("w:right").as_double();
    const double left_word_end = (100 + 5 * even_advance) * 20;
    EXPECT_NEAR(stop.attribute("w:pos").as_double(), right_edge - left_word_end, 40);
}

// The same line in a compact face readers lack, its letters narrower than the word processor's
// stand-in sets them: the words after the tab, on the left, are narrowed to hold between the tab
// stop and the line's end, as a line without a tab is, or their last word would wrap onto a line of
// its own.
TEST_F(ScriptsTest, RightToLeftWordsAfterATabAreNarrowedToHoldTheirLine) {
    constexpr double advance = 5;  // points: a quarter of the size
    std::vector<Glyph> row;
    double x = 100;  // "سلام لخالد" on the left
    for (unsigned g = 8; g <= 15; g++, x += advance) row.push_back({g, g == 12 ? x += 3 : x});
    for (unsigned g = 1; g <= 5; g++) row.push_back({g, 400 + (g - 1) * advance});  // "(نعم)"
    std::vector<unsigned> all(arabic_glyphs.size());
    for (unsigned g = 0; g < all.size(); g++) all[g] = g + 1;
    convert(
        page_pdf(glyphs_at(row, 700), {mapped_font(arabic_glyphs, all, 250, "ae_AlMohanadBold")}));
    ASSERT_TRUE(doc_.select_node("//w:body/w:p[.//w:t]/w:pPr/w:tabs")) << text();
    const pugi::xml_node left_word =
        doc_.select_node("//w:r[contains(w:t, '\u0644\u062E')]").node();  // "لخ"
    ASSERT_TRUE(left_word) << text();
    const int scale = left_word.child("w:rPr").child("w:w").attribute("w:val").as_int(100);
    EXPECT_LT(scale, 100);
}

// A numbered list in Arabic: its numbers stand at the right, where its lines start. Each item's
// text is indented from there, the number hanging before it; its left end, where the lines end,
// keeps no indent (one there would narrow every line of the item and wrap the longest).
TEST_F(ScriptsTest, RightToLeftListItemsAreIndentedFromTheRight) {
    // "سلام" drawn from the left, then "." and the item's number.
    const std::vector<std::u32string> glyphs = {U"\uFEE1", U"\uFE8E", U"\uFEE0", U"\uFEB3",
                                                U".",      U"1",      U"2",      U"3"};
    std::string content;
    for (unsigned item = 0; item < 3; item++) {
        std::vector<Glyph> row;
        for (unsigned g = 1; g <= 4; g++) row.push_back({g, 300 + (g - 1) * even_advance});
        row.push_back({5, 300 + 4 * even_advance + 6});
        row.push_back({6 + item, 300 + 5 * even_advance + 6});
        content += glyphs_at(row, 700 - 24 * item);
    }
    convert(page_pdf(content, {mapped_font(glyphs)}));
    const pugi::xpath_node_set items = doc_.select_nodes("//w:body/w:p[w:pPr/w:numPr]");
    ASSERT_EQ(items.size(), 3u) << text();
    for (const pugi::xpath_node& item : items) {
        const pugi::xml_node ind = item.node().child("w:pPr").child("w:ind");
        ASSERT_TRUE(item.node().child("w:pPr").child("w:bidi"));
        EXPECT_GT(ind.attribute("w:hanging").as_int(), 0);
        // In a right-to-left paragraph w:left is its start, the right; w:right its end.
        EXPECT_GE(ind.attribute("w:left").as_int(), ind.attribute("w:hanging").as_int());
        EXPECT_LE(ind.attribute("w:right").as_int(), 0);
    }
}

// XeTeX stretches a joint with one tatweel drawn wider, which makes it read as larger text: it
// is a stroke on the baseline, and the line it is in keeps the paragraph's size and pitch.
TEST_F(ScriptsTest, StretchedTatweelSetsNoLineHeight) {
    std::vector<std::u32string> glyphs = arabic_glyphs;
    glyphs.push_back(U"\u0640");  // glyph 16
    const double stretch = 4;
    // "سلام" drawn from the left with the tatweel between its lam and its seen: "سـلام".
    std::vector<Glyph> joined = arabic_row(300);
    const double widened = (stretch - 1) * even_advance;
    for (Glyph& g : joined) g.x -= widened + even_advance;
    joined.insert(joined.end() - 1, Glyph{16, joined.back().x, stretch});
    joined.back().x += stretch * even_advance;
    convert(page_pdf(
        glyphs_at(arabic_row(300), 700) + glyphs_at(joined, 676) + glyphs_at(arabic_row(300), 652),
        {mapped_font(glyphs)}));
    ASSERT_EQ(doc_.select_nodes("//w:body/w:p[.//w:t]").size(), 1u) << text();
    const pugi::xml_node spacing =
        doc_.select_node("//w:body/w:p[.//w:t][1]/w:pPr/w:spacing").node();
    EXPECT_NEAR(spacing.attribute("w:line").as_double(), 24 * 20, 20);
    EXPECT_NE(text().find(utf8(U"\u0633\u0640\u0644")), std::string::npos) << text();
}

// A joint stretched the way XeTeX and LuaTeX draw a leader of one glyph: copies of a narrow
// glyph each a sliver further on, between a final reh and an initial beh ("بـر" read from the
// right). Shown as text, every copy would take a glyph's width: the stroke is a tatweel, and a
// space MuPDF finds beside it or after a letter drawn to join the next parts no words.
TEST_F(ScriptsTest, ArabicJointStretchedGlyphByGlyphBecomesATatweel) {
    // Glyphs: 1 final reh, 2 the stroke's glyph, 3 initial beh, 4 final dal, 5 a space.
    const std::vector<std::u32string> glyphs = {U"\uFEAE", U"\u061D", U"\uFE91", U"\uFEAA", U" "};
    const double sliver = 0.3;  // the stroke's glyph advance, points
    std::vector<Glyph> stretched = {{1, 300}};
    double x = 300 + even_advance;
    for (int copy = 0; copy < 20; copy++, x += sliver) stretched.push_back({2, x});
    stretched.push_back({3, x});
    std::vector<Glyph> reading_order(stretched.rbegin(), stretched.rend());
    std::vector<Glyph> spaced = stretched;
    spaced.insert(spaced.begin() + 1, Glyph{5, 300 + even_advance});
    spaced.insert(spaced.end() - 1, Glyph{5, x});
    struct Case {
        const char* what;
        std::vector<Glyph> glyphs;
        std::u32string read;
    };
    const Case cases[] = {
        {"drawn left to right", stretched, U"\u0628\u0640\u0631"},
        {"drawn in reading order", reading_order, U"\u0628\u0640\u0631"},
        {"spaces beside the stroke", spaced, U"\u0628\u0640\u0631"},
        // Initial beh, then a space, then final dal, drawn left to right: read from the right,
        // the space follows the beh that joins the next letter.
        {"a space after a joining letter",
         {{4, 300}, {5, 300 + even_advance}, {3, 300 + even_advance}},
         U"\u0628\u062F"},
        // A final dal, a space, an initial beh from the right: two words, however close.
        {"a space between words that touch",
         {{3, 300}, {5, 300 + even_advance}, {4, 300 + even_advance}},
         U"\u062F \u0628"},
    };
    for (const Case& k : cases) {
        convert(page_pdf(glyphs_at(k.glyphs, 700),
                         {mapped_font(glyphs, {2, 5}, static_cast<int>(sliver / 20 * 1000))}));
        EXPECT_EQ(first_paragraph_text(), utf8(k.read)) << k.what;
    }
}

// Alef, dal, reh and waw never join the letter after them: inside a word they stand a little
// apart from it. Such a gap parts words only where it is as wide as the line's other word spaces
// (after letters in their final form); a font that sets its words that close parts them there.
TEST_F(ScriptsTest, ArabicWordsPartOnlyWhereTheLineSpacesItsWords) {
    // Plain letters, as a ToUnicode map gives them: 1 ain, 2 reh, 3 beh, 4 kaf, 5 lam.
    const std::vector<std::u32string> glyphs = {U"\u0639", U"\u0631", U"\u0628", U"\u0643",
                                                U"\u0644"};
    // Glyphs in reading order, each with the gap (points) after it, drawn from the right.
    auto drawn = [](const std::vector<Glyph>& read) {
        std::vector<Glyph> row;
        double x = 500;
        for (const Glyph& g : read) {
            x -= even_advance;
            row.push_back({g.glyph, x});
            x -= g.x;
        }
        return std::vector<Glyph>(row.rbegin(), row.rend());
    };
    const double inner = 1.6, word = 6;  // 0.08 and 0.3 em
    struct Case {
        const char* what;
        std::vector<Glyph> read;
        std::u32string text;
    };
    const Case cases[] = {
        {"a reh apart from the next letter of its word",
         {{1, 0}, {2, inner}, {3, word}, {4, 0}, {5, 0}, {3, 0}},
         U"\u0639\u0631\u0628 \u0643\u0644\u0628"},
        {"words set as close as a reh's gap",
         {{4, 0}, {5, 0}, {3, inner}, {3, 0}, {2, inner}, {4, 0}, {5, 0}, {3, 0}},
         U"\u0643\u0644\u0628 \u0628\u0631 \u0643\u0644\u0628"},
    };
    for (const Case& k : cases) {
        convert(page_pdf(glyphs_at(drawn(k.read), 700), {mapped_font(glyphs)}));
        EXPECT_EQ(first_paragraph_text(), utf8(k.text)) << k.what;
    }
}

// Copies of a glyph drawn over one another (a pattern of dots, a glyph thickened by printing it
// again) keep their text but take one glyph's width, as they do on the page: written at their
// full width, eight copies of each would push the line over eight times its length.
TEST_F(ScriptsTest, GlyphsDrawnOverOneAnotherTakeOneGlyphsWidth) {
    std::vector<Glyph> glyphs;
    for (int stack = 0; stack < 4; stack++)
        for (int copy = 0; copy < 8; copy++)
            glyphs.push_back({1, 100 + stack * even_advance + copy * 0.05});
    glyphs.push_back({2, 100 + 4 * even_advance});
    convert(page_pdf(glyphs_at(glyphs, 700), {mapped_font({U"Q", U"z"})}));
    EXPECT_EQ(first_paragraph_text(), std::string(32, 'Q') + "z") << text();
    const pugi::xml_node stacked = doc_.select_node("//w:r[contains(w:t, 'QQ')]").node();
    ASSERT_TRUE(stacked) << text();
    EXPECT_EQ(stacked.child("w:rPr").child("w:w").attribute("w:val").as_int(), 100 / 8);
    const pugi::xml_node alone = doc_.select_node("//w:r[contains(w:t, 'z')]").node();
    ASSERT_TRUE(alone);
    EXPECT_FALSE(alone.child("w:rPr").child("w:w")) << "a glyph of its own keeps its width";
}

// A font whose glyphs advance by a twentieth of the size it is set at, as TeX's Hebrew fonts
// scale theirs down: the text is as large as its advances show, not twenty times that, which
// would set every line on a page of its own.
TEST_F(ScriptsTest, TextShowsAtTheSizeItsAdvancesTell) {
    Font scaled{
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 50 50] /FontMatrix [0.001 0 0 "
        "0.001 0 0] /CharProcs << /a @ /b @ /c @ >> /Encoding << /Type /Encoding "
        "/Differences [97 /a /b /c] >> /FirstChar 97 /LastChar 99 /Widths [50 50 50] "
        ">>",
        {stream_object("50 0 d0"), stream_object("50 0 d0"), stream_object("50 0 d0")}};
    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"a line", "BT /G1 200 Tf 72 600 Td (abcabc cab) Tj ET\n"},
        // One glyph a line, as in the cells of a code table: the page's glyphs of the font tell.
        {"one glyph a line",
         "BT /G1 200 Tf 72 600 Td (a) Tj 0 -40 Td (b) Tj 0 -40 Td (c) Tj 0 -40 Td (a) Tj ET\n"},
    };
    for (const Case& k : cases) {
        convert(page_pdf(k.content, {scaled}));
        const pugi::xpath_node_set sizes = doc_.select_nodes("//w:r[w:t]/w:rPr/w:sz");
        ASSERT_FALSE(sizes.empty()) << k.what;
        // Glyphs 10 points apart advance by half their size: 20 points, 40 half-points.
        for (pugi::xpath_node size : sizes)
            EXPECT_NEAR(size.node().attribute("w:val").as_double(), 40, 4) << k.what << text();
    }
}

// Glyphs of an embedded TeX font named as its encoding names them; MuPDF knows no character
// for all but "x".
TEST_F(ScriptsTest, TexMathGlyphsGetTheCharactersTheirNamesSay) {
    std::vector<std::string> names = {"parenleftbigg", "summationtext", "x",
                                      "arrowhookleft", "zzunknown",     "parenrightbigg"};
    std::string cff = cff_font(names);
    std::string differences = "1";
    for (const std::string& n : names) differences += " /" + n;
    Font tex{
        "<< /Type /Font /Subtype /Type1 /BaseFont /TSTFNT+CMEX10 /FirstChar 1 /LastChar 6 "
        "/Widths [500 500 500 500 500 500] /Encoding << /Type /Encoding /Differences [" +
            differences + "] >> /FontDescriptor @ >>",
        {"<< /Type /FontDescriptor /FontName /TSTFNT+CMEX10 /Flags 4 /FontBBox [0 0 1000 "
         "1000] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 "
         "/FontFile3 @ >>",
         stream_object(cff, "/Subtype /Type1C")}};
    convert(page_pdf("BT /G1 20 Tf 72 700 Td <010203040506> Tj ET\n", {tex}));
    EXPECT_EQ(first_paragraph_text(), utf8(U"(\u2211x)")) << text();
    EXPECT_EQ(text().find(utf8(U"\uFFFD")), std::string::npos);
}

const Font helvetica{
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", {}};

// Bullets in symbol fonts, which MuPDF reads as the letter of their code or of a glyph number:
// ZapfDingbats' "l" (glyph a71) as "G", a Wingdings bullet with no character map as "l".
TEST_F(ScriptsTest, SymbolFontBulletsBecomeTheirUnicodeBullets) {
    struct Case {
        const char* what;
        Font font;
        std::u32string bullet;
        const char* code = "l";  // the bullet's, in a PDF string
    };
    const Case cases[] = {
        {"ZapfDingbats",
         {"<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>", {}},
         U"\u25CF"},
        {"Wingdings with no character map",
         {"<< /Type /Font /Subtype /TrueType /BaseFont /Wingdings /FontDescriptor @ >>",
          {"<< /Type /FontDescriptor /FontName /Wingdings /Flags 4 /FontBBox [0 0 1000 1000] "
           "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>"}},
         U"\u25CF"},
        {"Wingdings mapped to its private characters",
         {"<< /Type /Font /Subtype /TrueType /BaseFont /Wingdings /ToUnicode @ >>",
          {stream_object(to_unicode({{'l', U"\uF06C"}}, 1))}},
         U"\u25CF"},
        {"textcomp's bullet in a TeX bitmap font, glyph a136, which MuPDF reads as U+0088",
         {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 "
          "0.001 0 0] /CharProcs << /a136 @ >> /Encoding << /Type /Encoding /Differences [136 "
          "/a136] >> /FirstChar 136 /LastChar 136 /Widths [500] /Resources << >> >>",
          {stream_object("500 0 100 200 400 500 d1 100 200 300 300 re f")}},
         U"\u2022",
         "\\210"},
    };
    for (const Case& k : cases) {
        std::string content;
        const char* items[] = {"First item of the list", "Second item of the list"};
        for (int i = 0; i < 2; i++) {
            double y = 700 - 20 * i;
            content += "BT /G2 11 Tf 72 " + std::to_string(y) + " Td (" + k.code + ") Tj ET\n";
            content += "BT /G1 11 Tf 90 " + std::to_string(y) + " Td (" + items[i] + ") Tj ET\n";
        }
        convert(page_pdf(content, {helvetica, k.font}));
        std::string shown = parts_["word/document.xml"] + parts_["word/numbering.xml"];
        EXPECT_NE(shown.find(utf8(k.bullet)), std::string::npos) << k.what << "\n" << text();
        for (const char* letter : {"G", "l", "\u0088"})
            EXPECT_EQ(text().find(std::string(letter) + " First"), std::string::npos) << k.what;
    }
}

// A page of vertical Japanese, three columns read from the right one: as vertical text, the
// columns in their order.
TEST_F(ScriptsTest, VerticalJapaneseIsVerticalTextInReadingOrder) {
    const std::u32string columns[] = {
        U"\u3042\u3044\u3046\u3048\u304A\u304B\u304D\u304F\u3051\u3053\u65E5\u672C",
        U"\u3055\u3057\u3059\u305B\u305D\u305F\u3061\u3064\u3066\u3068\u8A9E\u6587",
        U"\u306A\u306B\u306C\u306D\u306E\u306F\u3072\u3075\u3078\u307B\u66F8\u304D"};
    std::map<unsigned, std::u32string> map;
    std::string content = "BT /G1 20 Tf\n";
    unsigned code = 1;
    for (int c = 0; c < 3; c++) {
        content += "1 0 0 1 " + std::to_string(500 - 40 * c) + " 760 Tm <";
        for (char32_t ch : columns[c]) {
            map[code] = std::u32string(1, ch);
            content += hex(code++, 4);
        }
        // A glyph read as the WinAnsi sign of its code, as the digits of vertical Japanese were
        // (a trade mark sign): no such sign shows in vertical text.
        if (c == 1) {
            map[code] = std::u32string(1, 0x2122);
            content += hex(code++, 4);
        }
        content += "> Tj\n";
    }
    content += "ET\n";
    Font vertical{
        "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /Identity-V "
        "/DescendantFonts [@] /ToUnicode @ >>",
        {"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << "
         "/Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> /FontDescriptor @ /DW 1000 >>",
         stream_object(to_unicode(map, 2)),
         "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [0 -120 1000 880] "
         "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>"}};
    convert(page_pdf(content, {vertical}));
    EXPECT_TRUE(doc_.select_node("//w:sectPr/w:textDirection[@w:val='tbRl']"));
    std::string shown = text();
    size_t at = 0;
    for (const std::u32string& column : columns) {
        size_t found = shown.find(utf8(column), at);
        ASSERT_NE(found, std::string::npos) << utf8(column) << " after " << at << "\n" << shown;
        at = found;
    }
    EXPECT_TRUE(doc_.select_node("//w:lang[@w:eastAsia='ja-JP']"));
    EXPECT_EQ(shown.find(utf8(U"\u2122")), std::string::npos);
}

// The language and font of East Asian text follow its characters (sans serif fonts here, for
// Helvetica).
TEST_F(ScriptsTest, EastAsianTextIsTaggedWithItsLanguage) {
    struct Case {
        std::u32string text;
        const char* tag;
        const char* font;
    };
    const Case cases[] = {
        {U"\u8FD9\u662F\u4E2D\u6587\u7684\u8BF4\u660E\u6587\u5B57", "zh-CN", "Microsoft YaHei"},
        {U"\u9019\u662F\u4E2D\u6587\u7684\u8AAA\u660E\u6587\u5B57", "zh-TW", "Microsoft JhengHei"},
        {U"\uD55C\uAD6D\uC5B4 \uBB38\uC11C\uC785\uB2C8\uB2E4", "ko-KR", "Malgun Gothic"},
        {U"\u65E5\u672C\u8A9E\u306E\u6587\u66F8\u3067\u3059", "ja-JP", "MS Gothic"},
    };
    for (const Case& k : cases) {
        std::vector<std::u32string> glyphs;
        std::vector<Glyph> row;
        for (char32_t c : k.text) {
            glyphs.push_back(std::u32string(1, c));
            row.push_back({static_cast<unsigned>(glyphs.size()), 72 + even_advance * row.size()});
        }
        convert(page_pdf(glyphs_at(row, 700), {mapped_font(glyphs)}));
        std::string run = std::string("//w:r[w:rPr/w:lang[@w:eastAsia='") + k.tag +
                          "'] and w:rPr/w:rFonts[@w:eastAsia='" + k.font + "']]";
        EXPECT_TRUE(doc_.select_node(run.c_str())) << k.tag << "\n" << parts_["word/document.xml"];
    }
}

// A PDF that maps a shaped word's whole text to one of its glyphs and nothing to the others, as
// a browser prints Arabic: one glyph of "hello" holds "salam h" before it, the last glyph drawn
// of the Arabic word holds that word. The glyphs mapped to nothing give no text (their names,
// though they say letters, are no text of their own), and the text reads as the PDF's map says.
TEST_F(ScriptsTest, GlyphsOfAWordMappedAsOneGiveItsTextOnce) {
    const std::u32string salam = U"\u0633\u0644\u0627\u0645";
    const std::vector<std::string> names = {
        "h", "e", "l", "o", "uni0645.fina", "uni0627.fina", "uni0644.medi", "uni0633.init"};
    const std::map<unsigned, std::u32string> map = {{1, salam + U" h"}, {2, U"e"},        {3, U"l"},
                                                    {4, U"o"},          {5, U""},         {6, U""},
                                                    {7, U""},           {8, salam + U" "}};
    std::string widths = "1 [";
    for (size_t i = 0; i < names.size(); i++) widths += "556 ";
    Font shaped{
        "<< /Type /Font /Subtype /Type0 /BaseFont /TSTFNT+Shaped /Encoding /Identity-H "
        "/DescendantFonts [@] /ToUnicode @ >>",
        {"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /TSTFNT+Shaped /CIDSystemInfo << "
         "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor @ /W [" +
             widths + "]] >>",
         stream_object(to_unicode(map, 2)),
         "<< /Type /FontDescriptor /FontName /TSTFNT+Shaped /Flags 4 /FontBBox [0 0 1000 1000] "
         "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile3 @ >>",
         stream_object(cff_font(names), "/Subtype /CIDFontType0C")}};
    convert(
        page_pdf("BT /G1 20 Tf 72 700 Td [<00010002000300030004> -300 <0005000600070008>] TJ ET\n",
                 {shaped}));
    std::string shown = first_paragraph_text();
    shown.erase(0, shown.find_first_not_of(' '));
    shown.erase(shown.find_last_not_of(' ') + 1);
    // The word's text ends in a space, which the turned word brings before it: spaces are
    // counted as one.
    shown.erase(std::unique(shown.begin(), shown.end(),
                            [](char a, char b) { return a == ' ' && b == ' '; }),
                shown.end());
    EXPECT_EQ(shown, utf8(salam + U" hello " + salam)) << parts_["word/document.xml"];
}

// A TeX bitmap font of more glyphs that MuPDF reads as control characters has an encoding of
// its own (a script's letters): its glyph 136 is no bullet.
TEST_F(ScriptsTest, AGlyph136AmongOthersOfABitmapFontIsNoBullet) {
    Font letters{
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 "
        "0.001 0 0] /CharProcs << /a136 @ /a137 @ >> /Encoding << /Type /Encoding "
        "/Differences [136 /a136 /a137] >> /FirstChar 136 /LastChar 137 /Widths [500 "
        "500] /Resources << >> >>",
        {stream_object("500 0 100 200 400 500 d1 100 200 300 300 re f"),
         stream_object("500 0 100 200 400 500 d1 100 200 300 300 re f")}};
    convert(
        page_pdf("BT /G1 11 Tf 72 700 Td (\\210) Tj ET\n"
                 "BT /G2 11 Tf 90 700 Td (a word of its own) Tj ET\n",
                 {letters, helvetica}));
    EXPECT_EQ(text().find(utf8(U"\u2022")), std::string::npos) << text();
    EXPECT_TRUE(doc_.select_nodes("//w:numPr").empty());
}
