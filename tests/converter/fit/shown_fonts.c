/*
 * Appends one name per line for the entries in each page's font resources, inherited ones
 * included. A font that several pages list appears once for each. Text beyond the buffer is cut
 * off without counting as failure, and an error midway leaves the names gathered so far.
 */
#include "shown_fonts.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

int tamsel_test_pdf_font_names(const char* path, char* out, int size) {
    fz_context* ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
    pdf_document* doc = NULL;
    int failed = 0;
    if (!ctx || size <= 0) return 1;
    out[0] = 0;
    /* MuPDF errors jump out of the try block; without this, the cleanup could see a stale doc. */
    fz_var(doc);
    fz_try(ctx) {
        int page, pages, i;
        doc = pdf_open_document(ctx, path);
        pages = pdf_count_pages(ctx, doc);
        for (page = 0; page < pages; page++) {
            pdf_obj* resources = pdf_dict_get_inheritable(ctx, pdf_lookup_page_obj(ctx, doc, page),
                                                          PDF_NAME(Resources));
            pdf_obj* fonts = pdf_dict_get(ctx, resources, PDF_NAME(Font));
            for (i = 0; i < pdf_dict_len(ctx, fonts); i++) {
                pdf_obj* font = pdf_dict_get_val(ctx, fonts, i);
                fz_strlcat(out, pdf_to_name(ctx, pdf_dict_get(ctx, font, PDF_NAME(BaseFont))),
                           (size_t)size);
                fz_strlcat(out, "\n", (size_t)size);
            }
        }
    }
    fz_always(ctx) {
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) {
        failed = 1;
    }
    fz_drop_context(ctx);
    return failed;
}
