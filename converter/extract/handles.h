#pragma once
// Owning handles for MuPDF objects, and the calls that give them. As in MuPDF, the verb says who
// owns: new, open and load give an Owned handle, which drops its object when it goes; a raw
// pointer only borrows. A handle must go before the context that made it (PdfReader holds the
// context and outlives every handle of its pages).
//
// The calls run MuPDF behind the C shims of mupdf_calls.h, pictures.h and collect_device.h and
// throw nothing: a handle comes back empty when MuPDF failed; where "none" is an answer of its
// own (no links, no outline), failure is std::nullopt and "none" an empty handle.

#include <mupdf/fitz.h>

#include <optional>
#include <string>
#include <utility>

#include "converter/extract/collect_device.h"
#include "converter/extract/pictures.h"
#include "converter/model/geometry.h"

namespace tamsel::converter::mupdf {

template <typename T, void (*drop)(fz_context*, T*)>
class Owned {
  public:
    Owned() = default;
    Owned(fz_context* ctx, T* ptr) noexcept : ctx_(ctx), ptr_(ptr) {}
    Owned(Owned&& other) noexcept : ctx_(other.ctx_), ptr_(std::exchange(other.ptr_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            reset();
            ctx_ = other.ctx_;
            ptr_ = std::exchange(other.ptr_, nullptr);
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { reset(); }

    T* get() const noexcept { return ptr_; }
    T* operator->() const noexcept { return ptr_; }
    T& operator*() const noexcept { return *ptr_; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

  private:
    void reset() noexcept {
        if (ptr_) drop(ctx_, std::exchange(ptr_, nullptr));
    }
    fz_context* ctx_ = nullptr;
    T* ptr_ = nullptr;
};

// The context is its own: dropped with everything it still holds.
inline void drop_context(fz_context*, fz_context* ctx) noexcept {
    fz_drop_context(ctx);
}

using OwnedContext = Owned<fz_context, drop_context>;
using OwnedDocument = Owned<fz_document, fz_drop_document>;
using OwnedPage = Owned<fz_page, fz_drop_page>;
using OwnedTextPage = Owned<fz_stext_page, fz_drop_stext_page>;
using OwnedGraphics = Owned<tamsel_page_graphics, tamsel_drop_page_graphics>;
using OwnedLinks = Owned<fz_link, fz_drop_link>;
using OwnedOutline = Owned<fz_outline, fz_drop_outline>;
using OwnedBuffer = Owned<fz_buffer, fz_drop_buffer>;
using OwnedFont = Owned<fz_font, fz_drop_font>;
using OwnedImage = Owned<fz_image, fz_drop_image>;
using OwnedPixmap = Owned<fz_pixmap, fz_drop_pixmap>;
using OwnedDisplayList = Owned<fz_display_list, fz_drop_display_list>;

// A context within `memory_limit` bytes and `seconds` (mupdf_limits.h), which says nothing on
// the standard error; empty when memory is short.
OwnedContext new_limited_context(size_t memory_limit, double seconds,
                                 size_t max_store = FZ_STORE_DEFAULT);
// A context of its own whose MuPDF memory and time count against `limited`'s, with a cache of
// at most `max_store` bytes; empty when memory is short.
OwnedContext new_context_sharing_limits(fz_context* limited, size_t max_store);
// Whether the context could be given MuPDF's document handlers.
bool register_document_handlers(fz_context* ctx);

OwnedDocument open_document(fz_context* ctx, const std::string& path);
std::optional<bool> opens_without_password(fz_context* ctx, fz_document* doc);
std::optional<int> count_pages(fz_context* ctx, fz_document* doc);
std::optional<OwnedOutline> load_outline(fz_context* ctx, fz_document* doc);
// The index of the page at `location`, -1 when it is no page.
std::optional<int> page_number(fz_context* ctx, fz_document* doc, fz_location location);

OwnedPage load_page(fz_context* ctx, fz_document* doc, int index);
// What running a page (placed by `ctm`) gives: its text, its other marks, and what its figures'
// pictures are drawn from.
struct PageContent {
    OwnedTextPage text;
    OwnedGraphics graphics;
    OwnedDisplayList drawing;
};
std::optional<PageContent> run_page(fz_context* ctx, fz_page* page, fz_matrix ctm);
std::optional<OwnedLinks> load_links(fz_context* ctx, fz_page* page);
// The index of the page an internal link points to, -1 when it points to none.
std::optional<int> link_target_page(fz_context* ctx, fz_document* doc, const char* uri);

// The image decoded whole, in grey or RGB (pictures.h says how).
OwnedPixmap decode_image(fz_context* ctx, fz_image* image);
// An image with a soft mask decoded whole, the mask as its (straight) alpha.
OwnedPixmap decode_masked_image(fz_context* ctx, fz_image* image);
// A stencil mask as the page paints it (pictures.h).
OwnedPixmap decode_stencil(fz_context* ctx, fz_image* image, uint32_t rgb, float alpha);
// The pixels of `pixmap` as the page shows them in `box` (pictures.h, tamsel_place_pixels).
OwnedPixmap place_pixels(fz_context* ctx, const fz_pixmap* pixmap, fz_matrix ctm, fz_rect box,
                         int width, int height, bool opaque);
// The part `area` of a page's drawing at `dpi`, without its text (pictures.h says how).
OwnedPixmap draw_area(fz_context* ctx, fz_display_list* drawing, fz_rect area, float dpi);
// The bytes a buffer holds, copied.
std::string bytes_of(fz_context* ctx, fz_buffer* buffer);

inline Rect rect_of(fz_rect r) {
    return {r.x0, r.y0, r.x1, r.y1};
}

}  // namespace tamsel::converter::mupdf
