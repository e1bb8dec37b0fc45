#pragma once
/* The MuPDF calls of the conversion's password step and of the first-page pictures, each behind
   a plain C function (MuPDF's errors are longjmps, which skip C++ destructors). Each returns 0 on
   success and non-zero on failure, whose text is then fz_caught_message(ctx). The bytes are
   borrowed for the length of the call. */

#include <mupdf/fitz.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum shim_lock_state {
    SHIM_NOT_LOCKED,     /* readable without a password */
    SHIM_NEEDS_PASSWORD, /* none was given */
    SHIM_WRONG_PASSWORD,
    SHIM_UNLOCKED /* *plain holds the document rewritten without its encryption */
};

/* Opens the PDF `data` with `password` ("" for none) and says how it went in *state. */
int shim_unlock_pdf(fz_context* ctx, const unsigned char* data, size_t len, const char* password,
                    int* state, fz_buffer** plain);

/* The first page of the PDF `data` as a PNG at most `longest` pixels on its longer side, drawn
   on white, in *png (NULL and 1 in *locked for a PDF that needs a password). */
int shim_first_page_png(fz_context* ctx, const unsigned char* data, size_t len, int longest,
                        fz_buffer** png, int* width, int* height, int* locked);

#ifdef __cplusplus
}
#endif
