// Corrupt, encrypted and truncated PDFs through Api, as the bridge calls it: every operation
// answers a well-formed record, no temporary file stays, and the next call is served.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "app/api.h"
#include "app/payload.h"
#include "hostile_cases.h"
#include "reliability_support.h"

namespace tamsel {
namespace {

void expect_record_shape(const Json& record, const std::string& where) {
    ASSERT_TRUE(record.is_object() && record.contains("success") && record["success"].is_boolean())
        << where << ": " << record.dump();
    if (record["success"].get<bool>()) return;
    // success, error, and at most a mark the page acts on: a password to ask for.
    ASSERT_LE(record.size(), 3u) << where;
    if (record.size() == 3u) {
        EXPECT_EQ(record.value("needs_password", false), true) << where;
    }
    ASSERT_TRUE(record["error"].is_string()) << where;
    EXPECT_FALSE(record["error"].get<std::string>().empty()) << where;
}

TEST(HostileFiles, EveryOperationAnswersARecordAndLeavesNothingBehind) {
    reliability::PrivateTempDir temp;
    setenv("TMPDIR", temp.path().c_str(), 1);  // before any thread: no getenv runs meanwhile
    const auto files = reliability::hostile_files(TAMSEL_CORPUS);
    ASSERT_GE(files.size(), 9u) << "the corpus is missing";
    Api api;
    for (const auto& file : files) {
        const std::string payload = encode_base64(file.bytes);
        expect_record_shape(api.get_metadata(payload), file.name + " get_metadata");
        const Json edited = api.set_metadata(payload, "x.pdf", Json{{"title", "Essai"}});
        expect_record_shape(edited, file.name + " set_metadata");
        if (edited["success"].get<bool>()) {
            const Json reread = api.get_metadata(edited["file"].get<std::string>());
            EXPECT_EQ(reread["metadata"]["title"], "Essai") << file.name;
        }
        const Json converted = api.convert_pdf(payload, "x.pdf", "docx");
        expect_record_shape(converted, file.name + " convert_pdf");
        if (converted["success"].get<bool>()) {
            EXPECT_TRUE(
                decode_base64(converted["file"].get<std::string>()).starts_with("PK\x03\x04"))
                << file.name;
        }
        EXPECT_TRUE(temp.entries().empty()) << file.name << ": " << temp.entries().front();
    }
    // The password-protected file fails in French whatever the operation.
    for (const auto& file : files) {
        if (file.name != "pypdf-lo-writer-password.pdf") continue;
        for (const Json& record : {api.get_metadata(encode_base64(file.bytes)),
                                   api.convert_pdf(encode_base64(file.bytes), "x.pdf", "docx")}) {
            EXPECT_FALSE(record["success"].get<bool>());
            EXPECT_NE(record["error"].get<std::string>().find("mot de passe"), std::string::npos)
                << record.dump();
        }
        EXPECT_EQ(api.convert_pdf(encode_base64(file.bytes), "x.pdf", "docx")["needs_password"],
                  true);
    }
    // And the program keeps serving.
    const Json good = api.get_metadata(encode_base64(reliability::two_page_pdf()));
    EXPECT_EQ(good["metadata"]["title"], "Rapport") << good.dump();
    unsetenv("TMPDIR");
}

}  // namespace
}  // namespace tamsel
