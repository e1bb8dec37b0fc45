#pragma once
// The fonts a PDF's pages use, by their names (BaseFont), as a viewer lists them.

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the BaseFont names of the fonts of every page of the PDF at `path`, each followed by a
   newline, into `out` (at most `size` bytes, NUL-terminated). Returns nonzero on failure. */
int tamsel_test_pdf_font_names(const char* path, char* out, int size);

#ifdef __cplusplus
}
#endif
