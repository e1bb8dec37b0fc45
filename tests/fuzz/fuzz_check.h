#pragma once
// What the fuzz targets share: a broken promise stops the run with the input that broke it, and
// the document operations get a temporary folder of their own that must stay empty.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/result.h"
#include "support/files.h"

namespace tamsel::fuzz {

// As the bridge shows JSON: bytes that are not UTF-8 (a PDF's own, in a library's message) are
// replaced rather than thrown at.
inline std::string shown(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// abort() and not an exception: libFuzzer keeps the input as a crash.
inline void check(bool holds, const char* promise, const std::string& detail = {}) {
    if (holds) return;
    std::fprintf(stderr, "Broken promise: %s\n%s\n", promise, detail.c_str());
    std::abort();
}

// A result record is {success: true, ...} or {success: false, error: non-empty text}, the error
// followed at most by a mark the page acts on (needs_password, cancelled).
inline void check_record_shape(const Json& record) {
    check(record.is_object() && record.contains("success") && record["success"].is_boolean(),
          "a result record with a boolean success", shown(record));
    if (!record["success"].get<bool>())
        check((record.size() == 2 ||
               (record.size() == 3 &&
                ((record.contains("needs_password") && record["needs_password"].is_boolean()) ||
                 (record.contains("cancelled") && record["cancelled"].is_boolean())))) &&
                  record.contains("error") && record["error"].is_string() &&
                  !record["error"].get<std::string>().empty(),
              "a failure record carries a non-empty error", shown(record));
}

// Points TMPDIR at a new private folder, so that a temporary file left behind shows; the folder
// goes when the run ends.
inline std::filesystem::path private_temp_folder() {
    static const test::TempFolder folder("tamsel-fuzz");
    setenv("TMPDIR", folder.path().c_str(), 1);
    return folder.path();
}

inline void check_folder_empty(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        check(false, "no temporary file left behind", entry.path().string());
}

}  // namespace tamsel::fuzz
