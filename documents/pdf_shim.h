#pragma once
/* The few MuPDF calls that the metadata service makes, each behind a plain C function.

   MuPDF reports errors with setjmp/longjmp, which skips C++ destructors, so all of its calls
   stay in pdf_shim.c. Every function here returns 0 on success and non-zero on failure; the
   failure's text is then fz_caught_message(ctx), valid until the next MuPDF call on ctx. None of
   them throws. Memory that a function hands out is released with fz_free or the matching drop. */

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A context of its own for one call, with MuPDF's messages on standard error silenced, within
   the memory cap of converter/mupdf_limits.h. NULL when memory is short. */
fz_context* shim_new_context(void);

void shim_drop_context(fz_context* ctx);
void shim_drop_pdf(fz_context* ctx, pdf_document* doc);
void shim_free(fz_context* ctx, void* memory);
void shim_drop_buffer(fz_context* ctx, fz_buffer* buffer);
/* The bytes a buffer holds, in *data. */
size_t shim_buffer_data(fz_context* ctx, fz_buffer* buffer, const unsigned char** data);

/* Opens `len` bytes at `data` (borrowed; they must outlive the document) as a PDF. */
int shim_open_pdf(fz_context* ctx, const unsigned char* data, size_t len, pdf_document** doc);

/* 1 in *locked when the document cannot be read without a user password. */
int shim_needs_password(fz_context* ctx, pdf_document* doc, int* locked);

/* The metadata that MuPDF reports under `key` ("format", "info:Title"...) as UTF-8 in a
   fz_malloc'd string, or NULL in *value when the document has none. */
int shim_lookup_metadata(fz_context* ctx, pdf_document* doc, const char* key, char** value);

int shim_count_pages(fz_context* ctx, pdf_document* doc, int* count);

/* Loads every object once, so that a repair MuPDF needs happens now: a repair that starts while
   writing rebuilds the xref from the file and silently drops the edits made before it. */
void shim_load_all_objects(fz_context* ctx, pdf_document* doc);

/* 1 when MuPDF has had to repair the document since it was opened. */
int shim_was_repaired(fz_context* ctx, pdf_document* doc);

/* 1 in *is_signed when the document carries a signature or says it may: a signature field
   holding one, the catalog's /Perms (usage rights, certification), or /SigFlags in its form. */
int shim_is_signed(fz_context* ctx, pdf_document* doc, int* is_signed);

/* Receives one entry of the Info dictionary: its key and its value as UTF-8 text (text
   strings decoded, names without their slash, numbers and booleans as PDF writes them); returns
   non-zero to stop. */
typedef int (*shim_entry_sink)(void* opaque, const char* key, const char* value);

/* Hands `sink` every Info entry whose value is text, a name, a number or a boolean, except
   those under the keys in `skipped` (`n_skipped` of them). */
int shim_list_info(fz_context* ctx, pdf_document* doc, const char* const* skipped, int n_skipped,
                   shim_entry_sink sink, void* opaque);

/* Stores `len` bytes (an encoded PDF text string) under `key` in the Info dictionary, which it
   creates when the trailer has none; `len` 0 removes the entry. */
int shim_set_info(fz_context* ctx, pdf_document* doc, const char* key, const char* bytes,
                  size_t len);

/* The decoded XMP packet of the catalog's /Metadata stream, or NULL in *xmp when there is none. */
int shim_load_xmp(fz_context* ctx, pdf_document* doc, fz_buffer** xmp);

/* Replaces the XMP packet, stored uncompressed so that XMP readers without filters find it. */
int shim_store_xmp(fz_context* ctx, pdf_document* doc, const char* data, size_t len);

/* Receives the written PDF piece by piece; returns non-zero when it cannot keep a piece. */
typedef int (*shim_sink)(void* opaque, const void* data, size_t len);

/* Writes the whole document to `sink`, dropping unused objects so that old values go. */
int shim_write_full(fz_context* ctx, pdf_document* doc, shim_sink sink, void* opaque);

/* 1 in *possible when MuPDF can append an incremental update (not for a repaired file). */
int shim_can_write_incremental(fz_context* ctx, pdf_document* doc, int* possible);

/* Appends the changes as an incremental update to the file at `path`, which must hold exactly
   the bytes that the document was opened from. */
int shim_write_incremental(fz_context* ctx, pdf_document* doc, const char* path);

#ifdef __cplusplus
}
#endif
