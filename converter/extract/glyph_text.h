#pragma once
/* What a glyph stands for when the PDF does not say, or says it wrong: MuPDF gives U+FFFD for a
   glyph it finds no character for (a TeX math font's big delimiters, an Arabic font's contextual
   forms), the glyph's number for a ZapfDingbats glyph ("a71" becomes "G"), and the code itself,
   read as WinAnsi, for a symbol font that names no glyph ("!" for a Wingdings bullet). The
   glyph's name, or its code in its font's standard encoding, says what it is.

   Plain functions with C linkage that neither throw nor allocate: the text-mending device
   (text_mending.c) calls them while MuPDF runs a page. */

#ifdef __cplusplus
extern "C" {
#endif

typedef enum tamsel_font_kind {
    TAMSEL_FONT_TEXT,      /* characters come from the PDF */
    TAMSEL_FONT_SYMBOL,    /* Adobe Symbol and its clones */
    TAMSEL_FONT_DINGBATS,  /* ZapfDingbats and its clones */
    TAMSEL_FONT_WINGDINGS, /* Microsoft's Wingdings */
    TAMSEL_FONT_DRAWING    /* pieces of lines and circles that drawings are set from */
} tamsel_font_kind;

/* The kind of the font named `font_name` (a subset prefix "ABCDEF+" allowed). */
tamsel_font_kind tamsel_kind_of_font(const char* font_name);

/* Whether `ucs`, which MuPDF gives a glyph of a font of `kind` (`vertical`: in vertical
   writing), may not be what the glyph shows, so that its name or code should be asked. */
int tamsel_glyph_needs_mending(tamsel_font_kind kind, int ucs, int vertical);

/* The characters a glyph stands for, from its name (`glyph_name`, may be empty) or its code in
   its font's encoding (`code`, -1 when unknown), `ucs` being what MuPDF gave it. Writes at most
   `capacity` code points to `out` and returns how many: 0 when the glyph is no text (a piece
   of a drawing), -1 when nothing here tells what it is and `ucs` is no text either. */
int tamsel_characters_of_glyph(tamsel_font_kind kind, const char* glyph_name, int code, int ucs,
                               int* out, int capacity);

/* The code that MuPDF's reading of a symbol font's glyph as `ucs` comes from: the private-use
   character U+F0xx of a symbol font's Unicode map, or the code read as WinAnsi; -1 if none. */
int tamsel_symbol_code_of(int ucs);

#ifdef __cplusplus
}
#endif
