#pragma once
/* Pictures as pixels: a PDF's images decoded, and parts of a page drawn without their text (a
   drawn figure, whose labels stay editable over its picture). Plain C around MuPDF's longjmps;
   each returns nonzero when it failed, and then makes nothing. */

#include <mupdf/fitz.h>

#include "converter/extract/image_files.h"

#ifdef __cplusplus
extern "C" {
#endif

/* `image` decoded whole into a new pixmap, grey or RGB (other colour spaces converted to RGB),
   with (premultiplied) alpha only where the image keys colours out. */
int tamsel_decode_image(fz_context* ctx, fz_image* image, fz_pixmap** pixmap);

/* An image with a soft mask decoded whole into a new RGB pixmap whose alpha is the mask. Its
   alpha is straight (colours not multiplied by it), unlike MuPDF's other pixmaps. */
int tamsel_decode_masked_image(fz_context* ctx, fz_image* image, fz_pixmap** pixmap);

/* The part `area` of a page recorded in `list` (in the frame it was recorded in) drawn at `dpi`
   on a transparent background, without its text, into a new RGB pixmap with alpha. Images are
   drawn from their whole decoding, so that a picture never depends on what an earlier page left
   in MuPDF's cache. */
int tamsel_draw_area(fz_context* ctx, fz_display_list* list, fz_rect area, float dpi,
                     fz_pixmap** pixmap);

/* The pixels of `pixmap`, borrowed; `straight` when its alpha is (tamsel_decode_masked_image). */
tamsel_raster tamsel_raster_of(const fz_pixmap* pixmap, int straight);

#ifdef __cplusplus
}
#endif
