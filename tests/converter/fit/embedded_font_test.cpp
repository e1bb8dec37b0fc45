// A PDF in a TrueType font readers lack: the DOCX carries the font, LibreOffice shows the text in
// it (not in a stand-in) while the font's own files are hidden from it, and the text stays text.

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>

#include "converter/convert.h"
#include "shown_fonts.h"
#include "shown_pages.h"
#include "support/docx_package.h"
#include "support/files.h"
#include "support/pdf_fixture.h"

namespace tamsel::test {
namespace {

namespace fs = std::filesystem;

// From Debian's fonts-dejavu.
const fs::path font_folder = "/usr/share/fonts/truetype/dejavu";
const fs::path font_path = font_folder / "DejaVuSans.ttf";
const std::vector<std::string> lines = {"Glyphs of the embedded face stay its own,",
                                        "and the words edit as words."};

std::string hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
    return b;
}

// The font as a subset often comes: without a character map (its table renamed away), so that
// only the PDF's ToUnicode says what its glyphs show.
std::string without_cmap(std::string font) {
    const unsigned tables = (unsigned(uint8_t(font[4])) << 8) | uint8_t(font[5]);
    for (unsigned i = 0; i < tables; i++)
        if (font.compare(12 + 16 * i, 4, "cmap") == 0) font.replace(12 + 16 * i, 4, "xmap");
    return font;
}

// The lines in the font as a CID font whose codes are its glyph ids; `spaces_drawn` false: as
// TeX sets them, the spaces gaps between words rather than glyphs. `second_subset`: the last line
// in another subset of the same font, as a PDF put together from others holds them.
std::string embedded_font_pdf(bool spaces_drawn = true, bool second_subset = false) {
    const std::string font = read_file(font_path);
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) ||
        FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(font.data()),
                           FT_Long(font.size()), 0, &face))
        throw std::runtime_error("FreeType cannot read " + font_path.string());
    // Per subset, glyph id: character, width in 1/1000 em.
    std::vector<std::map<unsigned, std::pair<char, long>>> subsets(second_subset ? 2 : 1);
    std::string content = "BT 72 700 Td 18 TL\n";
    for (size_t l = 0; l < lines.size(); l++) {
        const size_t subset = second_subset && l + 1 == lines.size() ? 1 : 0;
        content += "/F" + std::to_string(subset + 1) + " 14 Tf [<";
        for (char c : lines[l]) {
            if (c == ' ' && !spaces_drawn) {
                content += "> -318 <";
                continue;
            }
            const unsigned gid = FT_Get_Char_Index(face, static_cast<unsigned char>(c));
            FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE);
            subsets[subset][gid] = {c, face->glyph->advance.x * 1000 / face->units_per_EM};
            content += hex4(gid);
        }
        content += ">] TJ T*\n";
    }
    content += "ET\n";
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    const std::string program = without_cmap(font);
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
                    "/F1 6 0 R ") +
            (second_subset ? "/F2 10 0 R " : "") + ">> >> /Contents 4 0 R >>",
        stream_object(content),
        stream_object(program, "/Length1 " + std::to_string(program.size()))};
    // Objects 6 to 9 for the first subset, 10 to 13 for the second: the font, its CID font, its
    // descriptor and its ToUnicode map; both subsets' program is object 5.
    for (size_t k = 0; k < subsets.size(); k++) {
        const std::string tag = k == 0 ? "ABCDEF" : "GHIJKL", name = tag + "+DejaVuSans";
        const int first = 6 + 4 * static_cast<int>(k);
        auto ref = [&](int offset) { return std::to_string(first + offset) + " 0 R"; };
        std::string widths, chars;
        for (const auto& [gid, glyph] : subsets[k]) {
            widths += std::to_string(gid) + " [" + std::to_string(glyph.second) + "] ";
            chars +=
                "<" + hex4(gid) + "> <" + hex4(static_cast<unsigned char>(glyph.first)) + ">\n";
        }
        objects.push_back("<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                          " /Encoding /Identity-H /DescendantFonts [" + ref(1) + "] /ToUnicode " +
                          ref(3) + " >>");
        objects.push_back("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                          " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement "
                          "0 >> /FontDescriptor " +
                          ref(2) + " /CIDToGIDMap /Identity /DW 600 /W [" + widths + "] >>");
        objects.push_back("<< /Type /FontDescriptor /FontName /" + name +
                          " /Flags 32 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent "
                          "928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 5 0 R >>");
        objects.push_back(stream_object(
            "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Glyphs def "
            "/CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange " +
            std::to_string(subsets[k].size()) + " beginbfchar\n" + chars +
            "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end"));
    }
    return pdf_from_objects(objects, {}, binary_pdf_header);
}

// The package's font parts back as they were: the first 32 bytes XORed with the key's bytes,
// taken from the key's last pair of digits to its first.
std::string restored(std::string font, const std::string& key) {
    std::string digits;
    for (char c : key)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (size_t i = 0; i < 32 && digits.size() == 32; i++)
        font[i] = static_cast<char>(uint8_t(font[i]) ^
                                    std::stoi(digits.substr(30 - 2 * (i % 16), 2), nullptr, 16));
    return font;
}

// The package with a font table that names no carried font: what LibreOffice shows without.
void drop_embedding(const fs::path& docx) {
    std::string table = read_package(docx.string())["word/fontTable.xml"];
    for (size_t at = table.find("<w:embed"); at != std::string::npos; at = table.find("<w:embed"))
        table.erase(at, table.find("/>", at) + 2 - at);
    int error = 0;
    zip_t* zip = zip_open(docx.c_str(), 0, &error);
    ASSERT_NE(zip, nullptr);
    zip_source_t* source = zip_source_buffer(zip, table.data(), table.size(), 0);
    ASSERT_GE(zip_file_add(zip, "word/fontTable.xml", source, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(zip), 0);
}

std::string font_names(const fs::path& pdf) {
    std::string names(4096, '\0');
    if (tamsel_test_pdf_font_names(pdf.c_str(), names.data(), int(names.size())) != 0) return "?";
    return names.c_str();
}

TEST(EmbeddedFont, TheDocumentCarriesThePdfsTrueTypeFontAndIsShownInIt) {
    if (!fs::exists(font_path)) GTEST_SKIP() << font_path << " is not installed";
    TempFolder folder("tamsel-embedded-font");
    const fs::path pdf = folder.write("embedded.pdf", embedded_font_pdf());
    const fs::path docx = folder / "embedded.docx";
    converter::convert(pdf.string(), docx.string());
    keep_file_for_schema_check(docx);

    auto parts = read_package(docx.string());
    // The text is runs of text in the font's family.
    EXPECT_NE(parts["word/document.xml"].find(lines[0]), std::string::npos);
    EXPECT_NE(parts["word/document.xml"].find("w:ascii=\"DejaVu Sans\""), std::string::npos);
    pugi::xml_document table;
    ASSERT_TRUE(table.load_string(parts["word/fontTable.xml"].c_str()));
    const pugi::xml_node embed =
        table.select_node("//w:font[@w:name='DejaVu Sans']/w:embedRegular").node();
    ASSERT_TRUE(embed) << parts["word/fontTable.xml"];
    EXPECT_NE(parts["word/settings.xml"].find("<w:embedTrueTypeFonts/>"), std::string::npos);
    EXPECT_NE(parts["[Content_Types].xml"].find(
                  "application/vnd.openxmlformats-officedocument.obfuscatedFont"),
              std::string::npos);
    pugi::xml_document rels;
    ASSERT_TRUE(rels.load_string(parts["word/_rels/fontTable.xml.rels"].c_str()));
    const std::string target =
        rels.select_node(
                ("//*[@Id='" + std::string(embed.attribute("r:id").value()) + "']").c_str())
            .node()
            .attribute("Target")
            .value();
    ASSERT_EQ(target.rfind("fonts/", 0), 0u) << target;
    // Restored, the font maps the text's characters to the glyphs the PDF drew, though the PDF's
    // copy had no character map.
    const std::string font =
        restored(parts["word/" + target], embed.attribute("w:fontKey").value());
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(font.data()),
                                 FT_Long(font.size()), 0, &face),
              0);
    EXPECT_STREQ(face->family_name, "DejaVu Sans");
    ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_UNICODE), 0);
    const std::string original = read_file(font_path);
    FT_Face own;
    ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(original.data()),
                                 FT_Long(original.size()), 0, &own),
              0);
    for (char c : lines[0] + lines[1])
        EXPECT_EQ(FT_Get_Char_Index(face, static_cast<unsigned char>(c)),
                  FT_Get_Char_Index(own, static_cast<unsigned char>(c)))
            << c;
    FT_Done_Face(own);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    // The same PDF gives the same package.
    const fs::path again = folder / "again.docx";
    converter::convert(pdf.string(), again.string());
    EXPECT_EQ(read_file(again), read_file(docx));

    if (!libreoffice_installed()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    // LibreOffice with the font's own files out of its sight; the copy that carries no font
    // shows that they are.
    const fs::path bare = folder / "bare.docx";
    fs::copy_file(docx, bare);
    drop_embedding(bare);
    const fs::path config = folder.write(
        "fonts.conf",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        "<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
        "<selectfont><rejectfont><glob>" +
            font_folder.string() + "/*</glob></rejectfont></selectfont>\n</fontconfig>\n");
    const char* before = std::getenv("FONTCONFIG_FILE");
    const std::string saved = before ? before : "";
    setenv("FONTCONFIG_FILE", config.c_str(), 1);
    // One start each: a font one document carries stays LibreOffice's until it quits.
    render_with_libreoffice({bare}, folder / "shown", folder / "profile");
    render_with_libreoffice({docx}, folder / "shown", folder / "profile");
    if (before)
        setenv("FONTCONFIG_FILE", saved.c_str(), 1);
    else
        unsetenv("FONTCONFIG_FILE");
    const std::string shown = font_names(folder / "shown" / "embedded.pdf");
    const std::string without = font_names(folder / "shown" / "bare.pdf");
    EXPECT_NE(shown.find("DejaVuSans"), std::string::npos) << shown;
    EXPECT_EQ(without.find("DejaVuSans"), std::string::npos) << without;
    // And the text is text there, word for word.
    const PdfText text = read_pdf_text(folder / "shown" / "embedded.pdf");
    EXPECT_EQ(text.words(0),
              "Glyphs of the embedded face stay its own, and the words edit as words.");
}

// A subset of glyphs TeX drew has no space: the font carried gains one that draws nothing, or
// the word processor would show each space as the missing glyph's box.
TEST(EmbeddedFont, ASubsetWithoutASpaceIsCarriedWithOne) {
    if (!fs::exists(font_path)) GTEST_SKIP() << font_path << " is not installed";
    TempFolder folder("tamsel-embedded-space");
    const fs::path pdf = folder.write("tex.pdf", embedded_font_pdf(false));
    const fs::path docx = folder / "tex.docx";
    converter::convert(pdf.string(), docx.string());
    keep_file_for_schema_check(docx);
    auto parts = read_package(docx.string());
    EXPECT_NE(parts["word/document.xml"].find(lines[0]), std::string::npos);
    pugi::xml_document table, rels;
    ASSERT_TRUE(table.load_string(parts["word/fontTable.xml"].c_str()));
    ASSERT_TRUE(rels.load_string(parts["word/_rels/fontTable.xml.rels"].c_str()));
    const pugi::xml_node embed =
        table.select_node("//w:font[@w:name='DejaVu Sans']/w:embedRegular").node();
    ASSERT_TRUE(embed) << parts["word/fontTable.xml"];
    const std::string target =
        rels.select_node(
                ("//*[@Id='" + std::string(embed.attribute("r:id").value()) + "']").c_str())
            .node()
            .attribute("Target")
            .value();
    const std::string font =
        restored(parts["word/" + target], embed.attribute("w:fontKey").value());
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(font.data()),
                                 FT_Long(font.size()), 0, &face),
              0);
    ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_UNICODE), 0);
    for (char32_t space : {U' ', U'\u00A0'}) {
        const FT_UInt glyph = FT_Get_Char_Index(face, space);
        ASSERT_NE(glyph, 0u) << "no glyph for U+" << std::hex << unsigned(space);
        ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE), 0);
        EXPECT_EQ(face->glyph->outline.n_contours, 0) << "the space draws something";
        const double advance = double(face->glyph->advance.x) / face->units_per_EM;
        EXPECT_GT(advance, 0.2);
        EXPECT_LT(advance, 0.35);
    }
    // The letters still map to the glyphs the PDF drew.
    EXPECT_EQ(FT_Get_Char_Index(face, 'G'), 42u);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

// Two subsets of one font, the second showing letters the first lacks: carrying one would show
// those as boxes, since the runs of both name the family. Neither is carried; the text stays.
TEST(EmbeddedFont, SubsetsShowingDifferentLettersAreNotCarried) {
    if (!fs::exists(font_path)) GTEST_SKIP() << font_path << " is not installed";
    TempFolder folder("tamsel-embedded-subsets");
    const fs::path pdf = folder.write("subsets.pdf", embedded_font_pdf(true, true));
    const fs::path docx = folder / "subsets.docx";
    converter::convert(pdf.string(), docx.string());
    keep_file_for_schema_check(docx);
    auto parts = read_package(docx.string());
    for (const std::string& line : lines)
        EXPECT_NE(parts["word/document.xml"].find(line), std::string::npos) << line;
    EXPECT_EQ(parts["word/fontTable.xml"].find("w:embedRegular"), std::string::npos)
        << parts["word/fontTable.xml"];
}

}  // namespace
}  // namespace tamsel::test
