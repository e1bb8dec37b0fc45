// The whole conversion of one PDF to DOCX through Api, on any bytes: a well-formed result record,
// a DOCX package on success, and never a temporary file left behind.

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/api.h"
#include "app/payload.h"
#include "fuzz_check.h"

using namespace tamsel;

namespace {
std::filesystem::path temp_folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    temp_folder = fuzz::private_temp_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Api api;
    const Json record =
        api.convert_pdf(encode_base64({reinterpret_cast<const char*>(data), size}), "fuzz.pdf", "docx");
    fuzz::check_record_shape(record);
    fuzz::check_folder_empty(temp_folder);
    if (!record["success"].get<bool>()) return 0;
    fuzz::check(record["filename"] == "fuzz.docx", "the final name", fuzz::shown(record["filename"]));
    const std::string docx = decode_base64(record["file"].get<std::string>());
    fuzz::check(docx.starts_with("PK\x03\x04"), "a DOCX is a ZIP package", docx.substr(0, 16));
    return 0;
}
