#pragma once
// Putting a document the page holds as base64 onto disk.

#include <string>

namespace tamsel::output {

// Asks the user where to save through the main window's Save dialog, then writes the bytes of
// the bare base64 `b64_data` there. False on cancel and on any failure.
bool save_file(const std::string& filename, const std::string& b64_data);

// Writes the bytes of `b64_data` over the existing file at the absolute path
// `filename_or_path`. False, and nothing written, on any failure.
bool overwrite_file(const std::string& filename_or_path, const std::string& b64_data);

}  // namespace tamsel::output
