#pragma once
/* A device in front of the structured-text device: the text it passes on holds, for each glyph
   MuPDF found no character for or read wrong, the characters its name or its font's encoding
   says it stands for (glyph_text.h). A glyph that is no text, or that nothing tells the
   character of, keeps U+FFFD, which the page model leaves out (text_mapping.h). Plain C: it
   runs inside fz_run_page, whose errors are longjmps. */

#include <mupdf/fitz.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A device that passes `target`'s text calls on to it, mended. It owns `target`: closing and
   dropping it closes and drops `target`, and `target` is dropped when this throws. */
fz_device* tamsel_new_text_mending_device(fz_context* ctx, fz_device* target);

#ifdef __cplusplus
}
#endif
