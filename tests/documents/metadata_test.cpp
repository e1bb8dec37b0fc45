#include "documents/metadata.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <random>
#include <thread>

#include "app/api.h"
#include "app/payload.h"
#include "documents/pdf_shim.h"
#include "documents/xmp.h"
#include "page_render.h"
#include "support/files.h"
#include "support/pdf_fixture.h"

extern char** environ;

namespace tamsel::documents {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const char* const six[] = {"title", "author", "subject", "keywords", "creator", "producer"};
const char* const others[] = {"format", "encryption", "creationDate", "modDate", "pageCount"};

using test::read_file;
using test::write_file;

std::string corpus(const std::string& name) {
    EXPECT_TRUE(fs::exists(fs::path(TAMSEL_CORPUS) / name)) << name;
    return read_file(fs::path(TAMSEL_CORPUS) / name);
}

struct Run {
    int status = -1;
    std::string out, err;
};

// Runs a program with an argument vector (no shell), capturing its outputs.
Run run(const std::vector<std::string>& args) {
    test::TempFolder dir{"tamsel-meta-test"};
    auto out = (dir.path() / "out").string(), err = (dir.path() / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    Run result;
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read_file(out);
        result.err = read_file(err);
    }
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

bool have_qpdf() {
    return fs::exists("/usr/bin/qpdf") || run({"qpdf", "--version"}).status == 0;
}

// qpdf's verdict on a PDF: its exit status (0 when it finds nothing wrong) and report.
Run qpdf_check(const std::string& pdf) {
    test::TempFolder dir{"tamsel-meta-test"};
    write_file(dir.path() / "check.pdf", pdf);
    return run({"qpdf", "--check", (dir.path() / "check.pdf").string()});
}

using test::stream_object;

// A one-page PDF drawn by hand: `catalog` and `trailer` add entries, `extra` adds objects from
// number 5 on.
std::string make_pdf(const std::string& catalog, const std::string& trailer,
                     const std::vector<std::string>& extra = {}) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        stream_object("0 0 1 rg 20 20 100 60 re f"),
    };
    objects.insert(objects.end(), extra.begin(), extra.end());
    return test::pdf_from_objects(objects, trailer, test::binary_pdf_header);
}

// XMP in the terse forms that real files use: properties as attributes, the xap prefix for the
// xmp namespace, dc under another prefix, a title in two languages.
const std::string old_style_xmp = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:xap="http://ns.adobe.com/xap/1.0/" xmlns:pdf="http://ns.adobe.com/pdf/1.3/" pdf:Producer="Old producer" xap:CreatorTool="Old tool" xap:ModifyDate="2001-01-01T00:00:00Z"/>
<rdf:Description rdf:about="" xmlns:d="http://purl.org/dc/elements/1.1/"><d:title><rdf:Alt><rdf:li xml:lang="x-default">Old title</rdf:li><rdf:li xml:lang="fr">Ancien titre</rdf:li></rdf:Alt></d:title><d:format>application/pdf</d:format></rdf:Description>
</rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>)";

std::string xmp_fixture() {
    return make_pdf(
        "/Metadata 5 0 R", "/Info 6 0 R",
        {stream_object(old_style_xmp, "/Type /Metadata /Subtype /XML"),
         "<< /Title (Old title) /Producer (Old producer) /ModDate (D:20240203100000+01'00') >>"});
}

std::string no_info_fixture() {
    return make_pdf("", "");
}

// The catalog's XMP packet, or nothing when the PDF has none.
std::optional<std::string> xmp_of(const std::string& pdf) {
    fz_context* ctx = shim_new_context();
    pdf_document* doc = nullptr;
    std::optional<std::string> packet;
    if (!shim_open_pdf(ctx, reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size(), &doc)) {
        fz_buffer* buffer = nullptr;
        if (!shim_load_xmp(ctx, doc, &buffer) && buffer) {
            const unsigned char* data = nullptr;
            auto size = shim_buffer_data(ctx, buffer, &data);
            packet.emplace(reinterpret_cast<const char*>(data), size);
            shim_drop_buffer(ctx, buffer);
        }
        shim_drop_pdf(ctx, doc);
    }
    shim_drop_context(ctx);
    return packet;
}

// Every value an XMP packet gives a property, as element text or attribute, by local name.
std::vector<std::string> xmp_values(const std::string& packet, const std::string& name) {
    pugi::xml_document document;
    EXPECT_TRUE(document.load_buffer(packet.data(), packet.size())) << packet;
    std::vector<std::string> values;
    auto element = "//*[local-name()='" + name + "']";
    for (auto found : document.select_nodes(element.c_str())) {
        auto items = found.node().select_nodes(".//*[local-name()='li']");
        if (items.empty()) values.push_back(found.node().text().get());
        for (auto item : items) values.push_back(item.node().text().get());
    }
    auto attribute = "//@*[local-name()='" + name + "']";
    for (auto found : document.select_nodes(attribute.c_str()))
        values.push_back(found.attribute().value());
    return values;
}

Json six_values(const std::string& base) {
    Json meta = Json::object();
    for (auto field : six) meta[field] = base + " " + field;
    return meta;
}

// --- Values are stored exactly as sent --------------------------------------------------

struct Files : testing::TestWithParam<const char*> {};

const char* const edit_cases[] = {
    "pypdf-trivial-lo-writer.pdf",  // Info dictionary, no XMP
    "p2d-demo-table.pdf",           // XMP
    "pymupdf-symbol-list.pdf",      // no Info dictionary
    "pdfjs-issue9972-1.pdf",        // encrypted, empty user password
    "signed-attestation.pdf",       // signed: incremental update
};

TEST_P(Files, AllSixFieldsComeBackExactlyAsSent) {
    const std::string pdf = corpus(GetParam());
    const std::vector<std::string> texts = {
        "Relevé de comptes — édition n° 2 : « à vérifier »",
        "東京の会議 / 회의록 / 会议记录",
        "🎉 emoji 👩‍👩‍👧 and 𝄞",
        "  spaces kept around  ",
        "(parentheses) \\backslash\\ ) unbalanced (",
        "Line one\nline two\ttabbed\r",
        "’typographic’ œuvre “quotes” € … ‰ ™ ﬁ",
        "þÿ starts like a byte order mark",
        "ï»¿ starts like a UTF-8 mark",
        std::string(100000, 'x') + "é",
    };
    for (const auto& text : texts) {
        Json input;
        for (auto field : six) input[field] = text + field;
        Json metadata = get_metadata(set_metadata(pdf, input));
        for (auto field : six) EXPECT_EQ(metadata[field], text + field) << field;
    }
}

TEST_P(Files, EmptyInputEmptiesTheSixAndKeepsEveryOtherField) {
    const std::string pdf = corpus(GetParam());
    Json before = get_metadata(pdf);
    for (Json input : {Json::object(), Json{{"title", ""}, {"pages", "ignored"}}}) {
        Json after = get_metadata(set_metadata(pdf, input));
        for (auto field : six) EXPECT_EQ(after[field], "") << field;
        for (auto field : others) EXPECT_EQ(after[field], before[field]) << field;
    }
}

TEST_P(Files, ResultIsValidForQpdfAndRendersLikeTheOriginal) {
    const std::string pdf = corpus(GetParam());
    const std::string result = set_metadata(pdf, six_values("Vérifié"));
    if (have_qpdf()) {
        auto check = qpdf_check(result);
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }
    int pages = render_page_count(pdf.data(), pdf.size());
    ASSERT_GT(pages, 0);
    ASSERT_EQ(render_page_count(result.data(), result.size()), pages);
    for (int page : {0, pages - 1}) {
        unsigned char *a = nullptr, *b = nullptr;
        int wa = 0, ha = 0, wb = 0, hb = 0;
        ASSERT_EQ(render_page(pdf.data(), pdf.size(), page, 0.5f, &a, &wa, &ha), 0);
        ASSERT_EQ(render_page(result.data(), result.size(), page, 0.5f, &b, &wb, &hb), 0);
        EXPECT_EQ(wa, wb);
        EXPECT_EQ(ha, hb);
        bool same = wa == wb && ha == hb && std::equal(a, a + size_t(wa) * ha * 3, b);
        EXPECT_TRUE(same) << "page " << page;
        free(a);
        free(b);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, Files, testing::ValuesIn(edit_cases));

// Every readable file of the corpus, with its own history of producers.
TEST(SetMetadata, EveryReadableCorpusFileRewritesToAValidPdf) {
    if (!have_qpdf()) GTEST_SKIP() << "qpdf missing";
    for (const auto& entry : fs::directory_iterator(TAMSEL_CORPUS)) {
        if (entry.path().extension() != ".pdf") continue;
        const std::string pdf = read_file(entry.path());
        std::string result;
        try {
            result = set_metadata(pdf, six_values("Corpus"));
        } catch (const std::exception& error) {
            EXPECT_EQ(entry.path().filename(), "pypdf-lo-writer-password.pdf") << error.what();
            continue;
        }
        auto check = qpdf_check(result);
        EXPECT_EQ(check.status, 0) << entry.path().filename() << "\n" << check.out << check.err;
        EXPECT_EQ(get_metadata(result)["title"], "Corpus title") << entry.path().filename();
    }
}

TEST(SetMetadata, FullRewriteLeavesNoTraceOfTheOldValues) {
    const std::string pdf = xmp_fixture();
    ASSERT_NE(pdf.find("Old title"), std::string::npos);
    const std::string result = set_metadata(pdf, six_values("New"));
    for (auto old : {"Old title", "Ancien titre", "Old producer", "Old tool"})
        EXPECT_EQ(result.find(old), std::string::npos) << old;
}

TEST(SetMetadata, StoresAsciiAndLatinTextInPdfDocEncodingElseUtf16) {
    const std::string pdf = no_info_fixture();
    // Uncompressed objects: the Info dictionary can be read straight from the bytes.
    auto result = set_metadata(pdf, {{"title", "Café’"}, {"author", "日本"}});
    EXPECT_NE(result.find("/Title<436166E990>"), std::string::npos) << result;
    EXPECT_NE(result.find("/Author<FEFF65E5672C>"), std::string::npos) << result;
}

TEST(SetMetadata, RejectsValuesThatAreNotText) {
    const std::string pdf = no_info_fixture();
    for (Json input : {Json{{"title", 5}}, Json{{"author", Json::array()}},
                       Json{{"subject", "\xC3"}}, Json::array({"title"})}) {
        try {
            set_metadata(pdf, input);
            ADD_FAILURE() << input.dump(-1, ' ', false, Json::error_handler_t::replace);
        } catch (const std::exception& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with("L")) << error.what();
        }
    }
}

// --- Files the library alone gets wrong -------------------------------------------------

TEST(SetMetadata, PdfWithoutInfoGainsOne) {
    const std::string pdf = no_info_fixture();
    ASSERT_EQ(pdf.find("/Info"), std::string::npos);
    Json metadata = get_metadata(set_metadata(pdf, six_values("Neuf")));
    for (auto field : six) EXPECT_EQ(metadata[field], std::string("Neuf ") + field);
    EXPECT_FALSE(xmp_of(set_metadata(pdf, six_values("Neuf"))));  // and no XMP appears
}

TEST(SetMetadata, XmpAgreesWithTheInfoDictionaryAfterAnEdit) {
    const std::string values[] = {"Titre « neuf » & <balises>",
                                  "Zoé Ünal",
                                  "Sujet 日本",
                                  "mots, clés",
                                  "Outil 🎉",
                                  "Producteur’"};
    Json input;
    for (size_t i = 0; i < 6; ++i) input[six[i]] = values[i];
    const std::pair<const char*, int> xmp_names[] = {{"title", 0},       {"creator", 1},
                                                     {"description", 2}, {"Keywords", 3},
                                                     {"CreatorTool", 4}, {"Producer", 5}};
    std::vector<std::pair<std::string, std::string>> files = {
        {"fixture", xmp_fixture()},
        {"p2d-demo-table.pdf", corpus("p2d-demo-table.pdf")},
        {"pdfminer-f1040nr.pdf", corpus("pdfminer-f1040nr.pdf")},
        {"plumber-la-precinct-bulletin.pdf", corpus("plumber-la-precinct-bulletin.pdf")},
        {"pdfjs-issue9972-1.pdf", corpus("pdfjs-issue9972-1.pdf")},
    };
    for (const auto& [name, pdf] : files) {
        SCOPED_TRACE(name);
        const std::string result = set_metadata(pdf, input);
        auto packet = xmp_of(result);
        ASSERT_TRUE(packet);
        for (auto [xmp_name, index] : xmp_names)
            EXPECT_EQ(xmp_values(*packet, xmp_name), std::vector<std::string>{values[index]})
                << xmp_name;
        auto mod_date = xmp_date(get_metadata(result)["modDate"].get<std::string>());
        ASSERT_FALSE(mod_date.empty());
        EXPECT_EQ(xmp_values(*packet, "ModifyDate"), std::vector<std::string>{mod_date});
        EXPECT_EQ(xmp_values(*packet, "MetadataDate"), std::vector<std::string>{mod_date});

        // Emptied fields leave the XMP too; its other properties stay.
        auto emptied = xmp_of(set_metadata(pdf, Json::object()));
        ASSERT_TRUE(emptied);
        for (auto [xmp_name, index] : xmp_names)
            EXPECT_TRUE(xmp_values(*emptied, xmp_name).empty());
        for (auto kept : {"format", "CreateDate", "DocumentID"})
            EXPECT_EQ(xmp_values(*emptied, kept), xmp_values(*xmp_of(pdf), kept)) << kept;
    }
}

TEST(SetMetadata, PdfWithoutXmpStaysWithout) {
    const std::string pdf = corpus("pypdf-trivial-lo-writer.pdf");
    ASSERT_FALSE(xmp_of(pdf));
    EXPECT_FALSE(xmp_of(set_metadata(pdf, six_values("x"))));
}

TEST(XmpDate, TurnsPdfDatesIntoXmpDates) {
    const std::pair<const char*, const char*> cases[] = {
        {"D:20240203100000+01'00'", "2024-02-03T10:00:00+01:00"},
        {"D:20240203100000+01'00", "2024-02-03T10:00:00+01:00"},
        {"D:20091207215100Z", "2009-12-07T21:51:00Z"},
        {"D:20180810042542-05'30'", "2018-08-10T04:25:42-05:30"},
        {"D:202402031000", "2024-02-03T10:00"},
        {"D:20240203", "2024-02-03"},
        {"D:2024", "2024"},
        {"20240203100000Z", "2024-02-03T10:00:00Z"},
        {"", ""},
        {"D:", ""},
        {"D:20241303", ""},
        {"D:2024020310000", ""},
        {"D:20240203100000+01'00'junk", ""},
        {"yesterday", ""},
    };
    for (auto [pdf_date, expected] : cases) EXPECT_EQ(xmp_date(pdf_date), expected) << pdf_date;
}

TEST(Metadata, UserPasswordGivesTheFrenchFailureNotGarbage) {
    const std::string pdf = corpus("pypdf-lo-writer-password.pdf");
    for (auto operation : {+[](const std::string& p) { get_metadata(p); },
                           +[](const std::string& p) { set_metadata(p, Json::object()); }}) {
        try {
            operation(pdf);
            ADD_FAILURE() << "a locked PDF was read";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find("mot de passe"), std::string::npos)
                << error.what();
        }
    }
}

TEST(Metadata, EmptyUserPasswordOpensAsUsual) {
    Json metadata = get_metadata(corpus("pdfjs-issue9972-1.pdf"));
    EXPECT_EQ(metadata["title"], "IBM-PDFs.graffle");
    EXPECT_NE(metadata["encryption"].get<std::string>().find("AES"), std::string::npos);
}

TEST(SetMetadata, SignedPdfKeepsItsBytesAsAPrefixAndNoTemporaryFile) {
    const std::string pdf = corpus("signed-attestation.pdf");
    test::TempFolder temp{"tamsel-meta-test"};
    std::string saved = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    setenv("TMPDIR", temp.path().c_str(), 1);
    const std::string result = set_metadata(pdf, six_values("Signé"));
    if (saved.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", saved.c_str(), 1);

    EXPECT_TRUE(fs::is_empty(temp.path()));
    ASSERT_GT(result.size(), pdf.size());
    EXPECT_EQ(result.compare(0, pdf.size(), pdf), 0);
    Json metadata = get_metadata(result);
    for (auto field : six) EXPECT_EQ(metadata[field], std::string("Signé ") + field);
    if (have_qpdf()) {
        EXPECT_EQ(qpdf_check(result).status, 0);
    }
}

TEST(SetMetadata, UnsignedPdfIsRewrittenNotAppended) {
    const std::string pdf = corpus("pypdf-trivial-lo-writer.pdf");
    const std::string result = set_metadata(pdf, six_values("x"));
    EXPECT_NE(result.compare(0, pdf.size(), pdf), 0);
}

TEST(Metadata, BytesThatAreNotAReadablePdfFail) {
    const std::string real = corpus("deb-R-intro.pdf");
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (auto& byte : noise) byte = static_cast<char>(random());
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"text", "Bonjour, ceci n'est pas un PDF"},
        {"header only", "%PDF-1.4\n%%EOF\n"},
        {"noise", noise},
        {"first bytes of a PDF", real.substr(0, 300)},
        {"PDF header then noise", "%PDF-1.7\n" + noise},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_ANY_THROW(get_metadata(bytes)) << name;
        EXPECT_ANY_THROW(set_metadata(bytes, six_values("x"))) << name;
    }
}

TEST(Metadata, CallsOnSeveralThreadsAtOnceGiveTheirOwnResults) {
    const std::vector<std::string> pdfs = {corpus("signed-attestation.pdf"),
                                           corpus("p2d-demo-table.pdf"), no_info_fixture(),
                                           corpus("pdfjs-issue9972-1.pdf")};
    std::vector<std::string> titles(16);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < titles.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round)
                titles[i] = get_metadata(set_metadata(
                    pdfs[i % pdfs.size()], {{"title", "thread " + std::to_string(i)}}))["title"];
        });
    for (auto& thread : threads) thread.join();
    for (size_t i = 0; i < titles.size(); ++i) EXPECT_EQ(titles[i], "thread " + std::to_string(i));
}

// --- Through the bridge -------------------------------------------------------------------

TEST(ApiMetadata, HeaderAndBarePayloadsGiveTheSameResult) {
    Api api;
    const std::string bare = encode_base64(corpus("p2d-demo-table.pdf"));
    const std::string header = "data:application/pdf;base64," + bare;
    EXPECT_EQ(api.get_metadata(header), api.get_metadata(bare));
    Json meta = six_values("Entête");
    Json with_header = api.set_metadata(header, "a.pdf", meta);
    Json without = api.set_metadata(bare, "a.pdf", meta);
    ASSERT_TRUE(with_header["success"].get<bool>()) << with_header.dump();
    ASSERT_TRUE(without["success"].get<bool>());
    // The rewrite stamps a fresh file identifier, so the files are compared by what they hold.
    EXPECT_EQ(api.get_metadata(with_header["file"]), api.get_metadata(without["file"]));
    EXPECT_EQ(decode_base64(with_header["file"].get<std::string>()).size(),
              decode_base64(without["file"].get<std::string>()).size());
}

TEST(ApiMetadata, FilenameComesBackUnchanged) {
    Api api;
    const std::string payload = encode_base64(no_info_fixture());
    for (std::string name : {"rapport.pdf", "Rapport Final.PDF", "notes.txt", "", "été 日本 🎉.pdf",
                             "../not/a/path.pdf", "sans extension"}) {
        Json record = api.set_metadata(payload, name, Json::object());
        ASSERT_TRUE(record["success"].get<bool>()) << record.dump();
        EXPECT_EQ(record["filename"], name);
        EXPECT_EQ(std::vector<std::string>({record.begin().key(), std::next(record.begin()).key()}),
                  (std::vector<std::string>{"success", "file"}));
    }
}

TEST(ApiMetadata, FailuresBecomeRecordsWithTheirText) {
    Api api;
    Json locked = api.get_metadata(encode_base64(corpus("pypdf-lo-writer-password.pdf")));
    EXPECT_FALSE(locked["success"].get<bool>());
    EXPECT_NE(locked["error"].get<std::string>().find("mot de passe"), std::string::npos);
    Json corrupt = api.set_metadata(encode_base64("pas un PDF"), "a.pdf", Json::object());
    EXPECT_FALSE(corrupt["success"].get<bool>());
    EXPECT_NE(corrupt["error"].get<std::string>().find("PDF"), std::string::npos);
    Json metadata = api.get_metadata(encode_base64(corpus("deb-R-intro.pdf")));
    ASSERT_TRUE(metadata["success"].get<bool>());
    EXPECT_EQ(metadata["metadata"]["pageCount"], "113");
}

// --- tamsel-meta ----------------------------------------------------------------------------

TEST(MetaTool, PrintsTheMetadataSetAsJson) {
    auto printed = run({TAMSEL_META_TOOL, std::string(TAMSEL_CORPUS) + "/signed-attestation.pdf"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(Json::parse(printed.out), get_metadata(corpus("signed-attestation.pdf")));
}

TEST(MetaTool, ChangesOnlyTheFieldsGiven) {
    test::TempFolder dir{"tamsel-meta-test"};
    auto out = (dir.path() / "out.pdf").string();
    const std::string input = std::string(TAMSEL_CORPUS) + "/signed-attestation.pdf";
    Json before = get_metadata(corpus("signed-attestation.pdf"));
    auto edited = run({TAMSEL_META_TOOL, input, "--title", "Titre 日本", "--author=", "-o", out});
    ASSERT_EQ(edited.status, 0) << edited.err;
    Json after = get_metadata(read_file(out));
    EXPECT_EQ(after["title"], "Titre 日本");
    EXPECT_EQ(after["author"], "");
    for (auto field : {"subject", "keywords", "creator", "producer", "creationDate", "modDate"})
        EXPECT_EQ(after[field], before[field]) << field;
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.path()), {}),
              std::vector<fs::path>{out});  // no temporary left beside it
}

TEST(MetaTool, FailsClearlyOnWhatItCannotRead) {
    test::TempFolder dir{"tamsel-meta-test"};
    write_file(dir.path() / "faux.pdf", "pas un PDF");
    const std::vector<std::vector<std::string>> cases = {
        {TAMSEL_META_TOOL, (dir.path() / "absent.pdf").string()},
        {TAMSEL_META_TOOL, (dir.path() / "faux.pdf").string()},
        {TAMSEL_META_TOOL, (dir.path() / "faux.pdf").string(), "--title", "x", "-o",
         (dir.path() / "out.pdf").string()},
        {TAMSEL_META_TOOL, std::string(TAMSEL_CORPUS) + "/pypdf-lo-writer-password.pdf"},
        {TAMSEL_META_TOOL, std::string(TAMSEL_CORPUS) + "/signed-attestation.pdf", "--title", "x"},
        {TAMSEL_META_TOOL, std::string(TAMSEL_CORPUS) + "/signed-attestation.pdf", "--titre", "x"},
    };
    for (const auto& args : cases) {
        auto result = run(args);
        EXPECT_NE(result.status, 0) << args[1];
        EXPECT_TRUE(result.err.starts_with("tamsel-meta : ")) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
    EXPECT_FALSE(fs::exists(dir.path() / "out.pdf"));
}

}  // namespace
}  // namespace tamsel::documents
