#pragma once
/* The document's MuPDF calls that may throw, each inside its own fz_try. Plain C: MuPDF's
   errors are longjmps, which would skip a C++ destructor. Each returns nonzero when MuPDF
   failed, and sets its outputs only when it did not. */

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lets the context open PDF (and MuPDF's other) documents. */
int tamsel_register_document_handlers(fz_context* ctx);

int tamsel_open_document(fz_context* ctx, const char* path, fz_document** doc);

/* Whether the document can be read without a password (the empty one tried, as readers do). */
int tamsel_opens_without_password(fz_context* ctx, fz_document* doc, int* opens);

int tamsel_count_pages(fz_context* ctx, fz_document* doc, int* count);

int tamsel_load_page(fz_context* ctx, fz_document* doc, int index, fz_page** page);

/* The page's links; *links is NULL when it has none. */
int tamsel_load_links(fz_context* ctx, fz_page* page, fz_link** links);

/* The index of the page an internal link points to; -1 when it points to none. */
int tamsel_link_target_page(fz_context* ctx, fz_document* doc, const char* uri, int* page);

/* The document's outline; *outline is NULL when it has none. */
int tamsel_load_outline(fz_context* ctx, fz_document* doc, fz_outline** outline);

/* The index of the page at `location`; -1 when it is no page. */
int tamsel_page_number(fz_context* ctx, fz_document* doc, fz_location location, int* page);

#ifdef __cplusplus
}
#endif
