// The package: a zip any reader opens, the same bytes for the same document, and a file that
// appears whole or not at all.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "converter/docx/docx.h"
#include "converter/docx/sink.h"
#include "converter/docx/zip_writer.h"
#include "support/docx_package.h"
#include "support/files.h"

namespace tamsel::converter {
namespace {

namespace fs = std::filesystem;

// A document with every optional part: numbering, header and footer of a title page, a picture.
Document full_document() {
    Document doc;
    // Three hundred equal bytes would shrink to a few if deflated, so finding them whole in the
    // package shows that the entry was stored.
    doc.images.push_back(
        ImageData{std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, 'x'), false, 1, 1});
    Paragraph p;
    Run r;
    r.text = U"Le texte du document";
    p.runs.push_back(r);
    p.drawings.push_back(Drawing{0, 20, 20, Placement::inline_});
    // Index into doc.lists, whose single entry is added below.
    p.numbering = 0;
    Section s;
    s.blocks.push_back(p);
    doc.sections.push_back(s);
    doc.lists.push_back(structure::ListDefinition{{structure::ListLevel{}}});
    doc.header.push_back(p);
    doc.footer.push_back(p);
    // Makes the package carry a second header and footer part, header2.xml and footer2.xml in the
    // names expected below.
    doc.title_page = true;
    return doc;
}

TEST(DocxPackage, InMemoryAndOnDiskTheSameBytesThatAnyZipReaderOpens) {
    const Document doc = full_document();
    StringSink first, second;
    write_docx(doc, first);
    write_docx(doc, second);
    EXPECT_EQ(first.bytes, second.bytes) << "the same document gives the same bytes";
    // Hands the package to schema_test.cpp, which validates the ones the tests kept.
    test::keep_for_schema_check(first.bytes);
    test::TempFolder folder("tamsel-package");
    write_docx(doc, (folder / "out.docx").string());
    EXPECT_EQ(test::read_file(folder / "out.docx"), first.bytes);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.docx"}) << "no temporary file left";

    const auto parts = test::read_package((folder / "out.docx").string());
    std::vector<std::string> names;
    for (const auto& [name, data] : parts) names.push_back(name);
    // The names come sorted by byte value ('[' before '_' before 'd'), so this list says nothing
    // of the order of entries in the zip.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "[Content_Types].xml", "_rels/.rels", "docProps/app.xml",
                         "docProps/core.xml", "word/_rels/document.xml.rels", "word/document.xml",
                         "word/fontTable.xml", "word/footer1.xml", "word/footer2.xml",
                         "word/header1.xml", "word/header2.xml", "word/media/image1.png",
                         "word/numbering.xml", "word/settings.xml", "word/styles.xml"}));
    EXPECT_EQ(parts.at("word/media/image1.png"), doc.images[0].bytes);
    EXPECT_NE(parts.at("word/document.xml").find("Le texte du document"), std::string::npos);
    // The picture is stored as it is: its bytes stand in the package whole.
    EXPECT_NE(first.bytes.find(doc.images[0].bytes), std::string::npos);
    EXPECT_EQ(first.bytes.find("Le texte du document"), std::string::npos) << "XML is deflated";
}

// Text that deflates neither too well nor too badly, as XML does.
std::string xml_like(size_t size) {
    std::string text;
    unsigned seed = 7;
    while (text.size() < size) {
        // Unsigned arithmetic wraps, so the sequence is the same on each run; seed 7 becomes
        // 3429651764 and the first word is "mot6875".
        seed = seed * 1103515245 + 12345;
        text += "<w:r><w:t>mot" + std::to_string(seed % 9973) + "</w:t></w:r>";
    }
    // Cuts the overshoot of the last run, perhaps in the middle of a tag; only the bytes matter
    // here, not whether they parse.
    text.resize(size);
    return text;
}

// The package with `text` as its body, written whole or (`piece` > 0) in pieces of that size.
std::string zip_with_body(std::string_view text, size_t piece) {
    StringSink sink;
    docx::ZipWriter zip(sink);
    // The entries before and after the body bring the rest of the archive into the comparison: a
    // body of another length would move b.png.
    zip.add("a.xml", "<a/>", docx::ZipWriter::Method::deflate);
    if (piece == 0) {
        zip.add("word/document.xml", text, docx::ZipWriter::Method::deflate);
    } else {
        zip.begin("word/document.xml");
        // substr shortens the last piece: 3,000,000 bytes in pieces of 70001 make 42 full ones and
        // one of 59,958. Empty text gives no write at all, so end() directly follows begin().
        for (size_t at = 0; at < text.size(); at += piece) zip.write(text.substr(at, piece));
        zip.end();
    }
    zip.add("b.png", "png", docx::ZipWriter::Method::store);
    zip.finish();
    return sink.bytes;
}

TEST(DocxPackage, AnEntryWrittenInPiecesIsTheBytesOfTheEntryWrittenWhole) {
    const std::string text = xml_like(3'000'000);
    // Both are views into `text`, which has to live as long as the cases do.
    const std::string_view all = text, start = all.substr(0, 200'000);
    const struct {
        std::string_view text;
        // Single-byte pieces are tried on the first 200,000 bytes only, which is already that many
        // writes; the last case is an entry with no content.
        size_t piece;
    } cases[] = {{all, size_t{1} << 20}, {all, 70001}, {all, 4096}, {start, 1}, {{}, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(zip_with_body(c.text, c.piece), zip_with_body(c.text, 0))
            << c.text.size() << " bytes in pieces of " << c.piece;
}

TEST(DocxPackage, ALongBodyAndPicturesSetAsideGiveTheBytesOfADocumentHeldWhole) {
    Document doc = full_document();
    // Several megabytes of body, the last paragraph in a font of its own.
    Section& section = doc.sections.front();
    for (int i = 0; i < 40000; i++) {
        Paragraph p;
        converter::Run r;
        r.text = U"Paragraphe numéro " + std::u32string(1, U'0' + i % 10) + U" d'un long texte";
        // Only the last paragraph uses this font, so the font table is right only if it takes in
        // the body to its very end.
        r.style.font = i == 39999 ? "Fonte Finale" : "Liberation Serif";
        p.runs.push_back(r);
        // Forty paragraphs carry a picture, at i = 0, 1000, ... 39000, alternating between image 0
        // and image 1; the second image is added after the loop, before anything is written.
        if (i % 1000 == 0) p.drawings.push_back(Drawing{i / 1000 % 2, 20, 20, Placement::inline_});
        section.blocks.push_back(p);
    }
    doc.images.push_back(ImageData{std::string("ÿØÿ", 3) + std::string(5000, 'j'), true, 2, 2});
    StringSink held;
    write_docx(doc, held);

    Document aside = doc;
    aside.pictures = std::make_shared<PictureStore>();
    for (ImageData& image : aside.images) {
        // The store must number pictures in the order they are kept, matching their index in
        // `images`, because the drawings refer to them by that index.
        ASSERT_EQ(aside.pictures->keep(image.bytes),
                  static_cast<size_t>(&image - aside.images.data()));
        // With the bytes gone from the copy, the writer can get them only from the store; `doc`
        // keeps its own for the comparison.
        image.bytes.clear();
    }
    test::TempFolder folder("tamsel-package");
    write_docx(aside, (folder / "long.docx").string());
    EXPECT_EQ(test::read_file(folder / "long.docx"), held.bytes);

    const auto parts = test::read_package((folder / "long.docx").string());
    // Guards the test itself: the body must exceed 4,194,304 bytes, about 105 for each paragraph,
    // to count as a long one.
    EXPECT_GT(parts.at("word/document.xml").size(), size_t{4} << 20) << "written in pieces";
    EXPECT_EQ(parts.at("word/document.xml"), document_xml(doc));
    EXPECT_NE(parts.at("word/fontTable.xml").find("Fonte Finale"), std::string::npos);
    EXPECT_EQ(parts.at("word/media/image2.jpeg"), doc.images[1].bytes);
}

unsigned mode_of(const fs::path& path) {
    // Zeroed first, so a failed stat gives mode 0, which cannot pass for 0640. The mask drops the
    // file type and keeps the permission bits with setuid, setgid and sticky.
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(DocxPackage, AFileReplacedKeepsItsPermissionsAndAnUnfinishedOneLeavesNothing) {
    test::TempFolder folder("tamsel-package");
    const fs::path target = folder / "rapport.docx";
    test::write_file(target, "before");
    fs::permissions(target, fs::perms(0640));
    {
        // The inner block ends the sink's life before the checks, so they see what its destructor
        // leaves behind.
        FileSink unfinished(target.string());
        unfinished.write("half", 4);
    }  // gone without commit
    EXPECT_EQ(test::read_file(target), "before");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"rapport.docx"});

    write_docx(full_document(), target.string());
    // The signature of a zip's first local file header, showing that the old content was replaced.
    EXPECT_TRUE(test::read_file(target).starts_with("PK\x03\x04"));
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"rapport.docx"});
}

TEST(DocxPackage, WhatCannotBeWrittenGivesAFrenchMessageNamingThePath) {
    test::TempFolder folder("tamsel-package");
    fs::create_directory(folder / "dossier");
    // Two ways to fail: the parent folder does not exist, or the target is itself a folder.
    for (const fs::path& path : {folder / "absent" / "x.docx", folder / "dossier"}) {
        try {
            write_docx(full_document(), path.string());
            // Records the failure without leaving the loop, so the other path is still tried.
            ADD_FAILURE() << path << " written";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Impossible d'écrire le fichier DOCX « " + path.string() + " »");
        }
    }
    // A failed write must leave no temporary file beside the target or inside it, nor create the
    // folder that was absent.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"dossier"});
    EXPECT_TRUE(fs::is_empty(folder / "dossier"));
}

}  // namespace
}  // namespace tamsel::converter
