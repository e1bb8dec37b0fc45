// Every DOCX the tests write, and every corpus file's, against the ECMA-376 schemas: what Word
// reads strictly (element order, value types, a content type for each part) is checked here,
// where LibreOffice forgives it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "converter/convert.h"
#include "ooxml_validator.h"
#include "support/docx_package.h"
#include "support/files.h"

namespace tamsel::test {
namespace {

namespace fs = std::filesystem;

const OoxmlValidator& validator() {
    static const OoxmlValidator schemas(TAMSEL_SCHEMAS);
    return schemas;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

// The validator itself: a part a reader would refuse is caught, with the part named.
TEST(DocxSchema, FaultsWordRefusesAreFound) {
    const std::string w =
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    const std::string mc =
        "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
    auto document = [&](const std::string& paragraph) {
        return "<w:document " + w + " " + mc + "><w:body>" + paragraph + "</w:body></w:document>";
    };
    struct Case {
        const char* what;
        std::string part, xml;
        const char* found;  // what the problem line names; nullptr when the part is right
    };
    const Case cases[] = {
        {"in order", "word/document.xml",
         document("<w:p><w:pPr><w:spacing w:after=\"0\"/><w:jc w:val=\"left\"/></w:pPr></w:p>"),
         nullptr},
        {"w:jc before w:spacing", "word/document.xml",
         document("<w:p><w:pPr><w:jc w:val=\"left\"/><w:spacing w:after=\"0\"/></w:pPr></w:p>"),
         "word/document.xml"},
        {"half a half-point", "word/document.xml",
         document("<w:p><w:r><w:rPr><w:sz w:val=\"21.5\"/></w:rPr></w:r></w:p>"), "sz"},
        {"a bad run inside a Choice", "word/document.xml",
         document("<w:p><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:r><w:bogus/></w:r>"
                  "</mc:Choice></mc:AlternateContent></w:p>"),
         "mc:Choice"},
        {"a part of no known type", "word/other.txt.xml", "<x/>", "other.txt.xml"},
        {"not XML", "[Content_Types].xml", "<Types", "[Content_Types].xml"},
    };
    for (const Case& c : cases) {
        const auto problems = validator().problems({{c.part, c.xml}});
        if (!c.found) {
            EXPECT_TRUE(problems.empty()) << c.what << "\n" << joined(problems);
            continue;
        }
        ASSERT_FALSE(problems.empty()) << c.what;
        EXPECT_NE(problems.front().find(c.found), std::string::npos)
            << c.what << ": " << problems.front();
    }
}

// The packages the other tests wrote (CTest runs them first and gives them the folder).
TEST(DocxSchema, EveryPackageTheTestsWroteValidates) {
    const fs::path kept = TAMSEL_KEPT_DOCX;
    ASSERT_TRUE(fs::is_directory(kept)) << kept << ": no test kept a package; run this under CTest";
    size_t packages = 0;
    for (const auto& entry : fs::directory_iterator(kept)) {
        if (entry.path().extension() != ".docx") continue;
        packages++;
        const auto problems = validator().problems(read_package(entry.path().string()));
        EXPECT_TRUE(problems.empty()) << entry.path().filename().string() << "\n"
                                      << joined(problems);
    }
    EXPECT_GT(packages, 0u);
    std::printf("%zu packages written by the tests checked\n", packages);
}

// TAMSEL_SCHEMA_CORPUS names another folder of PDFs to check (a wide corpus, by hand).
TEST(DocxSchema, EveryCorpusFileConvertsToAPackageThatValidates) {
    const char* other = std::getenv("TAMSEL_SCHEMA_CORPUS");
    const fs::path corpus = other ? other : TAMSEL_CORPUS;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << corpus << " is absent";
    TempFolder folder("tamsel-schema");
    size_t packages = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".pdf") continue;
        const std::string docx = (folder / "out.docx").string();
        try {
            converter::convert(entry.path().string(), docx);
        } catch (const std::exception&) {
            continue;  // what cannot be converted (a password, a broken file) writes no package
        }
        packages++;
        const auto problems = validator().problems(read_package(docx));
        EXPECT_TRUE(problems.empty()) << entry.path().filename().string() << "\n"
                                      << joined(problems);
    }
    std::printf("%zu corpus packages checked\n", packages);
}

}  // namespace
}  // namespace tamsel::test
