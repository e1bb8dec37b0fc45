/*
 * Draws the first page of a PDF to PNG bytes under a time limit, a memory limit and an optional
 * cancel flag. render_thumbnail() creates a context that carries the limits, has the shim draw,
 * then tests the specific causes of a stop before the general failure, so that the message names
 * the real one. Smart pointers release the PNG buffer and the context on every way out.
 */
#include "thumbnail.h"

#include <memory>
#include <stdexcept>

#include "converter/extract/mupdf_limits.h"
#include "page_shim.h"
#include "pdf_shim.h"

namespace tamsel::documents {
namespace {

// A page that should draw in a blink must not hold a worker for long.
constexpr double kThumbnailSeconds = 20;

struct ContextDrop {
    void operator()(fz_context* ctx) const { fz_drop_context(ctx); }
};

struct BufferDrop {
    fz_context* ctx;
    void operator()(fz_buffer* buffer) const { fz_drop_buffer(ctx, buffer); }
};

// Contexts made while it lives abort their drawing once `cancel` is set.
struct CancelWatch {
    explicit CancelWatch(const std::atomic<bool>* cancel) {
        // The callback is a plain function pointer and cannot capture, so the flag travels as its
        // void* argument, with const cast away only for the trip.
        if (cancel)
            tamsel_watch_stop_request(
                [](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; },
                const_cast<std::atomic<bool>*>(cancel));
    }
    ~CancelWatch() { tamsel_watch_stop_request(nullptr, nullptr); }
};

}  // namespace

Thumbnail render_thumbnail(const std::string& pdf, int longest, const std::atomic<bool>* cancel) {
    std::unique_ptr<fz_context, ContextDrop> ctx;
    {
        // The watch is needed only while the context is made, and its destructor clears the
        // registration before any drawing starts.
        const CancelWatch watch(cancel);
        ctx.reset(tamsel_new_limited_context(TAMSEL_MUPDF_MEMORY_LIMIT, kThumbnailSeconds));
    }
    if (!ctx) throw std::runtime_error("Mémoire insuffisante pour dessiner la première page");
    // MuPDF prints warnings and errors to stderr by default; the empty callbacks keep it quiet.
    fz_set_warning_callback(
        ctx.get(), [](void*, const char*) {}, nullptr);
    fz_set_error_callback(
        ctx.get(), [](void*, const char*) {}, nullptr);

    fz_buffer* png = nullptr;
    Thumbnail thumbnail;
    int locked = 0;
    const bool failed =
        shim_first_page_png(ctx.get(), reinterpret_cast<const unsigned char*>(pdf.data()),
                            pdf.size(), longest, &png, &thumbnail.width, &thumbnail.height,
                            &locked) != 0;
    // Declared after ctx and so destroyed before it, as dropping the buffer needs a live context.
    // A null png is never passed to the deleter.
    const std::unique_ptr<fz_buffer, BufferDrop> owned(png, BufferDrop{ctx.get()});
    // A drawing cut short by the cookie still comes back: say why it stopped.
    if (cancel && cancel->load()) throw std::runtime_error("Dessin de la première page annulé");
    if (tamsel_time_limit_hit(ctx.get()))
        throw std::runtime_error("La première page de ce PDF prend trop de temps à dessiner");
    if (tamsel_memory_limit_hit(ctx.get()))
        throw std::runtime_error("La première page de ce PDF demande trop de mémoire");
    if (failed) throw std::runtime_error("La première page de ce PDF n'a pas pu être dessinée");
    if (locked)
        throw std::runtime_error(
            "Ce PDF est protégé par un mot de passe : sa première page ne peut pas être montrée");
    const unsigned char* bytes = nullptr;
    const size_t size = shim_buffer_data(ctx.get(), png, &bytes);
    // The bytes belong to the buffer, so they are copied before owned drops it.
    thumbnail.png.assign(reinterpret_cast<const char*>(bytes), size);
    return thumbnail;
}

}  // namespace tamsel::documents
