#include "converter/convert.h"

#include "converter/docx/docx.h"
#include "converter/extract/extract.h"
#include "converter/fit/flowing.h"
#include "converter/layout/layout.h"
#include "converter/layout/structure.h"
#include "converter/model/error.h"

namespace tamsel::converter {

void convert(const std::string& pdf_path, const std::string& docx_path,
             const ConvertOptions& options) {
    PdfReader reader(pdf_path, options.memory_limit, options.time_limit_seconds);
    int count = reader.page_count();
    if (count == 0)
        throw ConvertError(ErrorKind::no_pages, "Le PDF « " + pdf_path + " » n'a aucune page");
    int first = options.first_page;
    int last = options.last_page < 0 ? count - 1 : options.last_page;
    if (first < 0 || first > last || last >= count)
        throw ConvertError(ErrorKind::pages_out_of_range, "Pages demandées hors du document (" +
                                                              std::to_string(count) + " pages)");

    Document document;
    document.first_page = first;
    int total = last - first + 1;
    if (total > options.max_pages)
        throw ConvertError(
            ErrorKind::too_many_pages,
            "Ce PDF a trop de pages pour être converti d'un coup : " + std::to_string(total) +
                " pages, la limite est de " + std::to_string(options.max_pages));
    // All pages first: headers and footers are what repeats across them.
    std::vector<PageModel> pages;
    for (int index = first; index <= last; index++) {
        try {
            pages.push_back(reader.extract_page(index));
        } catch (const std::exception&) {
            reader.check_limits();  // a limit, when one was the cause, says more than the page
            throw;
        }
        reader.check_limits();
    }
    take_out_page_furniture(pages, document);
    const DocumentWords words = collect_words(pages);
    for (int index = first; index <= last; index++) {
        PageModel& page = pages[static_cast<size_t>(index - first)];
        lay_out_page(page, document, &words);
        reader.check_limits();
        page = PageModel{};  // its images are in the document now
        if (options.progress) options.progress(index - first + 1, total);
    }
    join_continued_tables(document);
    // An outline that cannot be read only costs the headings it would have marked.
    std::vector<structure::OutlineEntry> outline =
        reader.outline().value_or(std::vector<structure::OutlineEntry>{});
    for (auto& entry : outline)  // pages counted from the first converted one; others match none
        if (entry.page >= 0)
            entry.page = entry.page >= first && entry.page <= last ? entry.page - first : total;
    mark_headings_and_lists(document, outline);
    if (options.flowing) make_flowing(document);
    try {
        write_docx(document, docx_path);
    } catch (const ConvertError&) {
        throw;
    } catch (
        const std::runtime_error& error) {  // the package writer names the file it could not write
        throw ConvertError(ErrorKind::write_failed, error.what());
    }
}

}  // namespace tamsel::converter
