#pragma once
/* Pictures as pixels: a PDF's images decoded, and parts of a page drawn without their text (a
   drawn figure, whose labels stay editable over its picture). Plain C around MuPDF's longjmps;
   each returns nonzero when it failed, and then makes nothing. */

#include <mupdf/fitz.h>
#include <stdint.h>

#include "converter/extract/image_files.h"

#ifdef __cplusplus
extern "C" {
#endif

/* `image` decoded whole into a new pixmap, grey or RGB (other colour spaces converted to RGB),
   with (premultiplied) alpha only where the image keys colours out. */
int tamsel_decode_image(fz_context* ctx, fz_image* image, fz_pixmap** pixmap);

/* An image with a soft mask decoded whole into a new RGB pixmap whose alpha is the mask. Its
   alpha is straight (colours not multiplied by it), unlike MuPDF's other pixmaps. MuPDF takes
   colours premultiplied against a matte (/Matte) back to their own values, and hands them with
   an alpha of their own. */
int tamsel_decode_masked_image(fz_context* ctx, fz_image* image, fz_pixmap** pixmap);

/* A stencil mask decoded whole into a new RGB pixmap painted `rgb` (0xRRGGBB) everywhere, its
   (straight) alpha the mask's coverage times `alpha`: the mask as the page paints it. */
int tamsel_decode_stencil(fz_context* ctx, fz_image* image, uint32_t rgb, float alpha,
                          fz_pixmap** pixmap);

/* The pixels `src` (an image's, in its unit square) shows in `box` of the page when the page
   places that square by `ctm`, sampled into a new pixmap of `w` x `h` with alpha, transparent
   where the image does not reach: a flipped or turned image as the page shows it. The alpha is
   as `src` has it (straight or premultiplied); `opaque` when the image covers the whole box
   (flipped or turned by quarters), which then gets no alpha unless `src` has some. */
int tamsel_place_pixels(fz_context* ctx, const fz_pixmap* src, fz_matrix ctm, fz_rect box, int w,
                        int h, int opaque, fz_pixmap** pixmap);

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
