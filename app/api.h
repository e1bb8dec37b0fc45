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
};

}  // namespace tamsel
