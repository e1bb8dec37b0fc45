/*
 * Tests reading and writing the descriptive fields of PDFs at three levels: the library calls
 * get_metadata and set_metadata with their XMP helpers, the Api class that takes and returns
 * Base64, and the command-line tool. Most tests send a PDF through set_metadata and read the
 * result back with get_metadata; raw bytes, the XMP packet, qpdf or rendered pages serve as a
 * second witness where the two calls could agree on a wrong result. Inputs are small PDFs built by
 * make_pdf or files of the corpus picked for one trait. Tests share only constants, but two of
 * them change process-wide settings, TMPDIR and the umask, and put them back.
 */
#include "documents/metadata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <random>
#include <thread>

#include "app/api.h"
#include "app/payload.h"
#include "documents/conversion.h"
#include "documents/error_texts.h"
#include "documents/pdf_shim.h"
#include "documents/xmp.h"
#include "metadata_support.h"
#include "page_render.h"

namespace tamsel::documents {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace test;

// The order matters: the XMP agreement test pairs values[i] with six[i] and refers to the fields
// by index, 0 for title up to 5 for producer.
const char* const six[] = {"title", "author", "subject", "keywords", "creator", "producer"};
// Fields that an edit must leave alone. modDate is among them, so set_metadata may not stamp the
// current time.
const char* const others[] = {"format", "encryption", "creationDate", "modDate", "pageCount"};

// XMP in the terse forms that real files use: properties as attributes, the xap prefix for the
// xmp namespace, dc under another prefix, a title in two languages.
const std::string old_style_xmp = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:xap="http://ns.adobe.com/xap/1.0/" xmlns:pdf="http://ns.adobe.com/pdf/1.3/" pdf:Producer="Old producer" xap:CreatorTool="Old tool" xap:ModifyDate="2001-01-01T00:00:00Z"/>
<rdf:Description rdf:about="" xmlns:d="http://purl.org/dc/elements/1.1/"><d:title><rdf:Alt><rdf:li xml:lang="x-default">Old title</rdf:li><rdf:li xml:lang="fr">Ancien titre</rdf:li></rdf:Alt></d:title><d:format>application/pdf</d:format></rdf:Description>
</rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>)";

// The listed objects get the numbers 5 and 6, so their order must match the two references. Info
// and the packet agree on title and producer, but differ on purpose elsewhere: the tool is named
// only in the packet, and the packet's date of 2001 contradicts ModDate of 2024, which shows which
// side wins after an edit.
std::string xmp_fixture() {
    return make_pdf(
        "/Metadata 5 0 R", "/Info 6 0 R",
        {stream_object("/Type /Metadata /Subtype /XML", old_style_xmp),
         "<< /Title (Old title) /Producer (Old producer) /ModDate (D:20240203100000+01'00') >>"});
}

// Has neither an Info dictionary nor an XMP packet. Also serves as the plain, quick input where
// the content of the PDF does not matter.
std::string no_info_fixture() {
    return make_pdf("", "");
}

// Gives each field its own text, "New" becoming "New title", "New author" and so on, so that two
// fields written to each other's place are noticed.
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
    // Each text aims at one way to lose characters: accents that fit a one-byte encoding, scripts
    // and surrogate pairs that do not, the escapes and brackets of PDF strings, a carriage return
    // that an unescaped PDF string would turn into a line feed, and real text that looks like an
    // encoding mark. "þÿ" is the bytes FE FF in one-byte form, so stored that way it would be read
    // back as UTF-16.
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
        // A full round trip for each text: the edit always starts from the original bytes, not
        // from the previous result.
        Json metadata = get_metadata(set_metadata(pdf, input));
        for (auto field : six) EXPECT_EQ(metadata[field], text + field) << field;
    }
}

TEST_P(Files, EmptyInputEmptiesTheSixAndKeepsEveryOtherField) {
    const std::string pdf = corpus(GetParam());
    Json before = get_metadata(pdf);
    // A missing field means an empty one, not "leave as is": the second input names only title,
    // yet the other five must be emptied too. A caller who wants to change one field therefore has
    // to send all six. The unknown key is ignored without an error.
    for (Json input : {Json::object(), Json{{"title", ""}, {"pages", "ignored"}}}) {
        Json after = get_metadata(set_metadata(pdf, input));
        for (auto field : six) EXPECT_EQ(after[field], "") << field;
        for (auto field : others) EXPECT_EQ(after[field], before[field]) << field;
    }
}

TEST_P(Files, ResultIsValidForQpdfAndRendersLikeTheOriginal) {
    const std::string pdf = corpus(GetParam());
    const std::string result = set_metadata(pdf, six_values("Vérifié"));
    // Only this check depends on qpdf; the comparison of the pages runs without it.
    if (have_qpdf()) {
        auto check = qpdf_check(result);
        EXPECT_EQ(check.status, 0) << check.out << check.err;
    }
    int pages = render_page_count(pdf.data(), pdf.size());
    // Stops here on an unreadable file, since the loop below would otherwise ask for page -1.
    ASSERT_GT(pages, 0);
    ASSERT_EQ(render_page_count(result.data(), result.size()), pages);
    // First and last page; a file of one page is simply compared twice.
    for (int page : {0, pages - 1}) {
        unsigned char *a = nullptr, *b = nullptr;
        int wa = 0, ha = 0, wb = 0, hb = 0;
        ASSERT_EQ(render_page(pdf.data(), pdf.size(), page, 0.5f, &a, &wa, &ha), 0);
        ASSERT_EQ(render_page(result.data(), result.size(), page, 0.5f, &b, &wb, &hb), 0);
        EXPECT_EQ(wa, wb);
        EXPECT_EQ(ha, hb);
        // The sizes are compared first because std::equal reads as many bytes from b as a holds:
        // with a smaller b it would run past its end. The pixels are three bytes each, and the
        // cast keeps the product from being computed in int.
        bool same = wa == wb && ha == hb && std::equal(a, a + size_t(wa) * ha * 3, b);
        EXPECT_TRUE(same) << "page " << page;
        // render_page hands over buffers that the caller frees. The checks on the pictures are
        // EXPECT and not ASSERT, so a difference does not return before this point.
        free(a);
        free(b);
    }
}

// Runs each TEST_P above once per entry of edit_cases, so a file added there goes through all
// three.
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
            // The file that needs a password is the one allowed failure: an exception from any
            // other file makes this comparison of names fail and shows the reason.
            EXPECT_EQ(entry.path().filename(), "pypdf-lo-writer-password.pdf") << error.what();
            continue;
        }
        auto check = qpdf_check(result);
        EXPECT_EQ(check.status, 0) << entry.path().filename() << "\n" << check.out << check.err;
        // A valid file is not enough: the edit could have been lost while the structure stayed
        // sound.
        EXPECT_EQ(get_metadata(result)["title"], "Corpus title") << entry.path().filename();
    }
}

TEST(SetMetadata, FullRewriteLeavesNoTraceOfTheOldValues) {
    const std::string pdf = xmp_fixture();
    // Makes sure that the search works on this fixture. If the old title could not be found in the
    // plain bytes beforehand, its absence afterwards would prove nothing.
    ASSERT_NE(pdf.find("Old title"), std::string::npos);
    const std::string result = set_metadata(pdf, six_values("New"));
    // The French title is the document's own, not a value of Info: it stays.
    for (auto old : {"Old title", "Old producer", "Old tool"})
        EXPECT_EQ(result.find(old), std::string::npos) << old;
}

TEST(SetMetadata, StoresAsciiAndLatinTextInPdfDocEncodingElseUtf16) {
    const std::string pdf = no_info_fixture();
    // Uncompressed objects: the Info dictionary can be read straight from the bytes.
    auto result = set_metadata(pdf, {{"title", "Café’"}, {"author", "日本"}});
    // One byte per character, in hexadecimal: 43 61 66 for "Caf", E9 for "é" and 90 for the curly
    // apostrophe, whose place in PDFDocEncoding differs from Latin-1 and Windows-1252.
    EXPECT_NE(result.find("/Title<436166E990>"), std::string::npos) << result;
    // No one-byte form exists for these characters, hence the mark FEFF followed by the UTF-16
    // units 65E5 and 672C.
    EXPECT_NE(result.find("/Author<FEFF65E5672C>"), std::string::npos) << result;
}

TEST(SetMetadata, RejectsValuesThatAreNotText) {
    const std::string pdf = no_info_fixture();
    // Wrong in four ways: a number, an array, a UTF-8 lead byte with nothing after it, and an
    // input that is not an object at all.
    for (Json input : {Json{{"title", 5}}, Json{{"author", Json::array()}},
                       Json{{"subject", "\xC3"}}, Json::array({"title"})}) {
        try {
            set_metadata(pdf, input);
            // The replace handler is needed: a strict dump would itself throw on the invalid UTF-8
            // of the third case, and the catch below would take that for the expected refusal.
            ADD_FAILURE() << input.dump(-1, ' ', false, Json::error_handler_t::replace);
        } catch (const std::exception& error) {
            // The French messages begin with "Le" or "La", whereas an exception of the JSON
            // library begins with "[json.exception", so one that slips through unworded fails
            // here.
            EXPECT_TRUE(std::string(error.what()).starts_with("L")) << error.what();
        }
    }
}

// What a PDF cannot keep, or what is no text, is refused with a message that names the field.
TEST(SetMetadata, RefusesWhatAPdfCannotKeepNamingTheField) {
    const std::string pdf = no_info_fixture();
    // The first text needs its explicit length of 12 bytes (5 + 1 + 6, "è" taking two), since a
    // plain literal would end at the null. ED A0 80 and ED BF BF are the first and last
    // surrogates, U+D800 and U+DFFF, written as if they were ordinary characters; they get a
    // message of their own, distinct from that for broken UTF-8 such as a lone C3.
    const std::pair<Json, std::string> cases[] = {
        {{{"title", std::string("avant\0après", 12)}},
         "Le champ « Titre » contient un caractère nul (U+0000), qu'un PDF ne peut pas garder "
         "dans ses métadonnées"},
        {{{"keywords", "a\xED\xA0\x80z"}},
         "Le champ « Mots-clés » contient un demi-caractère UTF-16 isolé (U+D800) : ce n'est pas "
         "un texte valide"},
        {{{"creator", "\xED\xBF\xBF"}},
         "Le champ « Créateur » contient un demi-caractère UTF-16 isolé (U+DFFF) : ce n'est pas "
         "un texte valide"},
        {{{"subject", "\xC3"}}, "La valeur du champ « Sujet » n'est pas un texte UTF-8 valide"},
        {{{"author", 5}}, "La valeur du champ « Auteur » doit être un texte"},
    };
    for (const auto& [input, message] : cases) {
        try {
            set_metadata(pdf, input);
            ADD_FAILURE() << message;
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

// XML cannot hold C0 controls (but tab and line breaks) or U+FFFE and U+FFFF, even escaped:
// Info keeps them exactly, the XMP carries U+FFFD in their place and stays well-formed, also
// for an untouched Info value that the XMP takes up.
TEST(SetMetadata, ValuesThatXmlCannotHoldLeaveTheXmpWellFormed) {
    // The doubled backslashes leave octal escapes in the PDF string itself, which its reader turns
    // into the bytes 01 and 1B.
    const std::string pdf =
        make_pdf("/Metadata 5 0 R", "/Info 6 0 R",
                 {stream_object("/Type /Metadata /Subtype /XML", old_style_xmp),
                  "<< /Title (Old title) /Producer (Outil\\001 \\033[31mrouge) >>"});
    // The whole record goes back in, with only the title changed, so producer is sent exactly as
    // Info already holds it. The read-only keys in the record do no harm.
    Json input = get_metadata(pdf);
    ASSERT_EQ(input["producer"], "Outil\x01 \x1b[31mrouge");
    // EF BF BE and EF BF BF are U+FFFE and U+FFFF: valid UTF-8, so set_metadata accepts them, but
    // not allowed in XML.
    input["title"] = "Bip\x07 et \xEF\xBF\xBE fin\xEF\xBF\xBF";
    const std::string result = set_metadata(pdf, input);
    auto metadata = get_metadata(result);
    EXPECT_EQ(metadata["title"], input["title"]);
    EXPECT_EQ(metadata["producer"], input["producer"]);
    auto packet = xmp_of(result);
    ASSERT_TRUE(packet);
    EXPECT_TRUE(is_well_formed_xml(*packet)) << *packet;
    // One U+FFFD per character, not per byte: the three bytes of U+FFFE become a single
    // replacement. Only the first item is compared because the French title follows it.
    EXPECT_EQ(xmp_values(*packet, "title").front(),
              "Bip\xEF\xBF\xBD et \xEF\xBF\xBD fin\xEF\xBF\xBD");
    // The packet said "Old producer" while Info held another text. Although the edit did not
    // change producer, the packet is brought into line with Info.
    EXPECT_EQ(xmp_values(*packet, "Producer"),
              std::vector<std::string>{"Outil\xEF\xBF\xBD \xEF\xBF\xBD[31mrouge"});
}

// A packet that a strict XML reader refuses is not edited (it cannot be without guessing); the
// Info dictionary is.
TEST(SetMetadata, XmpThatIsNotWellFormedStaysAsItWas) {
    // The only defect is the reference to character 1, which XML 1.0 forbids even in this form;
    // tags and namespaces are in order.
    const std::string broken =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">&#1;"
        "</rdf:RDF></x:xmpmeta>";
    // An empty result tells the caller to leave the packet alone. set_metadata must then go on
    // with Info instead of failing.
    EXPECT_FALSE(update_xmp(broken, {}));
    const std::string pdf =
        make_pdf("/Metadata 5 0 R", "", {stream_object("/Type /Metadata /Subtype /XML", broken)});
    const std::string result = set_metadata(pdf, six_values("Neuf"));
    EXPECT_EQ(get_metadata(result)["title"], "Neuf title");
    // Compared byte for byte: the packet must not even be reformatted. It now disagrees with Info,
    // which is accepted.
    EXPECT_EQ(xmp_of(result), broken);
}

TEST(SetMetadata, ListsTheOtherInfoEntriesForReadingOnlyAndKeepsThem) {
    // Title and CreationDate have keys of their own and must not show up under extra. Strings,
    // names, numbers and booleans are listed as text, while the nested dictionary is left out. In
    // the last name, #E9 stands for the single byte E9, which is not UTF-8 by itself.
    const std::string pdf = make_pdf(
        "", "/Info 5 0 R",
        {"<< /Title (Titre) /CreationDate (D:20240203) /Company (ACME \\(Lyon\\)) /Trapped /False "
         "/Revision 3 /Scale 1.5 /Approved true /Nested << /A 1 >> /Caf#E9 <FEFF00E9> >>"});
    const Json extra = {{"Company", "ACME (Lyon)"},
                        {"Trapped", "False"},
                        {"Revision", "3"},
                        {"Scale", "1.5"},
                        {"Approved", "true"}};
    Json metadata = get_metadata(pdf);
    // The JSON type keeps the order of insertion, so extra can be required to come last.
    EXPECT_EQ(std::prev(metadata.end()).key(), "extra");
    Json expected = extra;
    expected["Café"] = "é";  // a name that is not UTF-8 is read as Latin-1
    EXPECT_EQ(metadata["extra"], expected);
    EXPECT_EQ(get_metadata(set_metadata(pdf, six_values("x")))["extra"], expected);
    // Without an Info dictionary the key is still there, holding an empty object, so readers need
    // not test for it.
    EXPECT_EQ(get_metadata(no_info_fixture())["extra"], Json::object());
}

TEST(Metadata, ATruncatedPdfGetsTheSameExplanationAsFromTheConversion) {
    const std::string real = corpus("deb-R-intro.pdf");
    // The cut takes away the end of the file, where a PDF says where its object table is.
    const std::string truncated = real.substr(0, real.size() / 2);
    // Both start empty, so a call that does not throw fails the comparison with unreadable_pdf
    // below.
    std::string from_metadata, from_conversion;
    try {
        get_metadata(truncated);
    } catch (const std::exception& error) {
        from_metadata = error.what();
    }
    try {
        convert_pdf(truncated, "rapport.pdf", "docx");
    } catch (const std::exception& error) {
        from_conversion = error.what();
    }
    EXPECT_EQ(from_metadata, unreadable_pdf);
    EXPECT_EQ(from_conversion, from_metadata);
}

// --- Files the library alone gets wrong -------------------------------------------------

TEST(SetMetadata, PdfWithoutInfoGainsOne) {
    const std::string pdf = no_info_fixture();
    // Confirms the starting point, so that the fields read back below can only come from a
    // dictionary that the edit created.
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
    // Pairs each XMP property with its index in values and six. The names cross over: XMP creator
    // is the author of Info (1), whereas the creator of Info is CreatorTool (4).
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
        // The edited value comes first, as the x-default item; other languages may follow.
        for (auto [xmp_name, index] : xmp_names) {
            auto found = xmp_values(*packet, xmp_name);
            ASSERT_FALSE(found.empty()) << xmp_name;
            EXPECT_EQ(found.front(), values[index]) << xmp_name;
            // Title and description hold one item per language and may keep translations. The
            // other four must end with exactly one item, even where the packet listed several
            // authors before.
            if (index != 0 && index != 2) {
                EXPECT_EQ(found.size(), 1u) << xmp_name;
            }
        }
        // Both dates of the packet follow ModDate of Info, rewritten in XMP form. For the fixture,
        // D:20240203100000+01'00' gives 2024-02-03T10:00:00+01:00, which replaces the date of 2001
        // and also fills MetadataDate, absent from that packet.
        auto mod_date = xmp_date(get_metadata(result)["modDate"].get<std::string>());
        ASSERT_FALSE(mod_date.empty());
        EXPECT_EQ(xmp_values(*packet, "ModifyDate"), std::vector<std::string>{mod_date});
        EXPECT_EQ(xmp_values(*packet, "MetadataDate"), std::vector<std::string>{mod_date});

        // Emptied fields leave the XMP too; one that Info did not have, XMP keeps as it was;
        // its other properties stay.
        auto emptied = xmp_of(set_metadata(pdf, Json::object()));
        ASSERT_TRUE(emptied);
        const Json before = get_metadata(pdf);
        for (auto [xmp_name, index] : xmp_names) {
            // A field that Info held is removed from the packet whole, translations included:
            // emptying the fixture's title also drops the French one, which a mere replacement
            // would keep. A field empty in Info before the edit was never this edit's to clear, so
            // the fixture's "Old tool" survives.
            auto kept = before[six[index]] == "" ? xmp_values(*xmp_of(pdf), xmp_name)
                                                 : std::vector<std::string>{};
            EXPECT_EQ(xmp_values(*emptied, xmp_name), kept) << xmp_name;
        }
        for (auto kept : {"format", "CreateDate", "DocumentID"})
            EXPECT_EQ(xmp_values(*emptied, kept), xmp_values(*xmp_of(pdf), kept)) << kept;
    }
}

TEST(SetMetadata, PdfWithoutXmpStaysWithout) {
    const std::string pdf = corpus("pypdf-trivial-lo-writer.pdf");
    ASSERT_FALSE(xmp_of(pdf));
    EXPECT_FALSE(xmp_of(set_metadata(pdf, six_values("x"))));
}

// The rules of an XMP edit, on a packet as rich as real ones: each case edits some fields and
// says what every property holds afterwards.
TEST(Xmp, ChangesOnlyTheDefaultValuesOfWhatWasEdited) {
    // Each property sets a trap: the default and French titles have the same text, there are five
    // authors as separate items, the description has no default item, Producer is an attribute
    // where CreatorTool is an element, and t:Service belongs to an unknown namespace.
    const std::string packet = R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:pdf="http://ns.adobe.com/pdf/1.3/" xmlns:t="urn:tamsel:test" pdf:Producer="Distiller 9" t:Service="Impôts">
<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Rapport</rdf:li><rdf:li xml:lang="fr-FR">Rapport</rdf:li><rdf:li xml:lang="de-DE">Bericht</rdf:li></rdf:Alt></dc:title>
<dc:creator><rdf:Seq><rdf:li>Ada</rdf:li><rdf:li>Blaise</rdf:li><rdf:li>Carl</rdf:li><rdf:li>Dora</rdf:li><rdf:li>Emmy</rdf:li></rdf:Seq></dc:creator>
<dc:description><rdf:Alt><rdf:li xml:lang="fr-FR">Résumé</rdf:li></rdf:Alt></dc:description>
<xmp:CreatorTool>Word 2016</xmp:CreatorTool><dc:format>application/pdf</dc:format>
</rdf:Description></rdf:RDF></x:xmpmeta>
<?xpacket end="w"?>)";
    using Values = std::vector<std::string>;
    // What the packet holds before any edit. An empty list stands for a property that is absent.
    const std::map<std::string, Values> unchanged = {
        {"title", {"Rapport", "Rapport", "Bericht"}},
        {"creator", {"Ada", "Blaise", "Carl", "Dora", "Emmy"}},
        {"description", {"Résumé"}},
        {"Keywords", {}},
        {"CreatorTool", {"Word 2016"}},
        {"Producer", {"Distiller 9"}},
        {"Service", {"Impôts"}},
        {"format", {"application/pdf"}},
    };
    // What Info held: a title, the authors on one line, nothing else.
    const XmpEdit as_in_info = {{"Rapport", false},
                                {"Ada; Blaise; Carl; Dora; Emmy", false},
                                {"", false},
                                {"", false},
                                {"", false},
                                {"", false},
                                ""};
    // edit alters a copy of as_in_info; changes names only the properties that should then differ
    // from unchanged.
    struct Case {
        const char* name;
        std::function<void(XmpEdit&)> edit;
        std::map<std::string, Values> changes;
    };
    // The flag beside each value says whether the user edited it. With all flags false nothing may
    // move: the single line "Ada; Blaise; Carl; Dora; Emmy" must not collapse the five authors
    // into one item, and the empty tool of Info must not erase "Word 2016".
    const Case cases[] = {
        {"nothing edited", [](XmpEdit&) {}, {}},
        {"title",
         [](XmpEdit& e) {
             // The French item reads "Rapport" too but stays, so the item to change has to be
             // chosen by its language and not by its old text.
             e.title = {"Rapport 2024", true};
         },
         {{"title", {"Rapport 2024", "Rapport", "Bericht"}}}},
        {"author",
         [](XmpEdit& e) {
             // An edited author replaces the whole list by one item, not just its first name.
             e.author = {"Zoé Ünal", true};
         },
         {{"creator", {"Zoé Ünal"}}}},
        {"authors emptied",
         [](XmpEdit& e) {
             e.author = {"", true};
         },
         {{"creator", {}}}},
        {"subject where only French was",
         [](XmpEdit& e) {
             // With no default item to overwrite, one is added ahead of the French item, which is
             // kept.
             e.subject = {"Summary", true};
         },
         {{"description", {"Summary", "Résumé"}}}},
        {"producer and tool emptied",
         [](XmpEdit& e) {
             // Emptying has to remove both forms, the Producer attribute and the CreatorTool
             // element.
             e.producer = {"", true};
             e.creator = {"", true};
         },
         {{"Producer", {}}, {"CreatorTool", {}}}},
        {"producer, an attribute",
         [](XmpEdit& e) {
             e.producer = {"PDF Tamsel", true};
         },
         {{"Producer", {"PDF Tamsel"}}}},
        {"keywords added",
         [](XmpEdit& e) {
             e.keywords = {"a, b", true};
         },
         {{"Keywords", {"a, b"}}}},
        {"what XML cannot hold",
         [](XmpEdit& e) {
             // The literal is cut into pieces because a hexadecimal escape takes every hex digit
             // that follows: "\x01b" would be the one character 1B. The tab is allowed in XML and
             // stays.
             e.title = {
                 "a\x01"
                 "b\x1f"
                 "c\xEF\xBF\xBF"
                 "d\te",
                 true};
         },
         {{"title",
           {"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xEF\xBF\xBD"
            "d\te",
            "Rapport", "Bericht"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so edits do not add up.
        XmpEdit edit = as_in_info;
        c.edit(edit);
        auto edited = update_xmp(packet, edit);
        ASSERT_TRUE(edited);
        EXPECT_TRUE(is_well_formed_xml(*edited)) << *edited;
        // Compares all eight properties after each edit, not just the edited one, so a change that
        // spills over to a neighbour is caught.
        auto expected = unchanged;
        for (const auto& [name, values] : c.changes) expected[name] = values;
        for (const auto& [name, values] : expected)
            EXPECT_EQ(xmp_values(*edited, name), values) << name;
    }
    // An attribute stays an attribute.
    XmpEdit producer = as_in_info;
    producer.producer = {"PDF Tamsel", true};
    // xmp_values reads attributes and elements alike and cannot tell them apart, hence the search
    // in the raw text.
    EXPECT_NE(update_xmp(packet, producer)->find("pdf:Producer=\"PDF Tamsel\""), std::string::npos);
}

TEST(XmpDate, TurnsPdfDatesIntoXmpDates) {
    // The result is as precise as the input: 8 digits give a day, 12 give minutes, 4 only the
    // year. The "D:" and the last apostrophe of the offset are optional. Anything else gives an
    // empty string instead of a guess: month 13, a count of 13 digits that leaves half a seconds
    // field, or text after the offset.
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
    // The unary plus turns each lambda into a plain function pointer. Without it the two would
    // have different types and could not share one list.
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
    // A readable title shows that strings are decrypted, not merely that the file opens.
    EXPECT_EQ(metadata["title"], "IBM-PDFs.graffle");
    EXPECT_NE(metadata["encryption"].get<std::string>().find("AES"), std::string::npos);
}

TEST(SetMetadata, SignedPdfKeepsItsBytesAsAPrefixAndNoTemporaryFile) {
    const std::string pdf = corpus("signed-attestation.pdf");
    ScratchDir temp;
    // Copied into a string at once because the pointer from getenv may not survive the setenv
    // below. An empty value is treated as unset when it is restored.
    std::string saved = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    setenv("TMPDIR", temp.path.c_str(), 1);
    const std::string result = set_metadata(pdf, six_values("Signé"));
    if (saved.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", saved.c_str(), 1);

    // TMPDIR pointed to this empty directory during the edit, so a temporary file left behind
    // there would show up.
    EXPECT_TRUE(fs::is_empty(temp.path));
    ASSERT_GT(result.size(), pdf.size());
    // A signature covers exact byte ranges of the file. The edit may therefore only append after
    // the original bytes; changing or moving a single one would break the signature.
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
    // An appended update would begin with the original bytes, old values included. Only signed
    // files need that.
    EXPECT_NE(result.compare(0, pdf.size(), pdf), 0);
}

TEST(Metadata, BytesThatAreNotAReadablePdfFail) {
    const std::string real = corpus("deb-R-intro.pdf");
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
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
    // Sixteen threads share four files, so four threads at a time work from the same bytes, one of
    // the files signed and one encrypted.
    const std::vector<std::string> pdfs = {corpus("signed-attestation.pdf"),
                                           corpus("p2d-demo-table.pdf"), no_info_fixture(),
                                           corpus("pdfjs-issue9972-1.pdf")};
    std::vector<std::string> titles(16);
    std::vector<std::thread> threads;
    // The vector has its final size before the threads start and each thread writes only its own
    // element, so no lock is needed. The index is captured by value because the loop goes on
    // changing it.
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
    // The fresh identifier changes bytes but not the length, so the sizes must still agree.
    EXPECT_EQ(decode_base64(with_header["file"].get<std::string>()).size(),
              decode_base64(without["file"].get<std::string>()).size());
}

TEST(ApiMetadata, FilenameComesBackUnchanged) {
    Api api;
    const std::string payload = encode_base64(no_info_fixture());
    // The name is a label that is handed back as sent: a foreign or missing extension, an empty
    // name or one that looks like a path is neither corrected nor refused.
    for (std::string name : {"rapport.pdf", "Rapport Final.PDF", "notes.txt", "", "été 日本 🎉.pdf",
                             "../not/a/path.pdf", "sans extension"}) {
        Json record = api.set_metadata(payload, name, Json::object());
        ASSERT_TRUE(record["success"].get<bool>()) << record.dump();
        EXPECT_EQ(record["filename"], name);
        // Pins the order of the first two keys, which the JSON type keeps as inserted.
        EXPECT_EQ(std::vector<std::string>({record.begin().key(), std::next(record.begin()).key()}),
                  (std::vector<std::string>{"success", "file"}));
    }
}

TEST(ApiMetadata, FailuresBecomeRecordsWithTheirText) {
    Api api;
    // Api does not let the exceptions of the library through: a failure comes back as success
    // false with the text under error.
    Json locked = api.get_metadata(encode_base64(corpus("pypdf-lo-writer-password.pdf")));
    EXPECT_FALSE(locked["success"].get<bool>());
    EXPECT_NE(locked["error"].get<std::string>().find("mot de passe"), std::string::npos);
    Json corrupt = api.set_metadata(encode_base64("pas un PDF"), "a.pdf", Json::object());
    EXPECT_FALSE(corrupt["success"].get<bool>());
    EXPECT_NE(corrupt["error"].get<std::string>().find("PDF"), std::string::npos);
    Json metadata = api.get_metadata(encode_base64(corpus("deb-R-intro.pdf")));
    ASSERT_TRUE(metadata["success"].get<bool>());
    // The count is text, not a number, like the other values of the record.
    EXPECT_EQ(metadata["metadata"]["pageCount"], "113");
}

// --- tamsel-meta ----------------------------------------------------------------------------

TEST(MetaTool, PrintsTheMetadataSetAsJson) {
    // Without an option to change a field, the tool only reads, and needs no output file.
    auto printed = run({TAMSEL_META_TOOL, std::string(TAMSEL_CORPUS) + "/signed-attestation.pdf"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(Json::parse(printed.out), get_metadata(corpus("signed-attestation.pdf")));
}

TEST(MetaTool, ChangesOnlyTheFieldsGiven) {
    ScratchDir dir;
    auto out = (dir.path / "out.pdf").string();
    const std::string input = std::string(TAMSEL_CORPUS) + "/signed-attestation.pdf";
    Json before = get_metadata(corpus("signed-attestation.pdf"));
    // Both ways to give a value, as the next argument and after an equals sign; the second with
    // nothing after it empties the field. Fields not named keep their value, unlike in
    // set_metadata, where a missing field is emptied.
    auto edited = run({TAMSEL_META_TOOL, input, "--title", "Titre 日本", "--author=", "-o", out});
    ASSERT_EQ(edited.status, 0) << edited.err;
    Json after = get_metadata(read_file(out));
    EXPECT_EQ(after["title"], "Titre 日本");
    EXPECT_EQ(after["author"], "");
    for (auto field : {"subject", "keywords", "creator", "producer", "creationDate", "modDate"})
        EXPECT_EQ(after[field], before[field]) << field;
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.path), {}),
              std::vector<fs::path>{out});  // no temporary left beside it
}

TEST(MetaTool, FailsClearlyOnWhatItCannotRead) {
    ScratchDir dir;
    write_file(dir.path / "faux.pdf", "pas un PDF");
    // In order: a file that does not exist, one that is no PDF, read and then edited, one that
    // needs a password, an edit without an output file, and an option with a misspelt name.
    const std::vector<std::vector<std::string>> cases = {
        {TAMSEL_META_TOOL, (dir.path / "absent.pdf").string()},
        {TAMSEL_META_TOOL, (dir.path / "faux.pdf").string()},
        {TAMSEL_META_TOOL, (dir.path / "faux.pdf").string(), "--title", "x", "-o",
         (dir.path / "out.pdf").string()},
        {TAMSEL_META_TOOL, std::string(TAMSEL_CORPUS) + "/pypdf-lo-writer-password.pdf"},
        {TAMSEL_META_TOOL, std::string(TAMSEL_CORPUS) + "/signed-attestation.pdf", "--title", "x"},
        {TAMSEL_META_TOOL, std::string(TAMSEL_CORPUS) + "/signed-attestation.pdf", "--titre", "x"},
    };
    for (const auto& args : cases) {
        auto result = run(args);
        EXPECT_NE(result.status, 0) << args[1];
        EXPECT_TRUE(result.err.starts_with("tamsel-meta : ")) << result.err;
        // Nothing may go to standard output on failure, so a program reading it does not take part
        // of an answer for a result.
        EXPECT_TRUE(result.out.empty());
    }
    // The failed edit above named this file; it must not leave even an empty one.
    EXPECT_FALSE(fs::exists(dir.path / "out.pdf"));
}

// In place, a private file stays private; through a link, the link stays and its file is
// edited; a new file gets the umask's permissions.
TEST(MetaTool, KeepsModesAndLinksAndFollowsTheUmask) {
    ScratchDir dir;
    const auto input = dir.path / "prive.pdf", link = dir.path / "lien.pdf";
    write_file(input, no_info_fixture());
    fs::permissions(input, fs::perms::owner_read | fs::perms::owner_write);
    auto mode = [](const fs::path& path) { return fs::status(path).permissions(); };
    auto edit = [](const fs::path& from, const fs::path& to, const char* title) {
        return run({TAMSEL_META_TOOL, from.string(), "--title", title, "-o", to.string()});
    };
    ASSERT_EQ(edit(input, input, "Privé").status, 0);
    EXPECT_EQ(mode(input), fs::perms::owner_read | fs::perms::owner_write);
    // The target is relative, so it is resolved from the directory of the link.
    fs::create_symlink("prive.pdf", link);
    ASSERT_EQ(edit(link, link, "Par le lien").status, 0);
    // symlink_status looks at the link itself, where status would follow it. Renaming a finished
    // file onto the link's path would have replaced the link with an ordinary file.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(get_metadata(read_file(input))["title"], "Par le lien");
    EXPECT_EQ(mode(input), fs::perms::owner_read | fs::perms::owner_write);
    // The mask is inherited by the tool that run starts. A new file asks for 0666, and 0666
    // without the bits of 027 is 0640: the owner reads and writes, the group reads. The input is
    // 0600, so the result also shows that its mode is not copied to a new file.
    auto old_mask = umask(027);
    auto made = edit(input, dir.path / "nouveau.pdf", "Neuf");
    // Restored before the ASSERT, which may leave the test and would otherwise pass the mask on to
    // later tests.
    umask(old_mask);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(mode(dir.path / "nouveau.pdf"),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Texts of a PDF may hold terminal control sequences (a title that retitles the window, a
// colour): none reaches the terminal raw.
TEST(MetaTool, PrintsNoControlCharacterFromThePdf) {
    ScratchDir dir;
    const auto pdf = dir.path / "piege.pdf";
    // The PDF escapes stand for ESC, BEL and DEL. The author is U+009B followed by "3m": that one
    // character does the work of ESC and "[" on terminals that honour it.
    write_file(pdf, make_pdf("", "/Info 5 0 R",
                             {"<< /Title (\\033]0;pwned\\007) /Author <FEFF009B0033006D> "
                              "/Subject (suppr\\177) >>"}));
    auto printed = run({TAMSEL_META_TOOL, pdf.string()});
    ASSERT_EQ(printed.status, 0) << printed.err;
    // JSON itself demands escapes only below U+0020, so DEL and U+009B, which is C2 9B in UTF-8,
    // are the two that an ordinary JSON writer would let through.
    for (auto raw : {"\x1b", "\x07", "\x7f", "\xC2\x9B"})
        EXPECT_EQ(printed.out.find(raw), std::string::npos) << printed.out;
    auto shown = Json::parse(printed.out);
    EXPECT_EQ(shown["title"], "\x1b]0;pwned\x07");  // the JSON keeps the text, escaped
    EXPECT_EQ(shown["author"],
              "\xC2\x9B"
              "3m");
    EXPECT_EQ(shown["subject"], "suppr\x7f");
}

// MuPDF's English never reaches the user raw: known causes in French words, the others as a
// failure of the library.
TEST(Metadata, LibraryMessagesArePutInFrenchWords) {
    // Parts that vary, such as the object number or the handler name, do not come back in the
    // French text. The handler name is taken from the file and may hold a control sequence, as it
    // does here. The last case shows the general wording for a message that matches no known
    // cause.
    const std::pair<const char*, const char*> cases[] = {
        {"invalid key in dict", "un de ses dictionnaires est mal formé"},
        {"object (12 0 R) was not found in its object stream",
         "un flux d'objets du fichier est incohérent"},
        {"cannot find startxref", "sa table des objets est introuvable"},
        {"unknown encryption handler: '\x1b]0;x'", "son chiffrement n'est pas pris en charge"},
        {"zlib error: invalid distance", "un de ses flux compressés est endommagé"},
        {"expected 'endobj' keyword", "sa syntaxe est invalide"},
        {"something nobody foresaw", "la bibliothèque PDF a rencontré une erreur"},
    };
    for (auto [english, french] : cases) EXPECT_EQ(pdf_library_failure(english), french) << english;
}

}  // namespace
}  // namespace tamsel::documents
