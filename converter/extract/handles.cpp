/*
 * Turns the status codes and out-parameters of the C-style tamsel calls into C++ results that own
 * what they hold. A status of zero means success, and only then is the raw pointer wrapped or the
 * number returned. Failure comes back as an empty handle, or as nullopt where a null pointer, zero
 * or false can itself be an answer. Objects are wrapped together with the context that made them,
 * which MuPDF needs to drop them, so that context must outlive the handles.
 */
#include "converter/extract/handles.h"

#include "converter/extract/mupdf_calls.h"
#include "converter/extract/mupdf_limits.h"
#include "converter/extract/pictures.h"

namespace tamsel::converter::mupdf {

namespace {

// The context, saying nothing on the standard error.
OwnedContext quiet(fz_context* ctx) {
    // A null context skips the callbacks, which would write into it, and comes back as an empty
    // handle.
    if (ctx) {
        fz_set_warning_callback(
            ctx, [](void*, const char*) {}, nullptr);
        fz_set_error_callback(
            ctx, [](void*, const char*) {}, nullptr);
    }
    // The context is passed twice because it is both the object owned and the context used to drop
    // it.
    return OwnedContext(ctx, ctx);
}

}  // namespace

OwnedContext new_limited_context(size_t memory_limit, double seconds, size_t max_store) {
    return quiet(tamsel_new_limited_context_caching(memory_limit, seconds, max_store));
}

OwnedContext new_context_sharing_limits(fz_context* limited, size_t max_store) {
    return quiet(tamsel_new_context_sharing_limits(limited, max_store));
}

bool register_document_handlers(fz_context* ctx) {
    return tamsel_register_document_handlers(ctx) == 0;
}

OwnedDocument open_document(fz_context* ctx, const std::string& path) {
    fz_document* doc = nullptr;
    if (tamsel_open_document(ctx, path.c_str(), &doc) != 0) return {};
    return OwnedDocument(ctx, doc);
}

// There are three outcomes: nullopt when the check itself failed, otherwise true or false. Testing
// only whether the optional holds a value does not tell whether the document opens.
std::optional<bool> opens_without_password(fz_context* ctx, fz_document* doc) {
    int opens = 0;
    if (tamsel_opens_without_password(ctx, doc, &opens) != 0) return std::nullopt;
    return opens != 0;
}

std::optional<int> count_pages(fz_context* ctx, fz_document* doc) {
    int count = 0;
    if (tamsel_count_pages(ctx, doc, &count) != 0) return std::nullopt;
    return count;
}

// A null outline with status zero still yields a filled optional, which keeps a document that has
// no outline apart from a failed load.
std::optional<OwnedOutline> load_outline(fz_context* ctx, fz_document* doc) {
    fz_outline* outline = nullptr;
    if (tamsel_load_outline(ctx, doc, &outline) != 0) return std::nullopt;
    return OwnedOutline(ctx, outline);
}

std::optional<int> page_number(fz_context* ctx, fz_document* doc, fz_location location) {
    int page = -1;
    if (tamsel_page_number(ctx, doc, location, &page) != 0) return std::nullopt;
    return page;
}

OwnedPage load_page(fz_context* ctx, fz_document* doc, int index) {
    fz_page* page = nullptr;
    if (tamsel_load_page(ctx, doc, index, &page) != 0) return {};
    return OwnedPage(ctx, page);
}

// Text, graphics and drawing come from a single run and are returned together or not at all.
std::optional<PageContent> run_page(fz_context* ctx, fz_page* page, fz_matrix ctm) {
    fz_stext_page* text = nullptr;
    tamsel_page_graphics* graphics = nullptr;
    fz_display_list* drawing = nullptr;
    if (tamsel_run_page(ctx, page, ctm, &text, &graphics, &drawing) != 0) return std::nullopt;
    return PageContent{OwnedTextPage(ctx, text), OwnedGraphics(ctx, graphics),
                       OwnedDisplayList(ctx, drawing)};
}

std::optional<OwnedLinks> load_links(fz_context* ctx, fz_page* page) {
    fz_link* links = nullptr;
    if (tamsel_load_links(ctx, page, &links) != 0) return std::nullopt;
    return OwnedLinks(ctx, links);
}

// The -1 set here never signals failure, which is nullopt; a -1 inside the optional came from a
// call that succeeded, so callers must check for both.
std::optional<int> link_target_page(fz_context* ctx, fz_document* doc, const char* uri) {
    int page = -1;
    if (tamsel_link_target_page(ctx, doc, uri, &page) != 0) return std::nullopt;
    return page;
}

OwnedPixmap decode_image(fz_context* ctx, fz_image* image) {
    fz_pixmap* pixmap = nullptr;
    if (tamsel_decode_image(ctx, image, &pixmap) != 0) return {};
    return OwnedPixmap(ctx, pixmap);
}

OwnedPixmap decode_masked_image(fz_context* ctx, fz_image* image) {
    fz_pixmap* pixmap = nullptr;
    if (tamsel_decode_masked_image(ctx, image, &pixmap) != 0) return {};
    return OwnedPixmap(ctx, pixmap);
}

OwnedPixmap decode_stencil(fz_context* ctx, fz_image* image, uint32_t rgb, float alpha) {
    fz_pixmap* pixmap = nullptr;
    if (tamsel_decode_stencil(ctx, image, rgb, alpha, &pixmap) != 0) return {};
    return OwnedPixmap(ctx, pixmap);
}

OwnedPixmap place_pixels(fz_context* ctx, const fz_pixmap* pixmap, fz_matrix ctm, fz_rect box,
                         int width, int height, bool opaque) {
    fz_pixmap* placed = nullptr;
    if (tamsel_place_pixels(ctx, pixmap, ctm, box, width, height, opaque ? 1 : 0, &placed) != 0)
        return {};
    return OwnedPixmap(ctx, placed);
}

OwnedPixmap draw_area(fz_context* ctx, fz_display_list* drawing, fz_rect area, float dpi) {
    fz_pixmap* pixmap = nullptr;
    if (tamsel_draw_area(ctx, drawing, area, dpi, &pixmap) != 0) return {};
    return OwnedPixmap(ctx, pixmap);
}

std::string bytes_of(fz_context* ctx, fz_buffer* buffer) {
    unsigned char* data = nullptr;
    size_t len = fz_buffer_storage(ctx, buffer, &data);
    // The length is passed explicitly, so zero bytes inside the data are kept, and the string is a
    // copy that stays valid after the buffer is dropped.
    return std::string(reinterpret_cast<const char*>(data), len);
}

}  // namespace tamsel::converter::mupdf
