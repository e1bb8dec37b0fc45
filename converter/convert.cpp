#include "converter/convert.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <thread>

#include "converter/docx/docx.h"
#include "converter/extract/extract.h"
#include "converter/extract/mupdf_limits.h"
#include "converter/extract/ocr.h"
#include "converter/extract/pages.h"
#include "converter/fit/flowing.h"
#include "converter/fit/table_continuation.h"
#include "converter/layout/footnotes.h"
#include "converter/layout/header_footer.h"
#include "converter/layout/layout.h"
#include "converter/layout/scripts.h"
#include "converter/layout/structure.h"
#include "converter/model/error.h"
#include "converter/passes.h"

namespace tamsel::converter {
int available_cores() {
#ifdef __linux__
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return CPU_COUNT(&allowed);
#endif
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

Document lay_out_document(std::vector<PageModel>& pages,
                          const std::vector<structure::OutlineEntry>& outline, int first_page,
                          const std::function<void(int done)>& after_page) {
    Document document;
    document.first_page = first_page;
    take_out_page_furniture(pages, document);
    const DocumentWords words = collect_words(pages);
    for (size_t i = 0; i < pages.size(); i++) {
        const size_t laid_out = document.sections.size();
        lay_out_page(pages[i], document, &words);
        for (size_t s = laid_out; s < document.sections.size(); s++)
            document.sections[s].page = static_cast<int>(i);
        pages[i] = PageModel{};  // its images are in the document now
        if (after_page) after_page(static_cast<int>(i) + 1);
    }
    take_out_footnotes(document);
    join_continued_tables(document);
    mark_headings_and_lists(document, outline);
    tag_east_asian_languages(document);
    return document;
}

namespace {

int cancel_set(void* flag) {
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// MuPDF contexts made on this thread while it lives abort their pages once `cancel` is set.
struct CancelWatch {
    explicit CancelWatch(const std::atomic<bool>* cancel) {
        if (cancel) tamsel_watch_stop_request(cancel_set, const_cast<std::atomic<bool>*>(cancel));
    }
    ~CancelWatch() { tamsel_watch_stop_request(nullptr, nullptr); }
};

// Pages without a usable text layer are read from their picture, in place of what extraction
// found on them.
void read_scanned_pages(const std::string& pdf_path, int first, std::vector<PageModel>& pages,
                        const ConvertOptions& options, int workers) {
    std::vector<int> wanted;
    for (size_t i = 0; i < pages.size(); i++)
        if (needs_recognition(pages[i], options.ocr)) wanted.push_back(first + static_cast<int>(i));
    if (wanted.empty()) return;
    RecognitionOptions recognition;
    recognition.progress = options.recognition_progress;
    recognition.cancel = options.cancel;
    recognition.memory_limit = options.memory_limit;
    recognition.threads = workers;
    std::vector<std::optional<PageModel>> read = recognise_pages(pdf_path, wanted, recognition);
    for (size_t k = 0; k < wanted.size(); k++) {
        PageModel& page = pages[static_cast<size_t>(wanted[k] - first)];
        // Recognition that read nothing on a page with pictures leaves the page as it is: its
        // pictures (a scan painted as one stencil mask) are all it shows.
        if (!read[k] || (read[k]->lines.empty() && read[k]->images.empty() && !page.images.empty()))
            continue;
        page = std::move(*read[k]);
    }
}

}  // namespace

void convert(const std::string& pdf_path, const std::string& docx_path,
             const ConvertOptions& options) {
    const CancelWatch watch(options.cancel);
    const auto check_cancel = [&] {
        if (options.cancel && options.cancel->load())
            throw ConvertError(ErrorKind::cancelled, "Conversion annulée");
    };
    PdfReader reader(pdf_path, options.memory_limit, options.time_limit_seconds);
    int count = reader.page_count();
    if (count == 0)
        throw ConvertError(ErrorKind::no_pages, "Le PDF « " + pdf_path + " » n'a aucune page");
    int first = options.first_page;
    int last = options.last_page < 0 ? count - 1 : options.last_page;
    if (first < 0 || first > last || last >= count)
        throw ConvertError(ErrorKind::pages_out_of_range, "Pages demandées hors du document (" +
                                                              std::to_string(count) + " pages)");

    int total = last - first + 1;
    if (total > options.max_pages)
        throw ConvertError(
            ErrorKind::too_many_pages,
            "Ce PDF a trop de pages pour être converti d'un coup : " + std::to_string(total) +
                " pages, la limite est de " + std::to_string(options.max_pages));
    // All pages first: headers and footers are what repeats across them.
    int workers = options.workers > 0 ? options.workers : available_cores();
    ReadingWatch reading;
    reading.progress = options.read_progress;
    if (options.cancel) reading.stopped = [&] { return options.cancel->load(); };
    std::vector<PageModel> pages;
    try {
        pages = extract_pages(reader, pdf_path, first, last, workers, reading);
    } catch (const std::exception&) {
        check_cancel();  // a page stopped by the cancel: a cancelled conversion
        throw;
    }
    check_cancel();
    try {
        read_scanned_pages(pdf_path, first, pages, options, workers);
    } catch (const std::exception&) {
        check_cancel();  // recognition stopped by the cancel: a cancelled conversion
        throw;
    }
    // An outline that cannot be read only costs the headings it would have marked.
    std::vector<structure::OutlineEntry> outline =
        reader.outline().value_or(std::vector<structure::OutlineEntry>{});
    for (auto& entry : outline)  // pages counted from the first converted one; others match none
        if (entry.page >= 0)
            entry.page = entry.page >= first && entry.page <= last ? entry.page - first : total;
    check_cancel();
    Document document = lay_out_document(pages, outline, first, [&](int done) {
        check_cancel();
        reader.check_limits();
        if (options.progress) options.progress(done, total);
    });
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
