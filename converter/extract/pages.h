#pragma once
// A document's pages read on several threads at once, in page order.

#include <functional>
#include <string>
#include <vector>

#include "converter/extract/extract.h"
#include "converter/model/page.h"

namespace tamsel::converter {

// What the caller hears of the reading, and how it stops it.
struct ReadingWatch {
    // After each page read: the pages read so far and the pages to read. One call at a time,
    // from the reading threads.
    std::function<void(int done, int total)> progress;
    // Asked before each page: once it answers true, no page more is read, and those read so far
    // are returned.
    std::function<bool()> stopped;
};

// Where each page read goes: its index counted from `first`, and its model. Called one at a time,
// from the reading threads, in any order; a page may come again (read again alone), and then
// replaces what came before.
using PageArrival = std::function<void(int index, PageModel&& page)>;

// The models of pages `first` to `last` of the PDF at `path`, which `reader` has open, handed to
// `arrival`: the same models as reader.extract_page would give one after the other, read by up
// to `workers` threads at once (the calling thread with `reader`, the others each with a reader
// of its own within `reader`'s limits). Throws what the first page that fails to be read would
// throw on one thread, after the limits checked as reader.check_limits does after each page.
// `reader` may be replaced by a new reader of the same file (when MuPDF had to repair the file
// while the pages were read, they are read again, on one thread). False when `watch` stopped
// the reading.
bool extract_pages(PdfReader& reader, const std::string& path, int first, int last, int workers,
                   const PageArrival& arrival, const ReadingWatch& watch = {});

}  // namespace tamsel::converter
