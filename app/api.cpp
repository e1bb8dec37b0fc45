#include "api.h"

#include "documents/conversion.h"
#include "documents/metadata.h"
#include "output/save.h"
#include "payload.h"
#include "update/updater.h"
#include "window/controls.h"

namespace tamsel {

namespace {

// `file` and `filename` of a success record. Room is made first: an ordered object that grows
// copies its members (their keys are const), the document's text among them.
Json document_members(std::string file, const std::string& filename) {
    Json members = Json::object();
    members.get_ref<Json::object_t&>().reserve(2);
    members["file"] = std::move(file);
    members["filename"] = filename;
    return members;
}

}  // namespace

Json Api::get_metadata(std::string file_data) {
    return result_record([&] {
        return Json{{"metadata", documents::get_metadata(decode_and_release_payload(file_data))}};
    });
}

Json Api::set_metadata(std::string file_data, const std::string& filename, const Json& meta_input) {
    return result_record([&] {
        // The decoded bytes go when set_metadata returns, the rewritten ones once encoded.
        auto pdf = documents::set_metadata(decode_and_release_payload(file_data), meta_input);
        return document_members(encode_base64(pdf), filename);
    });
}

Json Api::convert_pdf(std::string file_data, const std::string& filename,
                      const std::string& target_format) {
    return result_record([&] {
        auto converted =
            documents::convert_pdf(decode_and_release_payload(file_data), filename, target_format);
        return document_members(encode_base64(converted.bytes), converted.filename);
    });
}

Json Api::download_and_update() {
    return result_record([] {
        update::download_and_update();
        return Json::object();
    });
}

void Api::start_drag() {
    window::start_drag();
}
void Api::minimize_window() {
    window::minimize_window();
}
void Api::maximize_window() {
    window::maximize_window();
}
void Api::close_window() {
    window::close_window();
}

bool Api::overwrite_file(const std::string& filename_or_path, const std::string& b64_data) {
    return output::overwrite_file(filename_or_path, b64_data);
}

bool Api::save_file(const std::string& filename, const std::string& b64_data) {
    return output::save_file(filename, b64_data);
}

}  // namespace tamsel
