#pragma once
/* The interface of the text-recognition module (Tesseract and Leptonica, tamsel-ocr), which the
   converter loads the first time a page needs reading from its picture: a document with text
   never loads those libraries. The module knows no MuPDF: the converter renders the page and
   hands over its pixels; the module hands back what it read through the sink's callbacks. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a function, a member or its meaning changes: a module of another version is
   refused rather than called wrongly. */
#define TAMSEL_OCR_MODULE_VERSION 1

typedef struct tamsel_ocr_reader tamsel_ocr_reader;

/* Boxes are x0, y0, x1, y1 in points on the straightened page, from its top left corner. */
typedef struct tamsel_ocr_sink {
    void* user;
    /* A text line begins; its baseline in points. Called even when none of its words follow. */
    void (*line)(void* user, double baseline);
    /* A word of the current line, in UTF-8; `size` is the font size in points. */
    void (*word)(void* user, const char* utf8, const double box[4], double size);
    /* A picture block of the scan as PNG bytes (borrowed for the call), `width` × `height`
       pixels. */
    void (*picture)(void* user, const double box[4], const unsigned char* png, size_t png_size,
                    int width, int height);
} tamsel_ocr_sink;

typedef struct tamsel_ocr_functions {
    int version; /* TAMSEL_OCR_MODULE_VERSION */
    /* The languages to read with, as Tesseract names them ("fra+eng+..."): French and English
       first, then every other installed. Copied into `buffer` (cut at `size` - 1 bytes,
       terminated); returns the full length, 0 when none is installed. */
    size_t (*languages)(char* buffer, size_t size);
    /* A reader of `languages`, used by one thread at a time (the one that opened it: its
       threading settings are that thread's). NULL when the language data cannot be loaded. */
    tamsel_ocr_reader* (*open_reader)(const char* languages);
    void (*close_reader)(tamsel_ocr_reader* reader);
    /* Reads a page given as RGB pixels (three bytes a pixel, rows `stride` bytes apart) at
       `dpi`: turns it upright, straightens it, then reports its pictures and its lines to
       `sink`. Returns 1 with the straightened page's size in points, 0 when the page shows
       nothing to read, -1 when reading failed (out of memory). */
    int (*read)(tamsel_ocr_reader* reader, const unsigned char* rgb, int width, int height,
                int stride, float dpi, double* page_width, double* page_height,
                const tamsel_ocr_sink* sink);
} tamsel_ocr_functions;

/* The one symbol the module exports: its functions if it was built for `version`, else NULL. */
#define TAMSEL_OCR_MODULE_ENTRY "tamsel_ocr_module_functions"
typedef const tamsel_ocr_functions* (*tamsel_ocr_module_entry)(int version);

#ifdef __cplusplus
}
#endif
