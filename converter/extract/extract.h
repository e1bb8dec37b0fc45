#pragma once
// Extraction: reads a PDF with MuPDF and describes each page as a PageModel.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "converter/limits.h"
#include "converter/model/page.h"

namespace tamsel::converter {

// An open PDF with its own MuPDF context; use one per thread. Everything MuPDF made for it is
// released with it.
class PdfReader {
  public:
    // Throws ConvertError (unreadable, needs_password, memory_limit) when the file cannot be
    // opened as a PDF. MuPDF may use `memory_limit` bytes and `seconds` in all (see
    // mupdf_limits.h).
    explicit PdfReader(const std::string& path, size_t memory_limit = TAMSEL_MUPDF_MEMORY_LIMIT,
                       double seconds = 0);
    ~PdfReader();
    PdfReader(const PdfReader&) = delete;
    PdfReader& operator=(const PdfReader&) = delete;

    int page_count() const;
    // The page as a model, read turned when its text runs down the page (PageModel::turned).
    // Throws ConvertError (unreadable) when the page cannot be read.
    PageModel extract_page(int index);
    // The document's outline (bookmarks) in order, with the page each entry points to: empty
    // when it has none, nullopt when it could not be read. Throws ConvertError (memory_limit,
    // time_limit) when a limit is why it could not.
    std::optional<std::vector<structure::OutlineEntry>> outline();
    // Throws ConvertError (memory_limit, time_limit) once a limit was hit.
    void check_limits() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tamsel::converter
