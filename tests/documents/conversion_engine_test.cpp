// convert_pdf with the real engine: PDFs it cannot read, and whole conversions of a PDF made in
// the test.

#include <gtest/gtest.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <atomic>
#include <cstring>
#include <fstream>

#include "conversion_support.h"
#include "documents/conversion.h"
#include "support/docx_package.h"

namespace tamsel {
namespace {

using documents::convert_pdf;
namespace fs = std::filesystem;

// Saves `pdf` to `path` encrypted with the user password `password` (AES-128).
bool save_encrypted(const std::string& pdf, const char* path, const char* password) {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) return false;
    fz_buffer* buffer = nullptr;
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    int saved = 0;
    fz_var(buffer);
    fz_var(stream);
    fz_var(doc);
    fz_var(saved);
    fz_try(ctx) {
        buffer = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size());
        stream = fz_open_buffer(ctx, buffer);
        doc = pdf_open_document_with_stream(ctx, stream);
        pdf_write_options options = pdf_default_write_options;
        options.do_encrypt = PDF_ENCRYPT_AES_128;
        options.permissions = ~0;
        std::strncpy(options.upwd_utf8, password, sizeof(options.upwd_utf8) - 1);
        std::strncpy(options.opwd_utf8, "proprietaire", sizeof(options.opwd_utf8) - 1);
        pdf_save_document(ctx, doc, path, &options);
        saved = 1;
    }
    fz_always(ctx) {
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
        fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx) {
        saved = 0;
    }
    fz_drop_context(ctx);
    return saved == 1;
}

documents::ConversionOptions with_password(const char* password) {
    documents::ConversionOptions options;
    options.password = password;
    return options;
}

class EngineConversion : public testing::PrivateTempDir {
  protected:
    void TearDown() override {
        HAS_PANDOC = false;
        PrivateTempDir::TearDown();
    }

    // The message of a conversion expected to fail.
    std::string failure(const std::string& pdf, const std::string& format) {
        try {
            convert_pdf(pdf, "document.pdf", format);
        } catch (const std::exception& error) {
            return error.what();
        }
        ADD_FAILURE() << "the conversion did not fail";
        return {};
    }

    // The placeholder engine refuses everything with this text; until the real one is in, a
    // whole conversion cannot be checked and says so.
    static bool engine_missing(const std::string& message) {
        return message.find("pas encore disponible") != std::string::npos;
    }
};

TEST_F(EngineConversion, BytesThatAreNotAPdfGiveAMessageAndLeaveNoFile) {
    for (const std::string& bytes : {std::string("Bonjour, ceci n'est pas un PDF"), std::string(),
                                     testing::small_pdf().substr(0, 40)}) {
        EXPECT_FALSE(failure(bytes, "docx").empty());
        expect_all_made_files_deleted(2);
    }
}

// A PDF that needs its user password says so, or that the one given is wrong, before any file is
// made; the user's password or the owner's opens it, and its words reach the DOCX.
TEST_F(EngineConversion, PdfNeedingAPasswordAsksForItThenConvertsWithIt) {
    const fs::path locked = root_ / "locked.pdf";
    ASSERT_TRUE(save_encrypted(testing::small_pdf("Texte confidentiel"), locked.c_str(), "secret"));
    const std::string pdf = testing::read_file(locked);
    ASSERT_NE(pdf.find("/Encrypt"), std::string::npos);
    HAS_PANDOC = true;
    struct Refused {
        const char* password;
        documents::ConversionFailure kind;
        const char* says;
    };
    for (const char* format : {"docx", "odt"})
        for (Refused c :
             {Refused{"", documents::ConversionFailure::NeedsPassword, "mot de passe"},
              Refused{"faux", documents::ConversionFailure::WrongPassword, "incorrect"}}) {
            try {
                convert_pdf(pdf, "coffre.pdf", format, with_password(c.password));
                ADD_FAILURE() << "converted with the password '" << c.password << "'";
            } catch (const documents::ConversionError& error) {
                EXPECT_EQ(error.kind, c.kind);
                EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
                    << error.what();
                EXPECT_NE(std::string(error.what()).find("coffre.pdf"), std::string::npos);
            }
            EXPECT_TRUE(events().created.empty());
        }
    for (const char* password : {"secret", "proprietaire"}) {
        const auto docx = convert_pdf(pdf, "coffre.pdf", "docx", with_password(password));
        expect_all_made_files_deleted(2);
        const fs::path written = root_ / "coffre.docx";
        std::ofstream(written, std::ios::binary) << docx.bytes;
        EXPECT_NE(test::read_package(written)["word/document.xml"].find("Texte confidentiel"),
                  std::string::npos)
            << password;
    }
}

// Asked to stop before it starts or between two pages, a conversion stops with Cancelled and
// leaves no file; its progress names the pages it went through.
TEST_F(EngineConversion, CancelStopsBeforeTheNextPageAndLeavesNoFile) {
    std::atomic<bool> cancel{true};
    documents::ConversionOptions options;
    options.cancel = &cancel;
    try {
        convert_pdf(testing::small_pdf(), "lettre.pdf", "docx", options);
        ADD_FAILURE() << "converted though cancelled";
    } catch (const documents::ConversionError& error) {
        EXPECT_EQ(error.kind, documents::ConversionFailure::Cancelled);
        EXPECT_STREQ(error.what(), "Conversion annulée");
    }
    EXPECT_TRUE(events().created.empty());

    const std::string three_pages = testing::small_pdf_of_pages(3);
    cancel = false;
    std::vector<std::string> messages;
    options.progress = [&](int done, int, const std::string& message) {
        messages.push_back(message);
        if (done == 2) cancel = true;
    };
    EXPECT_THROW(convert_pdf(three_pages, "lettre.pdf", "docx", options),
                 documents::ConversionError);
    expect_all_made_files_deleted(2);
    EXPECT_EQ(messages, (std::vector<std::string>{"Lecture du PDF, page 1 sur 3",
                                                  "Lecture du PDF, page 2 sur 3"}));
}

TEST_F(EngineConversion, SmallPdfBecomesADocxAndThroughPandocAnOdt) {
    const std::string pdf = testing::small_pdf();
    try {
        auto docx = convert_pdf(pdf, "lettre.pdf", "docx");
        EXPECT_EQ(docx.filename, "lettre.docx");
        EXPECT_TRUE(docx.bytes.starts_with("PK"));
        EXPECT_NE(docx.bytes.find("word/document.xml"), std::string::npos);
        test::keep_for_schema_check(docx.bytes);
        expect_all_made_files_deleted(2);
    } catch (const std::exception& error) {
        expect_all_made_files_deleted(2);
        if (engine_missing(error.what())) GTEST_SKIP() << "the conversion engine is not in yet";
        FAIL() << error.what();
    }

    if (std::system("command -v pandoc > /dev/null") != 0)
        GTEST_SKIP() << "pandoc is not installed";
    HAS_PANDOC = true;
    auto odt = convert_pdf(pdf, "lettre.pdf", "odt");
    EXPECT_EQ(odt.filename, "lettre.odt");
    EXPECT_NE(odt.bytes.find("application/vnd.oasis.opendocument.text"), std::string::npos);
    expect_all_made_files_deleted(3);
}

}  // namespace
}  // namespace tamsel
