/* C, like the engine's own shims: MuPDF reports errors with longjmp. */

#include "pdf_lines.h"

#include <mupdf/fitz.h>
#include <stdlib.h>
#include <string.h>

static void ignore_message(void* user, const char* message) {
    (void)user;
    (void)message;
}

/* Baseline and size come from the first character alone, so a line mixing sizes is reported under
   its first one. A line without characters writes nothing. */
static void print_line(fz_context* ctx, fz_buffer* out, int page, fz_stext_line* line) {
    fz_stext_char* first = line->first_char;
    if (!first) return;
    fz_append_printf(ctx, out, "%d %g %g %g %g %g %g\t", page, line->bbox.x0, line->bbox.y0,
                     line->bbox.x1, line->bbox.y1, first->origin.y, first->size);
    /* A tab or newline in the text becomes a space, so the record keeps its single tab and stays
       on one line. */
    for (fz_stext_char* c = first; c; c = c->next)
        fz_append_rune(ctx, out, c->c == '\t' || c->c == '\n' ? ' ' : c->c);
    fz_append_byte(ctx, out, '\n');
}

char* pdf_lines(const char* path, int* pages) {
    fz_context* ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
    fz_document* doc = NULL;
    fz_stext_page* text = NULL;
    fz_buffer* out = NULL;
    char* result = NULL;
    /* These are assigned inside fz_try and used after a possible longjmp; fz_var keeps their
       latest values. */
    fz_var(doc);
    fz_var(text);
    fz_var(out);
    fz_var(result);
    if (!ctx) return NULL;
    fz_set_error_callback(ctx, ignore_message, NULL);
    fz_set_warning_callback(ctx, ignore_message, NULL);
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, path);
        *pages = fz_count_pages(ctx, doc);
        out = fz_new_buffer(ctx, 4096);
        for (int p = 0; p < *pages; p++) {
            text = fz_new_stext_page_from_page_number(ctx, doc, p, NULL);
            for (fz_stext_block* b = text->first_block; b; b = b->next)
                if (b->type == FZ_STEXT_BLOCK_TEXT)
                    for (fz_stext_line* l = b->u.t.first_line; l; l = l->next)
                        print_line(ctx, out, p, l);
            fz_drop_stext_page(ctx, text);
            /* Without this reset fz_always would drop the same page again, after the last page or
               when the next one fails to load. */
            text = NULL;
        }
        fz_terminate_buffer(ctx, out);
        /* The copy outlives the buffer and the context, and free() can release it; strdup relies
           on the zero byte just added. */
        result = strdup((const char*)out->data);
    }
    fz_always(ctx) {
        fz_drop_stext_page(ctx, text);
        fz_drop_buffer(ctx, out);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) result = NULL;
    fz_drop_context(ctx);
    return result;
}
