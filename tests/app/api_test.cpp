/*
 * Checks the JSON records handed to the page and the table of operations it can call. The records
 * come from result_record, which runs a callable and turns its return value or its exception into
 * one object. Comparisons are made on dumped text, on the first key or on whole lists, so order
 * counts as much as content. No application or window is created.
 */
#include "app/api.h"

#include <gtest/gtest.h>

#include "app/operations.h"

namespace tamsel {
namespace {

TEST(ResultRecord, PutsSuccessFirstThenTheOperationsMembers) {
    Json ok = result_record([] { return Json{{"file", "x"}, {"filename", "a.docx"}}; });
    EXPECT_EQ(ok.dump(), R"({"success":true,"file":"x","filename":"a.docx"})");
    Json failed = result_record([]() -> Json { throw std::runtime_error("Format non supporté"); });
    EXPECT_EQ(failed.dump(), R"({"success":false,"error":"Format non supporté"})");
}

TEST(Api, BadPayloadGivesAFailureRecordWithTheDecodersText) {
    Api api;
    // "UER" has three characters, not a multiple of four, and carries no padding.
    for (Json record : {api.get_metadata("UER"), api.set_metadata("UER", "a.pdf", Json::object()),
                        api.convert_pdf("UER", "a.pdf", "docx")}) {
        // Fatal, because the next check reads error as a string, which a success record need not
        // hold.
        ASSERT_FALSE(record["success"].get<bool>());
        EXPECT_NE(record["error"].get<std::string>().find("base64"), std::string::npos);
        EXPECT_EQ(record.begin().key(), "success");
    }
}

TEST(Api, OperationsAreTheTenThenTheFourAddedInDeclarationOrder) {
    Api api;
    std::vector<std::string> names, document_work;
    for (const auto& op : api_operations(api)) {
        names.push_back(op.name);
        if (op.lane == toolkit::Lane::Document) document_work.push_back(op.name);
    }
    // Vector equality covers length and order: adding, removing or moving an operation means
    // changing this list too.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "get_metadata", "set_metadata", "convert_pdf", "download_and_update",
                         "start_drag", "minimize_window", "maximize_window", "close_window",
                         "overwrite_file", "save_file", "convert_pdf_with_password",
                         "cancel_conversion", "render_thumbnail", "save_all_files"}));
    // Only these wait for the document pool; the window, the dialogs and the download never do.
    EXPECT_EQ(document_work,
              (std::vector<std::string>{"get_metadata", "set_metadata", "convert_pdf",
                                        "convert_pdf_with_password", "render_thumbnail"}));
}

TEST(Api, CancelledAndPasswordFailuresCarryTheirMarkAfterTheError) {
    Api api;
    // Nothing runs under that name.
    EXPECT_FALSE(api.cancel_conversion("carte-1"));
    EXPECT_FALSE(api.cancel_conversion(""));
    Json failed = result_record([]() -> Json {
        // The extra members land after error, so success and error stay where a plain failure has
        // them.
        throw DetailedFailure("Conversion annulée", {{"cancelled", true}});
    });
    EXPECT_EQ(failed.dump(), R"({"success":false,"error":"Conversion annulée","cancelled":true})");
}

}  // namespace
}  // namespace tamsel
