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
    // MuPDF's cache of a document unless told otherwise: its own default.
    static constexpr size_t default_cache_bytes = size_t{256} << 20;

    // Throws ConvertError (unreadable, needs_password, memory_limit) when the file cannot be
    // opened as a PDF. MuPDF may use `memory_limit` bytes and `seconds` in all (see
    // mupdf_limits.h), and its cache holds at most `cache_bytes`.
    explicit PdfReader(const std::string& path, size_t memory_limit = TAMSEL_MUPDF_MEMORY_LIMIT,
                       double seconds = 0, size_t cache_bytes = default_cache_bytes);
    // Another reader of `path`, for another thread: its MuPDF memory and time count against
    // those of `limits_of` (the limits last as long as one reader that shares them, so either
    // may go first), and MuPDF's cache of it holds at most `cache_bytes`. Throws as the first.
    PdfReader(const std::string& path, const PdfReader& limits_of, size_t cache_bytes);
    ~PdfReader();
    // A reader moved from may only be assigned or destroyed.
    PdfReader(PdfReader&&) noexcept;
    PdfReader& operator=(PdfReader&&) noexcept;

    int page_count() const;
    // The page as a model, read turned when its text runs down the page (PageModel::turned).
    // Throws ConvertError (unreadable) when the page cannot be read.
    PageModel extract_page(int index);
    // The document's outline (bookmarks) in order, with the page each entry points to: empty
    // when it has none, nullopt when it could not be read. Throws ConvertError (memory_limit,
    // time_limit) when a limit is why it could not.
    std::optional<std::vector<structure::OutlineEntry>> outline();
    // The TrueType font programs of pages first..last, each once; empty when they could not be
    // read (a document without them only shows its fonts' stand-ins).
    std::vector<FontFile> font_files(int first, int last);
    // Lets go of what MuPDF and the picture files keep for pages still to come: for the passes
    // after the last page was read, which need the memory.
    void release_caches();
    // Throws ConvertError (memory_limit, time_limit) once a limit was hit.
    void check_limits() const;
    // Throws ConvertError (time_limit) once the time is up.
    void check_time_limit() const;
    // The bytes MuPDF may use for this reader and those sharing its limits.
    size_t memory_limit() const;
    // How many of MuPDF's allocations for this reader the memory cap has refused so far: a page
    // read while the count rose may lack what could not be allocated.
    unsigned long memory_refusals() const;
    // Whether MuPDF had to rebuild the file's table of objects after it was opened (reading a
    // broken object on some page): pages read before and after may differ.
    bool repaired_since_open() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tamsel::converter
