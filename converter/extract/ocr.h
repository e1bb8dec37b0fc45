#pragma once
// Text recognition for pages without a usable text layer (scans, faxes): the page is rendered,
// turned upright, straightened and read by Tesseract (a module loaded the first time a page
// needs it: ocr_module.h), and its lines and words come back as a
// page model, so that the passes after extraction treat them as any extracted text. Pictures in
// the scan stay pictures, cut to their area; the rest of the scan does not stay behind the text.

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "converter/convert.h"
#include "converter/model/page.h"

namespace tamsel::converter {

// Whether `page`, as extraction found it, should be recognised: always, never, or (automatic)
// when it has no text, or text that is mostly unmapped glyphs, over a picture.
bool needs_recognition(const PageModel& page, OcrMode mode);

struct RecognitionOptions {
    int threads = 0;  // recognisers working at once; 0: one per core
    // Called after each page with the number of pages done and the number to do, one call at
    // a time (from the recognising threads).
    std::function<void(int done, int total)> progress;
    const std::atomic<bool>* cancel = nullptr;  // stops before the next page when set
    size_t memory_limit = 0;                    // MuPDF memory of each recogniser's document
};

// Recognises the pages `indices` of the PDF at `pdf_path`. Per index, the page model read from
// the scan, or nothing where the page shows nothing to read (keep what extraction found).
// Throws std::runtime_error with a French message when recognition cannot start (no language
// data installed) or is stopped.
std::vector<std::optional<PageModel>> recognise_pages(const std::string& pdf_path,
                                                      const std::vector<int>& indices,
                                                      const RecognitionOptions& options);

// The Tesseract languages recognition uses: French and English, and any other installed.
// Loads the recognition module (Tesseract) on the first call; throws std::runtime_error with a
// French message when the module is missing or broken.
std::string recognition_languages();

}  // namespace tamsel::converter
