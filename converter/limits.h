#pragma once
/* What one conversion may cost, in plain C so that callers need no MuPDF header. */

#include <stddef.h>

/* MuPDF memory of one document: 512 MiB. Every file of the corpus converts within 32 MiB (MuPDF
   empties its cache before it fails), a page scanned at 600 dpi decodes to about 100 MiB; a
   decompression bomb or a giant image asks for far more, and 8 calls at once stay within 4 GiB. */
#define TAMSEL_MUPDF_MEMORY_LIMIT ((size_t)512 << 20)

/* Time for one whole conversion: 5 minutes. The corpus's 113-page manual converts in seconds;
   a page built to make the interpreter spin must not hold a bridge call (and the user) forever. */
#define TAMSEL_CONVERSION_SECONDS 300.0

/* Pages in one conversion: 2000. Every page's model is held until the DOCX is written, and
   Word itself struggles with documents much longer than this. */
#define TAMSEL_MAX_PAGES 2000
