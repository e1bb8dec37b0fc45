/* MuPDF calls of the password step and of the first-page pictures. Plain C: nothing here has a
   destructor that a longjmp could skip, no function returns from inside fz_try, and every local
   that fz_try changes is declared with fz_var. */

#include "page_shim.h"

#include <mupdf/pdf.h>

#include "converter/extract/mupdf_limits.h"

/* *state and *plain get their resting values before the try, so a call that throws part way leaves
   SHIM_NOT_LOCKED behind: the return value has to be checked before the state is believed. */
int shim_unlock_pdf(fz_context* ctx, const unsigned char* data, size_t len, const char* password,
                    int* state, fz_buffer** plain) {
    fz_stream* stream = NULL;
    pdf_document* doc = NULL;
    fz_buffer* written = NULL;
    fz_output* out = NULL;
    int failed = 0;
    fz_var(stream);
    fz_var(doc);
    fz_var(written);
    fz_var(out);
    *state = SHIM_NOT_LOCKED;
    *plain = NULL;
    fz_try(ctx) {
        stream = fz_open_memory(ctx, data, len);
        doc = pdf_open_document_with_stream(ctx, stream);
        if (pdf_needs_password(ctx, doc)) {
            /* pdf_needs_password has already tried the empty password, so a file that only has an
               owner password counts as not locked, and here an empty string can only mean that
               none was given. */
            if (!password[0]) {
                *state = SHIM_NEEDS_PASSWORD;
            } else if (!pdf_authenticate_password(ctx, doc, password)) {
                *state = SHIM_WRONG_PASSWORD;
            } else {
                pdf_write_options options = pdf_default_write_options;
                options.do_encrypt = PDF_ENCRYPT_NONE;
                /* The size is only a starting capacity; the buffer grows while the document is
                   written. */
                written = fz_new_buffer(ctx, len + 4096);
                out = fz_new_output_with_buffer(ctx, written);
                pdf_write_document(ctx, doc, out, &options);
                fz_close_output(ctx, out);
                *plain = written;
                /* The caller owns the buffer from here on; with written back at NULL, the drop in
                   fz_always leaves it alone. */
                written = NULL;
                *state = SHIM_UNLOCKED;
            }
        }
    }
    fz_always(ctx) {
        fz_drop_output(ctx, out);
        fz_drop_buffer(ctx, written);
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) failed = 1;
    return failed;
}

int shim_first_page_png(fz_context* ctx, const unsigned char* data, size_t len, int longest,
                        fz_buffer** png, int* width, int* height, int* locked) {
    fz_stream* stream = NULL;
    pdf_document* doc = NULL;
    fz_page* page = NULL;
    fz_pixmap* pixmap = NULL;
    fz_device* device = NULL;
    int failed = 0;
    fz_var(stream);
    fz_var(doc);
    fz_var(page);
    fz_var(pixmap);
    fz_var(device);
    *png = NULL;
    *locked = 0;
    fz_try(ctx) {
        stream = fz_open_memory(ctx, data, len);
        doc = pdf_open_document_with_stream(ctx, stream);
        if (pdf_needs_password(ctx, doc)) {
            *locked = 1;
        } else {
            if (pdf_count_pages(ctx, doc) < 1) fz_throw(ctx, FZ_ERROR_GENERIC, "no page");
            page = fz_load_page(ctx, &doc->super, 0);
            fz_rect bounds = fz_bound_page(ctx, page);
            float page_width = bounds.x1 - bounds.x0, page_height = bounds.y1 - bounds.y0;
            if (!(page_width > 0 && page_height > 0)) fz_throw(ctx, FZ_ERROR_GENERIC, "empty page");
            /* The longer side becomes longest pixels, up or down: with longest 400, a page of 200
               by 100 gets scale 2 and a picture of 400 by 200. */
            float scale = (float)longest / (page_width > page_height ? page_width : page_height);
            fz_matrix ctm = fz_scale(scale, scale);
            fz_irect box = fz_round_rect(fz_transform_rect(bounds, ctm));
            /* The pixmap keeps the corner of box as its origin, so a page whose bounds do not
               start at 0 needs no translation in ctm. */
            pixmap = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, NULL, 0);
            /* With no alpha channel and undefined samples at first, the pixmap has to be filled
               with white before anything is drawn. */
            fz_clear_pixmap_with_value(ctx, pixmap, 255);
            device = fz_new_draw_device(ctx, fz_identity, pixmap);
            fz_run_page(ctx, page, device, ctm, tamsel_mupdf_cookie(ctx));
            /* Closing flushes drawing still pending; the PNG is made only after it. */
            fz_close_device(ctx, device);
            *png = fz_new_buffer_from_pixmap_as_png(ctx, pixmap, fz_default_color_params);
            *width = fz_pixmap_width(ctx, pixmap);
            *height = fz_pixmap_height(ctx, pixmap);
        }
    }
    fz_always(ctx) {
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap);
        fz_drop_page(ctx, page);
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) failed = 1;
    return failed;
}
