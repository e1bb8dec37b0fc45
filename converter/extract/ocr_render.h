#pragma once
/* Page pictures for text recognition: a PDF opened in a context of its own (one per recognising
   thread) and its pages rendered in colour. Every MuPDF call is caught inside; a failure comes
   back as NULL or 0. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tamsel_ocr_document tamsel_ocr_document;

/* Opens `path` within `memory_limit` bytes of MuPDF memory; NULL on failure. */
tamsel_ocr_document* tamsel_ocr_open(const char* path, size_t memory_limit);
void tamsel_ocr_close(tamsel_ocr_document* doc);

/* The page's size in points as shown (its /Rotate applied); 0 on failure. */
int tamsel_ocr_page_size(tamsel_ocr_document* doc, int page, float* width, float* height);

/* The page in colour at `dpi`, three bytes (RGB) a pixel, rows `*stride` bytes apart, white
   where nothing is painted. The caller frees the pixels with tamsel_ocr_free. NULL on failure. */
unsigned char* tamsel_ocr_render_rgb(tamsel_ocr_document* doc, int page, float dpi, int* width,
                                     int* height, int* stride);

void tamsel_ocr_free(void* data);

#ifdef __cplusplus
}
#endif
