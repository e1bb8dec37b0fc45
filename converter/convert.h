#pragma once
// The PDF-to-DOCX engine: rebuilds a range of a PDF file's pages as an editable DOCX file.

#include <atomic>
#include <functional>
#include <string>

#include "converter/limits.h"
#include "converter/model/error.h"

namespace tamsel::converter {

// In the flowing form (ConvertOptions::flowing), the first paragraph of a page the PDF starts on
// purpose begins with this invisible character (WORD JOINER): the page break that a reader of
// the flow alone has no other way to carry.
inline constexpr char32_t flowing_page_break = U'\u2060';
// Likewise, the first paragraph of a section whose columns differ from those of the section
// before begins with this one (INVISIBLE SEPARATOR), after the page break's when both are there:
// a flow reader keeps no sections, and a page set in columns throughout would squeeze a title
// or a wide table into one of them.
inline constexpr char32_t flowing_columns_change = U'\u2063';

// When pages are read from their picture (text recognition) instead of their text layer.
enum class OcrMode {
    automatic,  // pages without a usable text layer (scans)
    always,     // every page, whatever text it carries
    never,
};

struct ConvertOptions {
    int first_page = 0;  // index of the first page to convert
    int last_page = -1;  // index of the last page, -1 for the document's last page
    // Called after each page with the number of pages done and the number to do.
    std::function<void(int done, int total)> progress;
    OcrMode ocr = OcrMode::automatic;
    // Called after each page read from its picture, with the pages done and the pages to read.
    std::function<void(int done, int total)> recognition_progress;
    // Called after each page read from the PDF, before any is laid out, as `progress`.
    std::function<void(int done, int total)> read_progress;
    // Set by another thread to stop the conversion: it stops within the page being read (MuPDF's
    // cookie) and throws ConvertError (cancelled).
    const std::atomic<bool>* cancel = nullptr;
    // What one conversion may cost (limits.h says why); beyond, convert throws a French
    // message that names the limit.
    int max_pages = TAMSEL_MAX_PAGES;
    size_t memory_limit = TAMSEL_MUPDF_MEMORY_LIMIT;
    double time_limit_seconds = TAMSEL_CONVERSION_SECONDS;
    // Pages read (and scanned pages recognised) at once, each by a thread of its own; 0 for as
    // many as the machine has cores. The DOCX is the same bytes whatever the number.
    int workers = 0;
    // Writes the document in its flowing form (fit/flowing.h): for a converter that keeps only
    // the text flow, such as pandoc on the way to ODT. The DOCX then no longer shows the pages.
    bool flowing = false;
};

// The cores this process may run on (fewer than the machine's when it is pinned to some): the
// workers of ConvertOptions::workers = 0.
int available_cores();

// Converts `pdf_path` to the DOCX `docx_path`. Throws ConvertError, whose kind says what went
// wrong and whose text the user reads, when the PDF cannot be read, a limit is passed or the
// DOCX cannot be written; no DOCX is left then.
void convert(const std::string& pdf_path, const std::string& docx_path,
             const ConvertOptions& options = {});

}  // namespace tamsel::converter
