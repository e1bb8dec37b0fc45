/* The TrueType font programs a PDF embeds, with the character each glyph shows, so that a
   document made from it may carry them. Plain C: MuPDF's errors are longjmps. */
#pragma once

#include <mupdf/fitz.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tamsel_font_file {
    char name[32];       /* the name MuPDF gives the font, which its text carries */
    unsigned char* data; /* the font program: a FontFile2, or an OpenType FontFile3 */
    size_t size;
    unsigned int* glyph_chars; /* pairs: a glyph id, the character the PDF says it shows */
    int pairs;
} tamsel_font_file;

/* The TrueType fonts of pages first..last (their resources and their forms'), each once.
   Returns nonzero when MuPDF failed; a font that cannot be read is left out. Free *files with
   tamsel_drop_font_files. */
int tamsel_read_font_files(fz_context* ctx, fz_document* doc, int first, int last,
                           tamsel_font_file** files, int* count);
void tamsel_drop_font_files(fz_context* ctx, tamsel_font_file* files, int count);

#ifdef __cplusplus
}
#endif
