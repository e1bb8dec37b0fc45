/*
 * Collects the TrueType font programs reachable from the resources of a range of pages, each with
 * its pairs of glyph id and character. One `walk` is shared by the whole traversal: it holds the
 * result array, the objects already looked at and the bytes read so far. Page resources lead to
 * fonts and to forms, whose own resources are followed in turn. An error while loading one font
 * drops that font, while an error in the traversal fails the call and releases everything.
 */
#include "converter/extract/font_files.h"

#include <mupdf/pdf.h>
#include <string.h>

/* Forms inside forms are followed this deep; fonts and forms past these counts are left out, and
   fonts past these sizes, so that a document carries no more than a reader would download. */
enum { max_depth = 4, max_fonts = 256, max_seen = 4096, max_codes = 65536 };
static const size_t max_font_bytes = (size_t)32 << 20, max_total_bytes = (size_t)96 << 20;

typedef struct walk {
    pdf_document* pdf;
    tamsel_font_file* files;
    int count;
    int seen[max_seen]; /* object numbers of the fonts and forms already looked at */
    int seen_count;
    size_t total; /* bytes of the fonts read */
} walk;

/* Asking also records the object while the list has room, so a second call for it answers 1. An
   object without a number of its own, written directly in its parent, cannot be recognised and
   always answers 0. */
static int seen_before(fz_context* ctx, walk* w, pdf_obj* obj) {
    int num = pdf_to_num(ctx, obj), i;
    if (num <= 0) return 0;
    for (i = 0; i < w->seen_count; i++)
        if (w->seen[i] == num) return 1;
    if (w->seen_count < max_seen) w->seen[w->seen_count++] = num;
    return 0;
}

/* The font program of a TrueType font: its FontFile2, or a FontFile3 of OpenType with TrueType
   outlines (CFF outlines are told apart by their table later). */
static pdf_obj* truetype_program(fz_context* ctx, pdf_obj* font) {
    /* MuPDF's lookups give NULL for a missing key or a NULL dictionary, so a broken chain ends in
       NULL without checks at each step. For a Type0 font the descriptor belongs to its first
       descendant. */
    pdf_obj* subtype = pdf_dict_get(ctx, font, PDF_NAME(Subtype));
    pdf_obj *descriptor, *program;
    if (pdf_name_eq(ctx, subtype, PDF_NAME(Type0))) {
        pdf_obj* descendant =
            pdf_array_get(ctx, pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts)), 0);
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, descendant, PDF_NAME(Subtype)),
                         PDF_NAME(CIDFontType2)))
            return NULL;
        descriptor = pdf_dict_get(ctx, descendant, PDF_NAME(FontDescriptor));
    } else if (pdf_name_eq(ctx, subtype, PDF_NAME(TrueType))) {
        descriptor = pdf_dict_get(ctx, font, PDF_NAME(FontDescriptor));
    } else {
        return NULL;
    }
    program = pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile2));
    if (pdf_is_stream(ctx, program)) return program;
    program = pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile3));
    if (pdf_is_stream(ctx, program) &&
        pdf_name_eq(ctx, pdf_dict_get(ctx, program, PDF_NAME(Subtype)), PDF_NAME(OpenType)))
        return program;
    return NULL;
}

/* The character the PDF says glyph code `cid` of the font shows, or -1. */
static int character_of(fz_context* ctx, pdf_font_desc* desc, int cid) {
    /* A ToUnicode map, when there is one, decides alone: a code it lacks is not looked up in
       cid_to_ucs. Zero and U+FFFD say nothing about the glyph and count as no character. */
    int c = -1;
    if (desc->to_unicode)
        c = pdf_lookup_cmap(desc->to_unicode, (unsigned int)cid);
    else if (desc->cid_to_ucs && (size_t)cid < desc->cid_to_ucs_len)
        c = desc->cid_to_ucs[cid];
    (void)ctx;
    return c > 0 && c != 0xFFFD ? c : -1;
}

static void read_font(fz_context* ctx, walk* w, pdf_obj* resources, pdf_obj* font) {
    pdf_font_desc* desc = NULL;
    fz_buffer* bytes = NULL;
    unsigned int* pairs = NULL;
    fz_var(desc);
    fz_var(bytes);
    fz_var(pairs);
    if (w->count >= max_fonts || seen_before(ctx, w, font) || !truetype_program(ctx, font)) return;
    fz_try(ctx) {
        pdf_obj* program = truetype_program(ctx, font);
        int cid, n = 0, codes;
        tamsel_font_file* file;
        unsigned char* data;
        size_t size;
        desc = pdf_load_font(ctx, w->pdf, resources, font);
        bytes = pdf_load_stream(ctx, program);
        /* A cid-to-gid table of 300 entries means 300 codes to try; with no table, all 65536 are
           tried. */
        codes = desc->cid_to_gid_len > 0 && desc->cid_to_gid_len < (size_t)max_codes
                    ? (int)desc->cid_to_gid_len
                    : max_codes;
        pairs = fz_malloc(ctx, sizeof(unsigned int) * 2 * (size_t)codes);
        for (cid = 0; cid < codes; cid++) {
            int c = character_of(ctx, desc, cid);
            int gid = c < 0 ? 0 : pdf_font_cid_to_gid(ctx, desc, cid);
            if (gid <= 0) continue;
            pairs[2 * n] = (unsigned int)gid;
            pairs[2 * n + 1] = (unsigned int)c;
            n++;
        }
        size = fz_buffer_storage(ctx, bytes, &data);
        /* The subtraction cannot wrap, as `total` never passes the maximum. With 80 MiB read, a
           font of 20 MiB exceeds the remaining 16 and is left out, while a smaller one may still
           follow. */
        if (size > max_font_bytes || size > max_total_bytes - w->total)
            fz_throw(ctx, FZ_ERROR_GENERIC, "font too large to carry");
        w->total += size;
        file = &w->files[w->count];
        memset(file, 0, sizeof *file);
        fz_strlcpy(file->name, fz_font_name(ctx, desc->font), sizeof file->name);
        file->data = fz_malloc(ctx, size ? size : 1);
        memcpy(file->data, data, size);
        file->size = size;
        file->glyph_chars = pairs;
        file->pairs = n;
        /* The file owns the pairs now; clearing the pointer keeps fz_always from freeing them.
           `count` rises last, so a slot left half filled by an error is never handed out. */
        pairs = NULL;
        w->count++;
    }
    fz_always(ctx) {
        fz_free(ctx, pairs);
        fz_drop_buffer(ctx, bytes);
        pdf_drop_font(ctx, desc);
    }
    fz_catch(ctx) {
        /* A font that cannot be read is only not carried. */
    }
}

static void read_resources(fz_context* ctx, walk* w, pdf_obj* resources, int depth) {
    pdf_obj *fonts, *forms;
    int i, n;
    if (!resources || depth > max_depth) return;
    fonts = pdf_dict_get(ctx, resources, PDF_NAME(Font));
    n = pdf_dict_len(ctx, fonts);
    for (i = 0; i < n; i++) read_font(ctx, w, resources, pdf_dict_get_val(ctx, fonts, i));
    forms = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    n = pdf_dict_len(ctx, forms);
    for (i = 0; i < n; i++) {
        pdf_obj* form = pdf_dict_get_val(ctx, forms, i);
        /* The subtype is tested first, so pictures take no place in the seen list. A form already
           met, such as one that contains itself, is not entered again. */
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, form, PDF_NAME(Subtype)), PDF_NAME(Form)) ||
            seen_before(ctx, w, form))
            continue;
        read_resources(ctx, w, pdf_dict_get(ctx, form, PDF_NAME(Resources)), depth + 1);
    }
}

int tamsel_read_font_files(fz_context* ctx, fz_document* doc, int first, int last,
                           tamsel_font_file** files, int* count) {
    walk* w = NULL;
    int failed = 0;
    fz_var(w);
    fz_try(ctx) {
        pdf_document* pdf = pdf_specifics(ctx, doc);
        int page;
        w = fz_malloc_struct(ctx, walk);
        w->files = fz_malloc(ctx, sizeof(tamsel_font_file) * max_fonts);
        w->pdf = pdf;
        /* A document that is not a PDF gives a NULL `pdf`: no page is visited and the call
           succeeds with a count of 0. */
        for (page = first; pdf && page <= last; page++) {
            pdf_obj* page_obj = pdf_lookup_page_obj(ctx, pdf, page);
            read_resources(ctx, w, pdf_dict_get_inheritable(ctx, page_obj, PDF_NAME(Resources)), 0);
        }
        *files = w->files;
        *count = w->count;
        /* The caller owns the array from here; with NULL, the cleanup below releases only the
           walk. */
        w->files = NULL;
    }
    fz_always(ctx) {
        if (w) tamsel_drop_font_files(ctx, w->files, w->count);
        fz_free(ctx, w);
    }
    fz_catch(ctx) {
        failed = 1;
    }
    return failed;
}

void tamsel_drop_font_files(fz_context* ctx, tamsel_font_file* files, int count) {
    int i;
    /* `files` may be NULL with a count above 0, as after a successful read, so the loop tests it
       before touching an entry. */
    for (i = 0; files && i < count; i++) {
        fz_free(ctx, files[i].data);
        fz_free(ctx, files[i].glyph_chars);
    }
    fz_free(ctx, files);
}
