/*
 * Converts in one pass: each page of the requested range is extracted and laid out into one
 * Document, in order, and the DOCX is written only after the last page.
 */
#include "converter.h"

#include <stdexcept>

#include "docx.h"
#include "extract.h"
#include "layout.h"

namespace tamsel::converter {

void convert(const std::string& pdf_path, const std::string& docx_path, const ConvertOptions& options) {
    PdfReader reader(pdf_path);
    int count = reader.page_count();
    if (count == 0) throw std::runtime_error("Le PDF « " + pdf_path + " » n'a aucune page");
    int first = options.first_page;
    int last = options.last_page < 0 ? count - 1 : options.last_page;
    // With 10 pages and last_page -1, last is 9; asking for 10 throws before a page is read.
    if (first < 0 || first > last || last >= count)
        throw std::runtime_error("Pages demandées hors du document (" + std::to_string(count) + " pages)");

    Document document;
    int total = last - first + 1;
    for (int index = first; index <= last; index++) {
        lay_out_page(reader.extract_page(index), document);
        if (options.progress) options.progress(index - first + 1, total);
    }
    write_docx(document, docx_path);
}

}  // namespace tamsel::converter
