#include "converter/convert.h"

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "converter/analyse/font_files.h"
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
#include "converter/model/page_record.h"
#include "converter/model/spill_file.h"
#include "converter/passes.h"

namespace tamsel::converter {
int available_cores() {
#ifdef __linux__
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return CPU_COUNT(&allowed);
#endif
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

namespace {

// Text grows a character at a time while a page is laid out: what it holds of a long
// document's memory is its length, not the room it grew into.
void compact(Paragraph& paragraph) {
    for (Run& run : paragraph.runs) run.text.shrink_to_fit();
    paragraph.runs.shrink_to_fit();
}

void compact(Section& section) {
    for (Block& block : section.blocks) {
        if (auto* p = std::get_if<Paragraph>(&block)) {
            compact(*p);
            continue;
        }
        for (auto& row : std::get<Table>(block).rows)
            for (TableCell& cell : row) {
                for (Paragraph& p : cell.paragraphs) compact(p);
                cell.paragraphs.shrink_to_fit();
            }
    }
    section.blocks.shrink_to_fit();
}

}  // namespace

Document lay_out_document(PageSource& pages, const std::vector<structure::OutlineEntry>& outline,
                          int first_page, const std::function<void(int done)>& after_page) {
    Document document;
    document.first_page = first_page;
    document.pictures = pages.picture_store();
    const std::vector<std::vector<bool>> furniture = find_page_furniture(pages, document);
    const auto furniture_of = [&](int page) {
        return static_cast<size_t>(page) < furniture.size() ? &furniture[static_cast<size_t>(page)]
                                                            : nullptr;
    };
    DocumentWords words;
    for (int i = 0; i < pages.count(); i++)
        pages.visit(
            i, [&](const PageModel& page) { collect_page_words(page, furniture_of(i), words); });
    for (int i = 0; i < pages.count(); i++) {
        PageModel page = pages.take(i);
        if (const std::vector<bool>* removed = furniture_of(i)) remove_furniture(page, *removed);
        const size_t laid_out = document.sections.size();
        lay_out_page(page, document, &words);
        for (size_t s = laid_out; s < document.sections.size(); s++) {
            document.sections[s].page = i;
            compact(document.sections[s]);
        }
        if (after_page) after_page(i + 1);
    }
    place_furniture_in_margins(document);
    take_out_footnotes(document);
    join_continued_tables(document);
    clear_furniture_from_content(document);
    mark_headings_and_lists(document, outline);
    tag_east_asian_languages(document);
    return document;
}

Document lay_out_document(std::vector<PageModel>& pages,
                          const std::vector<structure::OutlineEntry>& outline, int first_page,
                          const std::function<void(int done)>& after_page) {
    PagesInMemory source(pages);
    return lay_out_document(source, outline, first_page, after_page);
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

// What the search for headers and footers needs of a page, as bytes set aside beside it, and
// back.
template <class T>
void put_value(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
T value_of(std::string_view& in) {
    T value;
    if (in.size() < sizeof value) throw std::runtime_error("furniture record cut short");
    std::memcpy(&value, in.data(), sizeof value);
    in.remove_prefix(sizeof value);
    return value;
}

std::string furniture_record(const structure::FurnitureInput& in) {
    std::string out;
    put_value(out, in.width);
    put_value(out, in.height);
    put_value(out, in.count);
    put_value(out, in.lines.size());
    for (const structure::FurnitureInput::Line& line : in.lines) {
        put_value(out, line.box);
        put_value(out, line.index);
        put_value(out, line.text.size());
        out += line.text;
    }
    put_value(out, in.vertical_rules.size());
    for (const Rect& rule : in.vertical_rules) put_value(out, rule);
    return out;
}

structure::FurnitureInput furniture_of_record(std::string_view in) {
    structure::FurnitureInput out;
    out.width = value_of<double>(in);
    out.height = value_of<double>(in);
    out.count = value_of<int>(in);
    out.lines.resize(value_of<size_t>(in));
    for (structure::FurnitureInput::Line& line : out.lines) {
        line.box = value_of<Rect>(in);
        line.index = value_of<int>(in);
        const auto size = value_of<size_t>(in);
        if (in.size() < size) throw std::runtime_error("furniture record cut short");
        line.text = in.substr(0, size);
        in.remove_prefix(size);
    }
    out.vertical_rules.resize(value_of<size_t>(in));
    for (Rect& rule : out.vertical_rules) rule = value_of<Rect>(in);
    return out;
}

// The pages read, set aside on disk as they come from the readers, with what the search for
// headers and footers needs of them: memory holds a few pages, whatever the document's length.
// Nothing of a page stays in memory from its reading: what a reader's thread keeps pins the
// memory freed around it in the thread's own malloc arena, out of reach of the passes after.
class SpilledPages final : public PageSource {
  public:
    SpilledPages(int count, OcrMode ocr)
        : ocr_(ocr),
          places_(static_cast<size_t>(count)),
          furniture_(static_cast<size_t>(count)),
          unread_(static_cast<size_t>(count)),
          pictured_(static_cast<size_t>(count)),
          drawn_(static_cast<size_t>(count)) {}

    void put(int index, const PageModel& page) {
        const auto at = static_cast<size_t>(index);
        count_font_use(page, font_uses_);
        unread_[at] = needs_recognition(page, ocr_);
        pictured_[at] = !page.images.empty();
        drawn_[at] = !page.rules.empty() || !page.strokes.empty() || !page.fills.empty() ||
                     !page.shapes.empty();
        places_[at] = file_.append(page_record(page));
        furniture_[at] = file_.append(furniture_record(furniture_input_of(page, count() == 1)));
    }
    bool has_pictures(int index) const { return pictured_[static_cast<size_t>(index)]; }
    bool has_drawings(int index) const { return drawn_[static_cast<size_t>(index)]; }
    // The pages without a usable text layer, to be read from their picture.
    std::vector<int> unread() const {
        std::vector<int> pages;
        for (size_t i = 0; i < unread_.size(); i++)
            if (unread_[i]) pages.push_back(static_cast<int>(i));
        return pages;
    }

    int count() const override { return static_cast<int>(places_.size()); }
    structure::FurnitureInput furniture_input(int index) override {
        return furniture_of_record(file_.read(furniture_[static_cast<size_t>(index)]));
    }
    void visit(int index, const std::function<void(const PageModel&)>& look) override {
        look(take(index));
    }
    PageModel take(int index) override {
        PageModel page = page_of_record(file_.read(places_[static_cast<size_t>(index)]));
        carried_.mark(page);
        return page;
    }
    const FontUses& font_uses() const { return font_uses_; }
    void carry(CarriedFonts carried) { carried_ = std::move(carried); }
    std::vector<EmbeddedFont> carried_fonts() { return std::move(carried_.fonts); }
    std::shared_ptr<PictureStore> picture_store() override {
        return std::make_shared<PictureStore>();
    }

  private:
    const OcrMode ocr_;
    SpillFile file_;
    std::vector<SpillFile::Place> places_;
    std::vector<SpillFile::Place> furniture_;
    std::vector<bool> unread_;
    FontUses font_uses_;    // of the pages put, for the fonts the document may carry
    CarriedFonts carried_;  // marks the pages taken
    std::vector<bool> pictured_;
    std::vector<bool> drawn_;  // vector drawings: rules, strokes, fills or shapes
};

// Recognition reads a page's picture, rules and boxes included, as text only: the drawings of
// the page as extracted go with the text it read, when the page kept its size and turn. The
// straight pieces only: curves and other shapes may be the letters themselves, drawn as paths.
void keep_drawings(const PageModel& extracted, PageModel& read) {
    constexpr double same_size = 2;  // points: the picture's size rounded to whole pixels
    if (read.turned != extracted.turned || std::fabs(read.width - extracted.width) > same_size ||
        std::fabs(read.height - extracted.height) > same_size)
        return;
    read.rules = extracted.rules;
    read.strokes = extracted.strokes;
    for (const PageFill& fill : extracted.fills)
        if (fill.rectangle) read.fills.push_back(fill);
}

// Pages without a usable text layer are read from their picture, in place of what extraction
// found on them.
void read_scanned_pages(const std::string& pdf_path, int first, SpilledPages& pages,
                        const ConvertOptions& options, int workers) {
    std::vector<int> wanted = pages.unread();
    if (wanted.empty()) return;
    for (int& page : wanted) page += first;
    RecognitionOptions recognition;
    recognition.progress = options.recognition_progress;
    recognition.cancel = options.cancel;
    recognition.memory_limit = options.memory_limit;
    recognition.threads = workers;
    std::vector<std::optional<PageModel>> read = recognise_pages(pdf_path, wanted, recognition);
    for (size_t k = 0; k < wanted.size(); k++) {
        const int index = wanted[k] - first;
        // Recognition that read nothing on a page with pictures or drawings leaves the page as
        // it is: its pictures (a scan painted as one stencil mask) or its rules are all it shows.
        if (!read[k] ||
            (read[k]->lines.empty() &&
             ((read[k]->images.empty() && pages.has_pictures(index)) || pages.has_drawings(index))))
            continue;
        if (pages.has_drawings(index)) keep_drawings(pages.take(index), *read[k]);
        pages.put(index, *read[k]);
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
    std::optional<PdfReader> open_reader;
    open_reader.emplace(pdf_path, options.memory_limit, options.time_limit_seconds,
                        TAMSEL_CONVERSION_CACHE_BYTES);
    PdfReader& reader = *open_reader;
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
    SpilledPages pages(total, options.ocr);
    try {
        extract_pages(
            reader, pdf_path, first, last, workers,
            [&](int index, PageModel&& page) { pages.put(index, page); }, reading);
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
    // Before layout: a span in a font the document carries is fitted by the PDF's own widths.
    pages.carry(carry_fonts(reader.font_files(first, last), pages.font_uses()));
    reader.release_caches();
    Document document = lay_out_document(pages, outline, first, [&](int done) {
        check_cancel();
        reader.check_limits();
        if (options.progress) options.progress(done, total);
        // The last page read: MuPDF's memory goes before the passes over the whole document.
        if (done == total) open_reader.reset();
    });
    document.fonts = pages.carried_fonts();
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
