#pragma once
/* Pictures as PNG files: a PDF's images decoded, and parts of a page drawn without their text
   (a drawn figure, whose labels stay editable over its picture). Plain C around MuPDF's
   longjmps; each returns nonzero when it failed, and then makes nothing. */

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

/* `image` as a new PNG buffer. */
int tamsel_new_png_from_image(fz_context* ctx, fz_image* image, fz_buffer** png);

/* An image with a soft mask as a new RGBA PNG buffer: the mask is the alpha channel. */
int tamsel_new_png_from_masked_image(fz_context* ctx, fz_image* image, fz_buffer** png);

/* The part `area` of `page` (placed by `page_ctm`, `area` in that frame) drawn at `dpi` on a
   transparent background, without its text, as a new PNG buffer. */
int tamsel_new_png_of_area(fz_context* ctx, fz_page* page, fz_matrix page_ctm, fz_rect area,
                           float dpi, fz_buffer** png);

#ifdef __cplusplus
}
#endif
