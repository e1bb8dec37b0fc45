#pragma once
/* Pixels as MuPDF shows them, for tests that compare the pictures of a DOCX with the PDF's. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The picture file (PNG, JPEG) in `data` decoded into a malloc'd buffer of *width * *height
   RGB pixels, released with free(), its transparent parts shown over a white page. 0 on
   success. */
int decode_picture(const char* data, size_t len, unsigned char** rgb, int* width, int* height);

/* Page `page` of the PDF in `data` drawn in RGB at `zoom` (1 = 72 dpi), as decode_picture. */
int draw_pdf_page(const char* data, size_t len, int page, float zoom, unsigned char** rgb,
                  int* width, int* height);

#ifdef __cplusplus
}
#endif
