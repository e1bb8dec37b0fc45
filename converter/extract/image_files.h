#pragma once
/* Decoded pictures written as the files a word processor shows: PNG (libpng) and JPEG
   (libjpeg). Plain C, and no MuPDF: both libraries report errors with longjmps of their own.
   PNG files are as small as the picture allows without loss (a palette when it has few colours,
   fewer bits per sample for grey that needs fewer) and deflated at a fast level. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pixels in rows: each pixel `n` bytes, its colour (1 grey or 3 RGB), then its alpha when
   `alpha` is set. */
typedef struct tamsel_raster {
    const unsigned char* samples;
    int w, h, n, alpha;
    ptrdiff_t stride;  /* bytes from one row to the next */
    int premultiplied; /* colour already multiplied by alpha, as MuPDF's pixmaps hold it */
    int xres, yres;    /* pixels per inch; 0 when unknown */
} tamsel_raster;

/* A file in memory, allocated with malloc: the caller frees `data`. */
typedef struct tamsel_file {
    unsigned char* data;
    size_t len;
} tamsel_file;

/* Each returns nonzero when it failed (memory short, a raster it cannot write), and then leaves
   nothing to free. */
int tamsel_encode_png(const tamsel_raster* raster, tamsel_file* out);

/* The PNG whose pixel rows are `deflated`: a zlib stream of `h` rows of `w` pixels of `n` (1 grey,
   3 RGB) 8-bit samples, each row led by its PNG filter byte, as a PDF holds an image it deflated
   with a PNG predictor. The stream goes into the file as it is, after a check that it inflates to
   exactly those rows. `xres` and `yres` as in tamsel_raster. */
int tamsel_png_of_deflated_rows(const unsigned char* deflated, size_t len, int w, int h, int n,
                                int xres, int yres, tamsel_file* out);

/* Grey or RGB without alpha, at `quality` (1 to 100). */
int tamsel_encode_jpeg(const tamsel_raster* raster, int quality, tamsel_file* out);

#ifdef __cplusplus
}
#endif
