#pragma once
// Reading and rewriting the document information of a PDF held in memory.

#include <nlohmann/json.hpp>
#include <string>

namespace tamsel::documents {

// The metadata set of the PDF `pdf` (its bytes): an object of text members. Throws on bytes
// that are not a readable PDF.
nlohmann::ordered_json get_metadata(const std::string& pdf);

// The PDF rewritten with the six editable fields taken from `meta_input` (a missing member is
// the empty text). Throws on failure; the input is never changed.
std::string set_metadata(const std::string& pdf, const nlohmann::ordered_json& meta_input);

}  // namespace tamsel::documents
