/*
 * Turns MuPDF's throws into nonzero returns, so no longjmp leaves these functions. A wrapper with
 * an output works on a local and copies it out after the try block has ended, and only on success,
 * so a failed call leaves the caller's variable as it was. Handlers must be registered on a
 * context before it opens a document.
 */
#include "converter/extract/mupdf_calls.h"

int tamsel_register_document_handlers(fz_context* ctx) {
    int failed = 0;
    fz_try(ctx) fz_register_document_handlers(ctx);
    fz_catch(ctx) failed = 1;
    return failed;
}

int tamsel_open_document(fz_context* ctx, const char* path, fz_document** doc) {
    fz_document* opened = NULL;
    int failed = 0;
    /* Without fz_var the local could sit in a register and hold a stale value after the longjmp. */
    fz_var(opened);
    fz_try(ctx) opened = fz_open_document(ctx, path);
    fz_catch(ctx) failed = 1;
    if (!failed) *doc = opened;
    return failed;
}

int tamsel_opens_without_password(fz_context* ctx, fz_document* doc, int* opens) {
    int readable = 0;
    int failed = 0;
    fz_var(readable);
    fz_try(ctx) {
        /* A password is tried only when the document asks for one; a refused one is an answer of
           0, not a failure. */
        readable = !fz_needs_password(ctx, doc) || fz_authenticate_password(ctx, doc, "");
    }
    fz_catch(ctx) failed = 1;
    if (!failed) *opens = readable;
    return failed;
}

int tamsel_count_pages(fz_context* ctx, fz_document* doc, int* count) {
    int n = 0;
    int failed = 0;
    fz_var(n);
    fz_try(ctx) n = fz_count_pages(ctx, doc);
    fz_catch(ctx) failed = 1;
    if (!failed) *count = n;
    return failed;
}

int tamsel_load_page(fz_context* ctx, fz_document* doc, int index, fz_page** page) {
    fz_page* loaded = NULL;
    int failed = 0;
    fz_var(loaded);
    fz_try(ctx) loaded = fz_load_page(ctx, doc, index);
    fz_catch(ctx) failed = 1;
    if (!failed) *page = loaded;
    return failed;
}

int tamsel_load_links(fz_context* ctx, fz_page* page, fz_link** links) {
    fz_link* loaded = NULL;
    int failed = 0;
    fz_var(loaded);
    fz_try(ctx) loaded = fz_load_links(ctx, page);
    fz_catch(ctx) failed = 1;
    if (!failed) *links = loaded;
    return failed;
}

int tamsel_link_target_page(fz_context* ctx, fz_document* doc, const char* uri, int* page) {
    int target = -1;
    int failed = 0;
    fz_var(target);
    fz_try(ctx) {
        /* Both calls share one try, so a throw from either counts as failure. The NULLs decline
           the position on the page. */
        fz_location location = fz_resolve_link(ctx, doc, uri, NULL, NULL);
        target = fz_page_number_from_location(ctx, doc, location);
    }
    fz_catch(ctx) failed = 1;
    if (!failed) *page = target;
    return failed;
}

int tamsel_load_outline(fz_context* ctx, fz_document* doc, fz_outline** outline) {
    fz_outline* loaded = NULL;
    int failed = 0;
    fz_var(loaded);
    fz_try(ctx) loaded = fz_load_outline(ctx, doc);
    fz_catch(ctx) failed = 1;
    if (!failed) *outline = loaded;
    return failed;
}

int tamsel_page_number(fz_context* ctx, fz_document* doc, fz_location location, int* page) {
    int number = -1;
    int failed = 0;
    fz_var(number);
    /* A location is a chapter and a page within it: after a first chapter of 3 pages, chapter 1,
       page 2 becomes 3 + 2 = 5. */
    fz_try(ctx) number = fz_page_number_from_location(ctx, doc, location);
    fz_catch(ctx) failed = 1;
    if (!failed) *page = number;
    return failed;
}
