#pragma once
// convert_pdf: a PDF to DOCX, or to ODT through pandoc, by way of temporary files.

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>

namespace tamsel {

// True when pandoc was found at start-up; only the ODT conversion reads it.
extern bool HAS_PANDOC;

namespace documents {

struct ConvertedDocument {
    std::string bytes;
    std::string filename;  // the base name of the input's name with the target's extension
};

struct ConversionOptions {
    // Opens a PDF that needs one; "" for none. Kept in memory for the call only.
    std::string password;
    // Set by another thread to stop the conversion (a ConversionError, Cancelled, follows).
    const std::atomic<bool>* cancel = nullptr;
    // How far it is: `done` of `total` pages and a French text ("Conversion, page 3 sur 12").
    std::function<void(int done, int total, const std::string& message)> progress;
    // Pages read at once, each on a thread of its own; 0 for every core (the engine's default).
    int workers = 0;
};

// The failures a caller tells apart from the others (which are plain std::runtime_error).
enum class ConversionFailure { NeedsPassword, WrongPassword, Cancelled };

class ConversionError : public std::runtime_error {
  public:
    ConversionError(ConversionFailure kind, const std::string& text)
        : std::runtime_error(text), kind(kind) {}
    ConversionFailure kind;
};

// Converts the PDF bytes `pdf` to `target_format` ("docx" or "odt", exactly). Throws on
// failure with a message for the user; no temporary file of the request outlives the call.
ConvertedDocument convert_pdf(const std::string& pdf, const std::string& filename,
                              const std::string& target_format,
                              const ConversionOptions& options = {});

// Removes the temporary files of the conversions still running: for a program that ends
// without waiting for them.
void remove_temporary_files();

// The name a converted document goes back under: `filename` without its last extension
// (everything before the last "."; the whole name when it has none), ".", `target_format`.
std::string final_name(const std::string& filename, const std::string& target_format);

}  // namespace documents
}  // namespace tamsel
