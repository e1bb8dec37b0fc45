/* C, like the service's own shim: MuPDF reports errors with longjmp. */

#include "page_render.h"

#include <mupdf/fitz.h>
#include <stdlib.h>
#include <string.h>

/* Set as both the error and the warning callback, so MuPDF prints nothing; callers learn of a
   failure from return values alone. */
static void ignore_message(void* user, const char* message) {
    (void)user;
    (void)message;
}

static fz_context* new_context(void) {
    fz_context* ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
    if (ctx) {
        fz_set_error_callback(ctx, ignore_message, NULL);
        fz_set_warning_callback(ctx, ignore_message, NULL);
        fz_register_document_handlers(ctx);
    }
    return ctx;
}

/* Turns a MuPDF exception into NULL. The document holds its own reference to the stream, so the
   local one is dropped on success and failure alike; `data` is not copied and must outlive the
   document. */
static fz_document* open_pdf(fz_context* ctx, const char* data, size_t len) {
    fz_stream* stream = NULL;
    fz_document* doc = NULL;
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx) {
        stream = fz_open_memory(ctx, (const unsigned char*)data, len);
        doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
    }
    fz_always(ctx) fz_drop_stream(ctx, stream);
    fz_catch(ctx) doc = NULL;
    return doc;
}

int render_page_count(const char* data, size_t len) {
    fz_context* ctx = new_context();
    fz_document* doc = NULL;
    int count = -1;
    fz_var(count);
    if (!ctx) return -1;
    doc = open_pdf(ctx, data, len);
    if (doc) {
        fz_try(ctx) count = fz_count_pages(ctx, doc);
        fz_catch(ctx) count = -1;
    }
    fz_drop_document(ctx, doc);
    fz_drop_context(ctx);
    return count;
}

int render_page(const char* data, size_t len, int page, float zoom, unsigned char** pixels,
                int* width, int* height) {
    fz_context* ctx = new_context();
    fz_document* doc = NULL;
    fz_pixmap* pixmap = NULL;
    int failed = 0;
    /* Assigned inside fz_try and read after a possible longjmp: without fz_var, fz_always could
       see the old NULL and leak the pixmap. */
    fz_var(pixmap);
    fz_var(failed);
    *pixels = NULL;
    if (!ctx) return 1;
    doc = open_pdf(ctx, data, len);
    fz_try(ctx) {
        size_t size;
        /* Throwing here sends a failed opening through the same cleanup and return of 1 as a
           failed render. */
        if (!doc) fz_throw(ctx, FZ_ERROR_GENERIC, "cannot open");
        /* Without alpha a pixel is three bytes and rows lie end to end, so one memcpy takes them
           all: 612 by 792 points at zoom 1 make 1,454,112 bytes. Pages count from 0. */
        pixmap = fz_new_pixmap_from_page_number(ctx, doc, page, fz_scale(zoom, zoom),
                                                fz_device_rgb(ctx), 0);
        *width = fz_pixmap_width(ctx, pixmap);
        *height = fz_pixmap_height(ctx, pixmap);
        size = (size_t)*width * (size_t)*height * 3;
        *pixels = malloc(size ? size : 1);
        if (!*pixels) fz_throw(ctx, FZ_ERROR_GENERIC, "out of memory");
        memcpy(*pixels, fz_pixmap_samples(ctx, pixmap), size);
    }
    fz_always(ctx) fz_drop_pixmap(ctx, pixmap);
    fz_catch(ctx) failed = 1;
    fz_drop_document(ctx, doc);
    fz_drop_context(ctx);
    return failed;
}
