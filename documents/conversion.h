#pragma once
// convert_pdf: a PDF to DOCX, or to ODT through pandoc, by way of temporary files.

#include <string>

namespace tamsel {

// True when pandoc was found at start-up; only the ODT conversion reads it.
extern bool HAS_PANDOC;

namespace documents {

struct ConvertedDocument {
    std::string bytes;
    std::string filename;  // the base name of the input's name with the target's extension
};

// Converts the PDF bytes `pdf` to `target_format` ("docx" or "odt", exactly). Throws on
// failure with a message for the user; no temporary file of the request outlives the call.
ConvertedDocument convert_pdf(const std::string& pdf, const std::string& filename,
                              const std::string& target_format);

// The name a converted document goes back under: `filename` without its last extension
// (everything before the last "."; the whole name when it has none), ".", `target_format`.
std::string final_name(const std::string& filename, const std::string& target_format);

}  // namespace documents
}  // namespace tamsel
