#pragma once
/* Page renders with MuPDF, to compare a rewritten PDF with its original. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The page count of the PDF in `data`, or -1 when MuPDF cannot open it. */
int render_page_count(const char* data, size_t len);

/* Renders page `page` in RGB at `zoom` (1 = 72 dpi) into a malloc'd buffer of
 *width * *height * 3 bytes, released with free(). 0 on success. */
int render_page(const char* data, size_t len, int page, float zoom, unsigned char** pixels,
                int* width, int* height);

#ifdef __cplusplus
}
#endif
