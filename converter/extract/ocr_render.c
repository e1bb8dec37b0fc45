/*
 * Renders PDF pages to plain RGB pixels through MuPDF. A handle pairs a context with the document
 * opened in it, and each page call loads its page afresh, so nothing carries over between calls
 * but that pair. Pixels leave as a heap copy that no longer depends on the handle.
 */
#include "converter/extract/ocr_render.h"

#include <mupdf/fitz.h>
#include <stdlib.h>
#include <string.h>

#include "converter/extract/mupdf_limits.h"

struct tamsel_ocr_document {
    fz_context* ctx;
    fz_document* doc;
};

static fz_document* open_document(fz_context* ctx, const char* path) {
    fz_document* doc = NULL;
    /* fz_try rests on setjmp: without fz_var, a local changed inside the block may hold a stale
       value after a throw. */
    fz_var(doc);
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, path);
    }
    fz_catch(ctx) {
        doc = NULL;
    }
    return doc;
}

tamsel_ocr_document* tamsel_ocr_open(const char* path, size_t memory_limit) {
    tamsel_ocr_document* d = calloc(1, sizeof *d);
    if (!d) return NULL;
    d->ctx = tamsel_new_limited_context(memory_limit, 0);
    if (!d->ctx) {
        free(d);
        return NULL;
    }
    /* Null callbacks keep MuPDF's messages off stderr. */
    fz_set_warning_callback(d->ctx, NULL, NULL);
    fz_set_error_callback(d->ctx, NULL, NULL);
    d->doc = open_document(d->ctx, path);
    if (!d->doc) {
        tamsel_ocr_close(d);
        return NULL;
    }
    return d;
}

void tamsel_ocr_close(tamsel_ocr_document* d) {
    if (!d) return;
    /* The document goes first, since dropping it needs the live context. After a failed open it is
       NULL, which MuPDF's drop functions accept. */
    fz_drop_document(d->ctx, d->doc);
    fz_drop_context(d->ctx);
    free(d);
}

int tamsel_ocr_page_size(tamsel_ocr_document* d, int index, float* width, float* height) {
    fz_page* page = NULL;
    int ok = 0;
    fz_var(page);
    fz_var(ok);
    fz_try(d->ctx) {
        page = fz_load_page(d->ctx, d->doc, index);
        fz_rect box = fz_bound_page(d->ctx, page);
        *width = box.x1 - box.x0;
        *height = box.y1 - box.y0;
        /* Set last, so a throw while loading or measuring leaves both outputs untouched. */
        ok = 1;
    }
    fz_always(d->ctx) {
        fz_drop_page(d->ctx, page);
    }
    fz_catch(d->ctx) {
        ok = 0;
    }
    return ok;
}

unsigned char* tamsel_ocr_render_rgb(tamsel_ocr_document* d, int index, float dpi, int* width,
                                     int* height, int* stride) {
    fz_page* page = NULL;
    fz_pixmap* pix = NULL;
    fz_device* dev = NULL;
    unsigned char* copy = NULL;
    fz_var(page);
    fz_var(pix);
    fz_var(dev);
    fz_var(copy);
    fz_try(d->ctx) {
        page = fz_load_page(d->ctx, d->doc, index);
        fz_matrix ctm = fz_scale(dpi / 72.0f, dpi / 72.0f);
        /* Points become pixels: at 300 dpi a 612 × 792 page scales by 300/72 to 2550 × 3300. */
        fz_irect area = fz_round_rect(fz_transform_rect(fz_bound_page(d->ctx, page), ctm));
        pix = fz_new_pixmap_with_bbox(d->ctx, fz_device_rgb(d->ctx), area, NULL, 0);
        /* A new pixmap's samples are uninitialised, and without alpha the unpainted parts need a
           background. */
        fz_clear_pixmap_with_value(d->ctx, pix, 255);
        dev = fz_new_draw_device(d->ctx, fz_identity, pix);
        fz_run_page(d->ctx, page, dev, ctm, tamsel_mupdf_cookie(d->ctx));
        fz_close_device(d->ctx, dev);
        size_t bytes =
            (size_t)fz_pixmap_stride(d->ctx, pix) * (size_t)fz_pixmap_height(d->ctx, pix);
        copy = malloc(bytes);
        /* When malloc fails, NULL is returned and the size outputs stay unset. */
        if (copy) {
            memcpy(copy, fz_pixmap_samples(d->ctx, pix), bytes);
            *width = fz_pixmap_width(d->ctx, pix);
            *height = fz_pixmap_height(d->ctx, pix);
            *stride = (int)fz_pixmap_stride(d->ctx, pix);
        }
    }
    fz_always(d->ctx) {
        fz_drop_device(d->ctx, dev);
        fz_drop_pixmap(d->ctx, pix);
        fz_drop_page(d->ctx, page);
    }
    fz_catch(d->ctx) {
        free(copy);
        copy = NULL;
    }
    return copy;
}

void tamsel_ocr_free(void* data) {
    free(data);
}
