// Edits that go out as an incremental update: signed PDFs (a signature field, usage rights),
// PDFs whose whole rewrite fails, encrypted ones; classic and stream cross-references. Each is
// edited twice, and after each edit every reader must still agree with the original.

#include <gtest/gtest.h>

#include "documents/metadata.h"
#include "documents/xmp.h"
#include "page_render.h"
#include "pdf_shapes.h"

namespace tamsel::documents {
namespace {

using namespace test;
using Json = nlohmann::ordered_json;

const char* const six[] = {"title", "author", "subject", "keywords", "creator", "producer"};
const char* const info_keys[] = {"Title", "Author", "Subject", "Keywords", "Creator", "Producer"};

const std::string form_xmp = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:pdf="http://ns.adobe.com/pdf/1.3/">
<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Déclaration</rdf:li><rdf:li xml:lang="de-DE">Erklärung</rdf:li></rdf:Alt></dc:title>
<pdf:Producer>Formulaire 2.1</pdf:Producer></rdf:Description>
</rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>)";

enum class Signature { field, usage_rights, flags_only, none };

// A one-page form with XMP and an Info dictionary; signed as `signature` says.
PdfShape form(Signature signature, bool xref_stream) {
    std::string catalog = "/Type /Catalog /Pages 2 0 R /Metadata 5 0 R /AcroForm 7 0 R";
    std::string fields = "[8 0 R]", flags = "3";
    if (signature == Signature::usage_rights) {
        catalog += " /Perms << /UR3 9 0 R >>";
        fields = "[]";
        flags = "2";
    }
    if (signature == Signature::none) {
        fields = "[]";
        flags = "0";
    }
    std::string field =
        "<< /FT /Sig /T (Signature1) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] "
        "/P 3 0 R /F 132" +
        std::string(signature == Signature::field ? " /V 9 0 R" : "") + " >>";
    std::string reference =
        signature == Signature::usage_rights
            ? " /Reference [<< /Type /SigRef /TransformMethod /UR3 /TransformParams << /Type "
              "/TransformParams /V /2.2 /Form [/FillIn] /Annots [/Create] >> >>]"
            : "";
    PdfShape shape;
    shape.objects = {
        "<< " + catalog + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [8 0 R] >>",
        stream_object("", "0.2 0.5 0.8 rg 20 20 120 80 re f 1 0 0 RG 4 w 30 150 m 170 150 l S"),
        stream_object("/Type /Metadata /Subtype /XML", form_xmp),
        "<< /Title (D\xE9"
        "claration) /Author (Service des imp\xF4ts) /Producer (Formulaire 2.1) "
        "/CreationDate (D:20240203100000+01'00') /ModDate (D:20240203100000+01'00') >>",
        "<< /Fields " + fields + " /SigFlags " + flags + " >>",
        field,
        "<< /Type /Sig " + signature_entries() + reference + " >>",
    };
    shape.xref_stream = xref_stream;
    if (xref_stream) shape.packed = {2, 3, 6, 7, 8};
    shape.trailer =
        "/Info 6 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> "
        "<0123456789ABCDEF0123456789ABCDEF>]";
    return shape;
}

// The PDF of `shape`, signed when it carries a signature to make.
std::string made(const PdfShape& shape, bool signed_for_real) {
    auto pdf = build_pdf(shape);
    return signed_for_real ? sign(pdf) : pdf;
}

// `pdf` encrypted by qpdf with an empty user password, with `options` for the cipher.
std::string encrypted(const std::string& pdf, std::vector<std::string> options) {
    ScratchDir dir;
    write_file(dir.path / "plain.pdf", pdf);
    std::vector<std::string> args = {"qpdf", "--allow-weak-crypto"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(),
                {(dir.path / "plain.pdf").string(), (dir.path / "encrypted.pdf").string()});
    if (run(args).status != 0) return {};
    return read_file(dir.path / "encrypted.pdf");
}

struct Shape {
    std::string name;
    std::string pdf;
    bool table;            // the file's last cross-reference section is a table
    bool signed_for_real;  // pdfsig has a verdict to keep
};

std::vector<Shape> shapes() {
    std::vector<Shape> list = {
        {"signed field, table", made(form(Signature::field, false), true), true, true},
        {"signed field, stream", made(form(Signature::field, true), true), false, true},
    };
    list.push_back(
        {"usage rights, table", made(form(Signature::usage_rights, false), true), true, false});
    auto lacking = form(Signature::none, true);
    lacking.stream_lacks_an_object = true;  // the whole rewrite fails on it
    list.push_back({"object stream lacking an object", made(lacking, false), false, false});

    const auto flagged = made(form(Signature::flags_only, false), false);
    const std::vector<std::pair<std::string, std::vector<std::string>>> ciphers = {
        {"RC4 40", {"--encrypt", "", "owner", "40", "--"}},
        {"RC4 128", {"--encrypt", "", "owner", "128", "--use-aes=n", "--"}},
        {"AES 128", {"--encrypt", "", "owner", "128", "--use-aes=y", "--"}},
        {"AES 128, XMP in clear",
         {"--encrypt", "", "owner", "128", "--use-aes=y", "--cleartext-metadata", "--"}},
        {"AES 256", {"--encrypt", "", "owner", "256", "--"}},
        {"AES 256, stream", {"--object-streams=generate", "--encrypt", "", "owner", "256", "--"}},
    };
    for (const auto& [name, options] : ciphers)
        list.push_back({"signature flags, " + name, encrypted(flagged, options),
                        name.find("stream") == std::string::npos, false});
    // MuPDF enciphers the XMP of its whole rewrite though the file says it is in the clear: the
    // reading back sees it, and the edit goes out as an update.
    list.push_back({"unsigned, AES 128, XMP in clear",
                    encrypted(made(form(Signature::none, false), false), ciphers[3].second), true,
                    false});
    return list;
}

// Every page of `a` and `b` rendered alike.
void expect_same_pages(const std::string& a, const std::string& b) {
    int pages = render_page_count(a.data(), a.size());
    ASSERT_GT(pages, 0);
    ASSERT_EQ(render_page_count(b.data(), b.size()), pages);
    for (int page = 0; page < pages; ++page) {
        unsigned char *pa = nullptr, *pb = nullptr;
        int wa = 0, ha = 0, wb = 0, hb = 0;
        ASSERT_EQ(render_page(a.data(), a.size(), page, 0.5f, &pa, &wa, &ha), 0);
        ASSERT_EQ(render_page(b.data(), b.size(), page, 0.5f, &pb, &wb, &hb), 0);
        EXPECT_TRUE(wa == wb && ha == hb && std::equal(pa, pa + size_t(wa) * ha * 3, pb))
            << "page " << page;
        free(pa);
        free(pb);
    }
}

// What must hold of `result`, the edit with `values` of `before`, itself an edit of `shape`.
void expect_sound_update(const Shape& shape, const std::string& before, const std::string& result,
                         const Json& values) {
    ASSERT_GT(result.size(), before.size());
    EXPECT_EQ(result.compare(0, before.size(), before), 0) << "the bytes before are kept";
    const auto appended = result.substr(before.size());
    EXPECT_EQ(appended.find("\nxref\n") != std::string::npos, shape.table) << appended;
    EXPECT_EQ(appended.find("/Type /XRef") != std::string::npos, !shape.table) << appended;

    auto metadata = get_metadata(result);
    for (auto field : six) EXPECT_EQ(metadata[field], values[field]) << "MuPDF: " << field;
    auto packet = xmp_of(result);
    ASSERT_TRUE(packet);
    EXPECT_TRUE(is_well_formed_xml(*packet)) << *packet;
    EXPECT_EQ(xmp_values(*packet, "title").front(), values["title"]);
    expect_same_pages(shape.pdf, result);

    if (have_qpdf()) {
        auto check = qpdf_check(result);
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        auto view = qpdf_view(result);
        ASSERT_TRUE(view.read);
        for (size_t i = 0; i < 6; ++i) {
            auto expected = values[six[i]].get<std::string>();
            EXPECT_EQ(view.info.count(info_keys[i]) ? view.info[info_keys[i]] : "", expected)
                << "qpdf: " << info_keys[i];
        }
        EXPECT_EQ(view.xmp, packet) << "qpdf reads the XMP that MuPDF reads";
    }
    if (shape.signed_for_real && have_program("pdfsig")) {
        auto verdicts = signature_verdicts(shape.pdf);
        ASSERT_FALSE(verdicts.empty());
        EXPECT_EQ(verdicts.front(), "Signature Validation: Signature is Valid.");
        EXPECT_EQ(signature_verdicts(result), verdicts);
    }
}

TEST(MetadataUpdate, EveryShapeEditedTwiceStaysSoundForEveryReader) {
    if (!test_signer().ok) GTEST_SKIP() << "openssl cannot make a test key";
    const Json first = {{"title", "Déclaration 2024 — « révisée »"},
                        {"author", "Zoé Ünal"},
                        {"subject", "Impôt 日本"},
                        {"keywords", "impôt, formulaire"},
                        {"creator", "PDF Tamsel"},
                        {"producer", "Formulaire 2.2 🎉"}};
    Json second = first;
    second["title"] = "Seconde édition";
    second["author"] = "";
    for (const auto& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        ASSERT_FALSE(shape.pdf.empty()) << "the fixture could not be made";
        if (have_qpdf()) {
            auto check = qpdf_check(shape.pdf);
            ASSERT_EQ(check.status, 0) << "the fixture itself: " << check.out << check.err;
        }
        const auto once = set_metadata(shape.pdf, first);
        expect_sound_update(shape, shape.pdf, once, first);
        const auto twice = set_metadata(once, second);
        expect_sound_update(shape, once, twice, second);
        // The edit changed only the x-default title of the XMP: the German one stays.
        auto titles = xmp_values(*xmp_of(twice), "title");
        EXPECT_EQ(titles, (std::vector<std::string>{"Seconde édition", "Erklärung"}));
    }
}

// A signed PDF whose cross-references MuPDF had to rebuild has no section an update could
// follow: rewriting it would break its signature, so the edit is refused, saying why.
TEST(MetadataUpdate, SignedPdfWithoutReadableCrossReferencesIsRefusedSayingWhy) {
    if (!test_signer().ok) GTEST_SKIP() << "openssl cannot make a test key";
    auto pdf = made(form(Signature::field, false), true);
    auto at = pdf.rfind("startxref\n") + 10;
    pdf[at] = pdf[at] == '1' ? '2' : '1';  // points into the middle of an object
    ASSERT_EQ(get_metadata(pdf)["title"], "Déclaration");
    try {
        set_metadata(pdf, {{"title", "Nouveau"}});
        ADD_FAILURE() << "the edit went through";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Ce PDF signé est endommagé : sa table des objets est illisible, et le "
                  "réécrire en entier rendrait ses signatures invalides");
    }
}

}  // namespace
}  // namespace tamsel::documents
