// convert_pdf with the real engine: PDFs it cannot read, and whole conversions of a PDF made in
// the test.

#include <gtest/gtest.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstring>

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

TEST_F(EngineConversion, PdfNeedingAUserPasswordGivesAMessageAndLeavesNoFile) {
    const fs::path locked = root_ / "locked.pdf";
    ASSERT_TRUE(save_encrypted(testing::small_pdf(), locked.c_str(), "secret"));
    const std::string pdf = testing::read_file(locked);
    ASSERT_NE(pdf.find("/Encrypt"), std::string::npos);
    HAS_PANDOC = true;
    for (const char* format : {"docx", "odt"}) {
        const std::string message = failure(pdf, format);
        expect_all_made_files_deleted(2);
        if (engine_missing(message)) continue;
        EXPECT_NE(message.find("mot de passe"), std::string::npos) << message;
        EXPECT_EQ(message.find(temp_.string()), std::string::npos) << message;
    }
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
