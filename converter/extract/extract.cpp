/*
 * Reads one PDF through a MuPDF context and turns its pages, outline and fonts into the
 * converter's own model. Opening stores the context, the document, the page count and the picture
 * files in PdfReader::State, and the other methods work from that shared state. A page is loaded,
 * run into text, graphics and a display list, then assembled into a PageModel; when its text runs
 * down the page, the whole run is repeated in a turned frame. Failures arrive as empty optionals,
 * null handles or nonzero statuses, and become a ConvertError, an empty result or a skipped item.
 */
#include "converter/extract/extract.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "converter/analyse/figures.h"
#include "converter/extract/font_files.h"
#include "converter/extract/handles.h"
#include "converter/extract/mupdf_limits.h"
#include "converter/extract/page_pictures.h"
#include "converter/extract/page_text.h"
#include "converter/model/document.h"
#include "converter/model/error.h"

// MuPDF reports errors with setjmp/longjmp: every call that may throw runs in a C shim
// (mupdf_calls.c, collect_device.c, pictures.c) and comes back here as a status, through the
// handles of handles.h. What this file calls directly are accessors that cannot throw.

namespace tamsel::converter {
namespace {

// Outlines longer or deeper than this are no table of contents a reader follows; the limits
// keep a hostile file from costing unbounded time and stack.
constexpr size_t max_outline_entries = 10000;
// Entries start at level 1 and children are visited only below this level, so the deepest entry
// kept is at level 16.
constexpr int max_outline_depth = 16;

// A page loaded and run in the frame `ctm` places it in.
struct LoadedPage {
    mupdf::OwnedPage page;
    mupdf::PageContent content;
    fz_matrix ctm;
};

// Loads and runs the page at zero-based `index`; the message adds one, so index 0 is reported as
// page 1. A page that does not load leaves `content` empty, so both failures end in the same
// error. It names no limit as the cause: check_limits tells that.
LoadedPage load_and_run(fz_context* ctx, fz_document* doc, int index, fz_matrix ctm) {
    mupdf::OwnedPage page = mupdf::load_page(ctx, doc, index);
    std::optional<mupdf::PageContent> content;
    if (page) content = mupdf::run_page(ctx, page.get(), ctm);
    if (!content)
        throw ConvertError(ErrorKind::unreadable,
                           "Impossible de lire la page " + std::to_string(index + 1) + " du PDF");
    return {std::move(page), std::move(*content), ctm};
}

// The frame in which a page shown turned a quarter clockwise reads upright: turned back a
// quarter counter-clockwise, its top-left corner at the origin.
fz_matrix turned_back(fz_rect shown_bounds) {
    // On a 600 by 800 page at the origin the rotation maps (x, y) to (y, -x), so the box becomes x
    // 0 to 800 and y -600 to 0. The translation then adds 600 to y, giving an 800 by 600 page. It
    // has to come second in fz_concat, which applies its left matrix first.
    fz_matrix ctm = fz_rotate(-90);
    fz_rect r = fz_transform_rect(shown_bounds, ctm);
    return fz_concat(ctm, fz_translate(-r.x0, -r.y0));
}

void add_graphics(const tamsel_page_graphics& g, PageModel& model) {
    for (size_t i = 0; i < g.rule_count; i++)
        model.rules.push_back(Rule{mupdf::rect_of(g.rules[i].box), g.rules[i].rgb});
    for (size_t i = 0; i < g.stroke_count; i++) {
        const tamsel_found_stroke& s = g.strokes[i];
        model.strokes.push_back(PageStroke{s.a.x, s.a.y, s.b.x, s.b.y, s.width, s.rgb});
    }
    for (size_t i = 0; i < g.fill_count; i++)
        model.fills.push_back(
            PageFill{mupdf::rect_of(g.fills[i].box), g.fills[i].rgb, g.fills[i].rectangle != 0});
    for (size_t i = 0; i < g.shape_count; i++) model.shapes.push_back(mupdf::rect_of(g.shapes[i]));
}

std::vector<PageLink> read_links(fz_context* ctx, fz_document* doc, const LoadedPage& loaded) {
    std::vector<PageLink> links;
    std::optional<mupdf::OwnedLinks> loaded_links = mupdf::load_links(ctx, loaded.page.get());
    if (!loaded_links) return links;  // the page's text matters more than its links
    for (fz_link* link = loaded_links->get(); link; link = link->next) {
        if (!link->uri) continue;
        // The transform puts the box in the frame the lines were read in; without it the links of
        // a turned page would miss their text.
        Rect box = mupdf::rect_of(fz_transform_rect(link->rect, loaded.ctm));
        if (fz_is_external_link(ctx, link->uri)) {
            links.push_back(PageLink{box, link->uri});
        } else if (int target = mupdf::link_target_page(ctx, doc, link->uri).value_or(-1);
                   target >= 0) {
            // A link within the document goes to the bookmark at the start of its page.
            // Built by insert: g++ 12 sees a false -Wrestrict in "#" + std::string.
            std::string anchor = page_bookmark(target);
            anchor.insert(0, 1, '#');
            links.push_back(PageLink{box, std::move(anchor)});
        }
    }
    return links;
}

// The order of the steps matters: find_figures is given the model, so lines, graphics and images
// must be in it first. The drawn figures are appended after the page's own images.
PageModel model_of(fz_context* ctx, fz_document* doc, ImageFiles& files, const LoadedPage& loaded,
                   bool turned) {
    const fz_stext_page* text = loaded.content.text.get();
    const tamsel_page_graphics& graphics = *loaded.content.graphics;
    PageModel model;
    model.width = text->mediabox.x1 - text->mediabox.x0;
    model.height = text->mediabox.y1 - text->mediabox.y0;
    model.turned = turned;
    model.lines = read_lines(ctx, text);
    add_graphics(graphics, model);
    model.images = encode_images(files, graphics);
    // Drawn figures are kept as pictures; their labels are laid out over them.
    for (PageImage& picture :
         render_figures(ctx, loaded.content.drawing.get(), find_figures(model)))
        model.images.push_back(std::move(picture));
    model.links = read_links(ctx, doc, loaded);
    return model;
}

// Walks siblings in a loop and children by recursion, writing each parent before its children. The
// entry count is shared through `out`, so the cap holds for the whole tree. A missing title
// becomes an empty string and an unresolved page -1.
void walk_outline(fz_context* ctx, fz_document* doc, const fz_outline* item, int level,
                  std::vector<structure::OutlineEntry>& out) {
    for (; item && out.size() < max_outline_entries; item = item->next) {
        int page = mupdf::page_number(ctx, doc, item->page).value_or(-1);
        out.push_back({item->title ? item->title : "", level, page});
        if (level < max_outline_depth) walk_outline(ctx, doc, item->down, level + 1, out);
    }
}

}  // namespace

// The header repeats MuPDF's number; should the library's default change, the build stops here
// instead of the two drifting apart.
static_assert(PdfReader::default_cache_bytes == FZ_STORE_DEFAULT);

struct PdfReader::State {
    mupdf::OwnedContext ctx;  // first, so that it goes last
    mupdf::OwnedDocument doc;
    std::optional<ImageFiles> image_files;  // holds images of the document: goes before it
    int pages = 0;
    bool repaired_at_open = false;

    // Opens `path` in `ctx`, which it takes.
    void open(mupdf::OwnedContext context, const std::string& path);
};

namespace {

bool was_repaired(fz_context* ctx, fz_document* doc) {
    pdf_document* pdf = pdf_specifics(ctx, doc);
    return pdf && pdf_was_repaired(ctx, pdf);
}

}  // namespace

PdfReader::PdfReader(const std::string& path, size_t memory_limit, double seconds,
                     size_t cache_bytes)
    : state_(std::make_unique<State>()) {
    state_->open(mupdf::new_limited_context(memory_limit, seconds, cache_bytes), path);
}

PdfReader::PdfReader(const std::string& path, const PdfReader& limits_of, size_t cache_bytes)
    : state_(std::make_unique<State>()) {
    state_->open(mupdf::new_context_sharing_limits(limits_of.state_->ctx.get(), cache_bytes), path);
}

// Each step needs the one before it, and a failed step throws at once. The context moves into the
// state first, so whatever was opened before a throw is released with the state.
void PdfReader::State::open(mupdf::OwnedContext context, const std::string& path) {
    ctx = std::move(context);
    fz_context* c = ctx.get();
    if (!c) throw ConvertError(ErrorKind::memory_limit, "Mémoire insuffisante pour lire le PDF");
    if (!mupdf::register_document_handlers(c))
        throw ConvertError(ErrorKind::unreadable, "Impossible d'initialiser la lecture des PDF");
    doc = mupdf::open_document(c, path);
    // Three outcomes: empty when the document did not open or could not be asked, false when it
    // wants a password, true when it can be read.
    std::optional<bool> opens;
    if (doc) opens = mupdf::opens_without_password(c, doc.get());
    if (!opens)
        throw ConvertError(ErrorKind::unreadable, "Impossible d'ouvrir le PDF « " + path +
                                                      " » : ce n'est pas un PDF lisible");
    if (!*opens)
        throw ConvertError(ErrorKind::needs_password,
                           "Le PDF « " + path + " » est protégé par un mot de passe");
    std::optional<int> count = mupdf::count_pages(c, doc.get());
    if (!count || *count < 0)
        throw ConvertError(ErrorKind::unreadable,
                           "Impossible de lire les pages du PDF « " + path + " »");
    pages = *count;
    // Taken after the pages were counted, so a repair made while opening or counting is not
    // reported later by repaired_since_open.
    repaired_at_open = was_repaired(c, doc.get());
    image_files.emplace(c);
}

// Defaulted here because State is complete only in this file, and unique_ptr needs the full type
// to delete it.
PdfReader::~PdfReader() = default;
PdfReader::PdfReader(PdfReader&&) noexcept = default;
PdfReader& PdfReader::operator=(PdfReader&&) noexcept = default;

unsigned long PdfReader::memory_refusals() const {
    return tamsel_memory_refusals(state_->ctx.get());
}

bool PdfReader::repaired_since_open() const {
    return !state_->repaired_at_open && was_repaired(state_->ctx.get(), state_->doc.get());
}

int PdfReader::page_count() const {
    return state_->pages;
}

void PdfReader::release_caches() {
    fz_context* ctx = state_->ctx.get();
    // emplace destroys the old picture files before making new ones. That comes before emptying
    // the store, since images they still hold would stay in memory after the store let go of them.
    state_->image_files.emplace(ctx);
    fz_empty_store(ctx);
}

void PdfReader::check_limits() const {
    fz_context* ctx = state_->ctx.get();
    // Memory is checked before time, so when both limits were hit the memory error is thrown. The
    // shift turns bytes into Mio: 536870912 >> 20 is 512.
    if (tamsel_memory_limit_hit(ctx))
        throw ConvertError(ErrorKind::memory_limit,
                           "Ce PDF demande trop de mémoire pour être converti (plus de " +
                               std::to_string(tamsel_memory_limit_of(ctx) >> 20) + " Mio)");
    check_time_limit();
}

size_t PdfReader::memory_limit() const {
    return tamsel_memory_limit_of(state_->ctx.get());
}

void PdfReader::check_time_limit() const {
    fz_context* ctx = state_->ctx.get();
    if (tamsel_time_limit_hit(ctx))
        throw ConvertError(ErrorKind::time_limit,
                           "La conversion de ce PDF prend trop de temps : elle est arrêtée après " +
                               std::to_string(int(tamsel_time_limit_of(ctx))) + " secondes");
}

std::optional<std::vector<structure::OutlineEntry>> PdfReader::outline() {
    fz_context* ctx = state_->ctx.get();
    std::optional<mupdf::OwnedOutline> root = mupdf::load_outline(ctx, state_->doc.get());
    if (!root) {
        check_limits();
        return std::nullopt;
    }
    std::vector<structure::OutlineEntry> entries;
    walk_outline(ctx, state_->doc.get(), root->get(), 1, entries);
    return entries;
}

std::vector<FontFile> PdfReader::font_files(int first, int last) {
    fz_context* ctx = state_->ctx.get();
    tamsel_font_file* read = nullptr;
    int count = 0;
    if (tamsel_read_font_files(ctx, state_->doc.get(), first, last, &read, &count) != 0) return {};
    std::vector<FontFile> files;
    // Copying may throw std::bad_alloc, and the C arrays have no destructor, so they are released
    // on both ways out.
    try {
        for (int i = 0; i < count; i++) {
            const tamsel_font_file& f = read[i];
            FontFile& file = files.emplace_back();
            file.pdf_name = f.name;
            file.bytes.assign(reinterpret_cast<const char*>(f.data), f.size);
            for (int k = 0; k < f.pairs; k++)
                file.glyph_chars.emplace_back(f.glyph_chars[2 * k], f.glyph_chars[2 * k + 1]);
        }
    } catch (...) {
        tamsel_drop_font_files(ctx, read, count);
        throw;
    }
    tamsel_drop_font_files(ctx, read, count);
    return files;
}

PageModel PdfReader::extract_page(int index) {
    fz_context* ctx = state_->ctx.get();
    fz_document* doc = state_->doc.get();
    fz_rect shown_bounds;
    {
        // The first pass reads the page as shown. Only when its text runs down is the page read
        // again; from the first pass just the box is kept, as turned_back needs it.
        LoadedPage shown = load_and_run(ctx, doc, index, fz_identity);
        if (!text_runs_down(shown.content.text.get()))
            return model_of(ctx, doc, *state_->image_files, shown, false);
        shown_bounds = shown.content.text->mediabox;
    }  // let go of the page as shown before reading it again
    LoadedPage turned = load_and_run(ctx, doc, index, turned_back(shown_bounds));
    return model_of(ctx, doc, *state_->image_files, turned, true);
}

}  // namespace tamsel::converter
