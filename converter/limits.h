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

/* MuPDF's cache while a document is converted: 8 MiB, what a few pages' fonts and pictures need.
   Its default (256 MiB) fills with the decoded pictures of every page a long document reads,
   though each picture is encoded once and its file kept by the reader; what leaves the cache is
   read again when asked for. With many workers, each one's share of the cap is about this. */
#define TAMSEL_CONVERSION_CACHE_BYTES ((size_t)8 << 20)

/* Pages in one conversion: 10000. The pages are set aside on disk as they are read and laid out
   one at a time, so that memory holds the document's paragraphs (about 40 MiB per 1000 pages of
   text) and a few pages; 10000 pages of text and pictures convert on one core within the time
   limit, and Word itself struggles with documents much longer than this. */
#define TAMSEL_MAX_PAGES 10000
