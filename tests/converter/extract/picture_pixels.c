/* C, like the engine's own shims: MuPDF reports errors with longjmp. */

#include "picture_pixels.h"

#include <mupdf/fitz.h>
#include <stdlib.h>
#include <string.h>

/* Turns a picture file or one PDF page into plain RGB bytes through MuPDF. Both entry points run
   the same course: a context of their own with messages silenced, the engine's objects built
   inside fz_try, rgb_copy to flatten the pixmap, the objects dropped in fz_always, and a throw
   turned into a return of 1. No MuPDF object outlives a call; on success only the malloc'd pixels
   do, and the caller frees them. */
static void ignore_message(void* user, const char* message) {
    (void)user, (void)message;
}

static fz_context* new_context(void) {
    fz_context* ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
    if (ctx) {
        fz_set_error_callback(ctx, ignore_message, NULL);
        fz_set_warning_callback(ctx, ignore_message, NULL);
    }
    return ctx;
}

/* The pixmap's pixels in RGB without alpha, malloc'd, transparent parts over a white page;
   throws. */
static unsigned char* rgb_copy(fz_context* ctx, fz_pixmap* pix, int* width, int* height) {
    fz_pixmap* rgb = NULL;
    unsigned char* out = NULL;
    /* Both are set inside fz_try and read after a possible longjmp; without fz_var the compiler
       could leave a stale value here. */
    fz_var(rgb);
    fz_var(out);
    fz_try(ctx) {
        rgb = fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), NULL, NULL, fz_default_color_params,
                                pix->alpha);
        *width = rgb->w;
        *height = rgb->h;
        /* The extra byte keeps the request above zero for an empty pixmap, where malloc(0) may
           return NULL and pass for a lack of memory. */
        out = malloc((size_t)rgb->w * (size_t)rgb->h * 3 + 1);
        if (!out) fz_throw(ctx, FZ_ERROR_GENERIC, "out of memory");
        for (int y = 0; y < rgb->h; y++) {
            const unsigned char* src = rgb->samples + (ptrdiff_t)y * rgb->stride;
            unsigned char* dst = out + (size_t)y * (size_t)rgb->w * 3;
            /* With alpha, n is 4 and no sum passes 255: half-transparent red stored as 128, 0, 0
               with a = 128 becomes 255, 127, 127. */
            for (int x = 0; x < rgb->w; x++)
                for (int c = 0; c < 3; c++) /* premultiplied: white shows through by 255 - a */
                    dst[3 * x + c] = (unsigned char)(src[x * rgb->n + c] +
                                                     (rgb->alpha ? 255 - src[x * rgb->n + 3] : 0));
        }
    }
    fz_always(ctx) fz_drop_pixmap(ctx, rgb);
    fz_catch(ctx) fz_rethrow(ctx);
    return out;
}

int decode_picture(const char* data, size_t len, unsigned char** rgb, int* width, int* height) {
    fz_context* ctx = new_context();
    fz_buffer* buf = NULL;
    fz_image* image = NULL;
    fz_pixmap* pix = NULL;
    int failed = 0;
    fz_var(buf);
    fz_var(image);
    fz_var(pix);
    *rgb = NULL;
    if (!ctx) return 1;
    fz_try(ctx) {
        buf = fz_new_buffer_from_copied_data(ctx, (const unsigned char*)data, len);
        image = fz_new_image_from_buffer(ctx, buf);
        pix = fz_get_pixmap_from_image(ctx, image, NULL, NULL, NULL, NULL);
        *rgb = rgb_copy(ctx, pix, width, height);
    }
    fz_always(ctx) {
        /* Reached after success and after a throw alike; what was never created is still NULL,
           which the drop functions accept. */
        fz_drop_pixmap(ctx, pix);
        fz_drop_image(ctx, image);
        fz_drop_buffer(ctx, buf);
    }
    fz_catch(ctx) failed = 1;
    fz_drop_context(ctx);
    return failed;
}

int draw_pdf_page(const char* data, size_t len, int page, float zoom, unsigned char** rgb,
                  int* width, int* height) {
    fz_context* ctx = new_context();
    fz_stream* stream = NULL;
    fz_document* doc = NULL;
    fz_pixmap* pix = NULL;
    int failed = 0;
    fz_var(stream);
    fz_var(doc);
    fz_var(pix);
    *rgb = NULL;
    if (!ctx) return 1;
    fz_try(ctx) {
        /* A new context knows no document formats, so the open below would find no handler for PDF
           without this. */
        fz_register_document_handlers(ctx);
        stream = fz_open_memory(ctx, (const unsigned char*)data, len);
        doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
        pix = fz_new_pixmap_from_page_number(ctx, doc, page, fz_scale(zoom, zoom),
                                             fz_device_rgb(ctx), 0);
        *rgb = rgb_copy(ctx, pix, width, height);
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pix);
        fz_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) failed = 1;
    fz_drop_context(ctx);
    return failed;
}
