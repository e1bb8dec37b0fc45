#pragma once
/* An edit of the document information written as an incremental update: the original bytes stay
   as they are, and a new Info dictionary, the XMP stream (when it changed) and a cross-reference
   section for them follow. Nothing else of the file is read again or rewritten, so an object that
   MuPDF cannot load does not stop the edit, and every signature keeps covering what it covered.

   Plain C on MuPDF, as pdf_shim.h: no function throws, none returns from inside fz_try. */

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    SHIM_UPDATE_WRITTEN = 0,
    SHIM_UPDATE_FAILED,            /* MuPDF failed: fz_caught_message(ctx) says why */
    SHIM_UPDATE_NO_XREF,           /* the file had to be repaired: no section to append to */
    SHIM_UPDATE_UNKNOWN_ENCRYPTION /* strings or the XMP stream under a cipher we cannot write */
} shim_update_status;

/* One entry of the Info dictionary: `len` bytes of an encoded PDF text string under `key`;
   `len` 0 removes the entry. */
typedef struct {
    const char* key;
    const char* bytes;
    size_t len;
} shim_info_entry;

/* The bytes to append to the `file_size` bytes that `doc` was opened from: a copy of the Info
   dictionary (under a new object number) with `entries` applied, the catalog's XMP stream with
   the packet `xmp` (`xmp_len` bytes, stored uncompressed; NULL leaves the stream as it is), and a
   cross-reference section of the file's own kind (a table, or a stream) whose trailer keeps
   /Root, /Encrypt and /ID and points /Prev at the file's last section. Strings and the stream
   are encrypted as the file's security handler requires. `*appended` is a new buffer on
   SHIM_UPDATE_WRITTEN, NULL otherwise. */
shim_update_status shim_append_update(fz_context* ctx, pdf_document* doc,
                                      const shim_info_entry* entries, int count, const char* xmp,
                                      size_t xmp_len, int64_t file_size, int file_ends_with_eol,
                                      fz_buffer** appended);

#ifdef __cplusplus
}
#endif
