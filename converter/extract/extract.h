#pragma once
// Extraction: reads a PDF with MuPDF and describes each page as a PageModel.

#include <memory>
#include <string>
#include <vector>

#include "converter/extract/mupdf_limits.h"
#include "converter/layout/headings.h"
#include "converter/model/document.h"
#include "converter/model/page.h"

namespace tamsel::converter {

// An open PDF with its own MuPDF context; use one per thread.
class PdfReader {
  public:
    // Throws std::runtime_error with a French message when the file cannot be opened as a PDF
    // or needs a password.
    // MuPDF may use `memory_limit` bytes and `seconds` in all (see mupdf_limits.h).
    explicit PdfReader(const std::string& path, size_t memory_limit = TAMSEL_MUPDF_MEMORY_LIMIT,
                       double seconds = 0);
    ~PdfReader();
    PdfReader(const PdfReader&) = delete;
    PdfReader& operator=(const PdfReader&) = delete;

    int page_count() const;
    // Throws std::runtime_error when the page cannot be read.
    PageModel extract_page(int index);
    // The document's outline (bookmarks) in order, with the page each entry points to; empty
    // when it has none or it cannot be read.
    std::vector<structure::OutlineEntry> outline();
    // Throws std::runtime_error with a French message once the memory or time limit was hit.
    void check_limits() const;

  private:
    // The page as shown or, `turned`, a quarter turn counter-clockwise from it. Read as shown,
    // it comes back empty but for `turned` when its text should rather be read turned.
    PageModel read_page(int index, bool turned);
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tamsel::converter
