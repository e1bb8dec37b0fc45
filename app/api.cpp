#include "api.h"

#include "documents/conversion.h"
#include "documents/metadata.h"
#include "output/save.h"
#include "payload.h"
#include "update/updater.h"
#include "window/controls.h"

namespace tamsel {

Json Api::get_metadata(const std::string& file_data) {
    return result_record([&] {
        return Json{{"metadata", documents::get_metadata(decode_payload(file_data))}};
    });
}

Json Api::set_metadata(const std::string& file_data, const std::string& filename,
                       const Json& meta_input) {
    return result_record([&] {
        auto pdf = documents::set_metadata(decode_payload(file_data), meta_input);
        return Json{{"file", encode_base64(pdf)}, {"filename", filename}};
    });
}

Json Api::convert_pdf(const std::string& file_data, const std::string& filename,
                      const std::string& target_format) {
    return result_record([&] {
        auto converted = documents::convert_pdf(decode_payload(file_data), filename, target_format);
        return Json{{"file", encode_base64(converted.bytes)}, {"filename", converted.filename}};
    });
}

Json Api::download_and_update() {
    return result_record([] {
        update::download_and_update();
        return Json::object();
    });
}

void Api::start_drag() { window::start_drag(); }
void Api::minimize_window() { window::minimize_window(); }
void Api::maximize_window() { window::maximize_window(); }
void Api::close_window() { window::close_window(); }

bool Api::overwrite_file(const std::string& filename_or_path, const std::string& b64_data) {
    return output::overwrite_file(filename_or_path, b64_data);
}

bool Api::save_file(const std::string& filename, const std::string& b64_data) {
    return output::save_file(filename, b64_data);
}

}  // namespace tamsel
