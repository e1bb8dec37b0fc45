#pragma once
// The bridge class: the operations that the page calls, in the order the page knows them.

#include <string>

#include "result.h"

namespace tamsel {

// Has no fields: calls share nothing through it and may run at once on several threads. The
// document payloads come by value: each is released as soon as it is decoded.
class Api {
  public:
    Json get_metadata(std::string file_data);
    Json set_metadata(std::string file_data, const std::string& filename, const Json& meta_input);
    Json convert_pdf(std::string file_data, const std::string& filename,
                     const std::string& target_format);
    Json download_and_update();
    void start_drag();
    void minimize_window();
    void maximize_window();
    void close_window();
    bool overwrite_file(const std::string& filename_or_path, const std::string& b64_data);
    bool save_file(const std::string& filename, const std::string& b64_data);
    // convert_pdf for a PDF that may need a password ("" for none), as the job `job_id` that
    // cancel_conversion names ("" for none). A cancelled call answers
    // {success: false, error: "Conversion annulée", cancelled: true}; a PDF that needs a
    // password, or was given a wrong one, fails with needs_password: true.
    Json convert_pdf_with_password(std::string file_data, const std::string& filename,
                                   const std::string& target_format, const std::string& password,
                                   const std::string& job_id);
    // True when a queued or running conversion named `job_id` was found and asked to stop.
    bool cancel_conversion(const std::string& job_id);
    // The first page as a small PNG: {success, image (base64), width, height}.
    Json render_thumbnail(std::string file_data);
    // `entries`: [{filename, b64_data}], written into one folder the user chooses:
    // {success, saved: [{filename, path}], cancelled}.
    Json save_all_files(const Json& entries);
};

}  // namespace tamsel
