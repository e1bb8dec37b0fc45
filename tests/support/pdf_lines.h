#pragma once
/* The lines of text MuPDF reads on each page of a PDF, to compare a page as the word processor
   shows it with the page it came from. */

#ifdef __cplusplus
extern "C" {
#endif

/* The lines of the PDF at `path` as text in a malloc'd string released with free(), one line per
   line of text: "page x0 y0 x1 y1 baseline size" (numbers in points, y from the top of the page)
   then a tab and the line's text in UTF-8. `*pages` gets the page count. NULL when MuPDF cannot
   read the file. */
char* pdf_lines(const char* path, int* pages);

#ifdef __cplusplus
}
#endif
