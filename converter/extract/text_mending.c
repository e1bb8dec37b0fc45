#include "converter/extract/text_mending.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "converter/extract/glyph_text.h"

/* Room for what one glyph may stand for: "uni0644064706440647" and the like. */
#define MAX_GLYPH_CHARACTERS 8
#define GLYPH_NAME_SIZE 64

typedef struct mending_device {
    fz_device super;
    fz_device* target;
    /* The font asked last and its kind: a text object's spans mostly share one. */
    fz_font* font;
    tamsel_font_kind kind;
    /* The text passed on last and what it became: a text that is filled and then stroked
       reaches the structured-text device as one object, which it reads once. */
    fz_text* source;
    fz_text* mended;
} mending_device;

static mending_device* mender(fz_device* dev) {
    return (mending_device*)dev;
}

static tamsel_font_kind kind_of(fz_context* ctx, mending_device* d, fz_font* font) {
    if (font != d->font) {
        /* Kept, so that no other font can take its address while it is the one asked. */
        fz_drop_font(ctx, d->font);
        d->font = fz_keep_font(ctx, font);
        d->kind = tamsel_kind_of_font(fz_font_name(ctx, font));
    }
    return d->kind;
}

static int needs_mending(fz_context* ctx, mending_device* d, const fz_text* text) {
    for (const fz_text_span* span = text->head; span; span = span->next) {
        tamsel_font_kind kind = kind_of(ctx, d, span->font);
        for (int i = 0; i < span->len; i++)
            if (tamsel_glyph_needs_mending(kind, span->items[i].ucs, span->wmode)) return 1;
    }
    return 0;
}

/* The character the font's own Unicode map gives the glyph (a font subset for a PDF keeps one
   even when the PDF's map leaves the glyph out); -1 if it has none. */
static int character_from_font(fz_context* ctx, fz_font* font, int gid) {
    FT_Face face = fz_font_ft_face(ctx, font);
    int found = -1;
    if (!face) return -1;
    fz_lock(ctx, FZ_LOCK_FREETYPE);
    FT_CharMap active = face->charmap;
    for (int m = 0; m < face->num_charmaps && found < 0; m++) {
        if (face->charmaps[m]->encoding != FT_ENCODING_UNICODE ||
            FT_Set_Charmap(face, face->charmaps[m]) != 0)
            continue;
        FT_UInt g = 0;
        for (FT_ULong c = FT_Get_First_Char(face, &g); g != 0; c = FT_Get_Next_Char(face, c, &g))
            if ((int)g == gid) {
                found = (int)c;
                break;
            }
    }
    if (active) FT_Set_Charmap(face, active);
    fz_unlock(ctx, FZ_LOCK_FREETYPE);
    return found;
}

/* What a glyph that needs mending stands for; the count of characters written to `out`, 0 for a
   glyph that is no text. */
static int characters_of(fz_context* ctx, tamsel_font_kind kind, const fz_text_span* span,
                         const fz_text_item* item, int* out) {
    char name[GLYPH_NAME_SIZE] = "";
    if (item->gid >= 0) fz_get_glyph_name(ctx, span->font, item->gid, name, sizeof name);
    int code = kind == TAMSEL_FONT_TEXT ? -1 : tamsel_symbol_code_of(item->ucs);
    int n = tamsel_characters_of_glyph(kind, name, code, item->ucs, out, MAX_GLYPH_CHARACTERS);
    if (n < 0 && kind == TAMSEL_FONT_TEXT && item->gid >= 0) {
        int c = character_from_font(ctx, span->font, item->gid);
        if (c >= 0) out[0] = c, n = 1;
    }
    /* Nothing tells: the replacement character keeps the glyph's place, and the spaces MuPDF
       finds around it, until the page model leaves it out. */
    if (n < 0) out[0] = 0xFFFD, n = 1;
    return n;
}

static int is_right_to_left_letter(int c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFC);
}

/* Whether the span's text comes in clusters: a glyph that the PDF maps to several characters,
   right-to-left letters among them (MuPDF follows it with glyphless items holding the rest).
   Such a map gives a shaped word's whole text to one of its glyphs and none to the others: those
   are no text of their own, whatever their names say. */
static int maps_clusters(const fz_text_span* span) {
    for (int i = 1; i < span->len; i++)
        if (span->items[i].gid < 0 && (is_right_to_left_letter(span->items[i].ucs) ||
                                       is_right_to_left_letter(span->items[i - 1].ucs)))
            return 1;
    return 0;
}

static void add_mended_span(fz_context* ctx, mending_device* d, fz_text* text,
                            const fz_text_span* span) {
    tamsel_font_kind kind = kind_of(ctx, d, span->font);
    int in_clusters = kind == TAMSEL_FONT_TEXT && maps_clusters(span);
    for (int i = 0; i < span->len; i++) {
        const fz_text_item* item = &span->items[i];
        fz_matrix trm = span->trm;
        trm.e = item->x;
        trm.f = item->y;
        int chars[MAX_GLYPH_CHARACTERS];
        int n = 1;
        chars[0] = item->ucs;
        if (tamsel_glyph_needs_mending(kind, item->ucs, span->wmode) &&
            !(in_clusters && item->ucs == 0xFFFD))
            n = characters_of(ctx, kind, span, item, chars);
        /* A glyph that is no text keeps its place, so that the spaces MuPDF finds around it
           stay, with the replacement character, which the page model leaves out. */
        if (n == 0) chars[0] = 0xFFFD, n = 1;
        for (int k = 0; k < n; k++)
            fz_show_glyph(ctx, text, span->font, trm, k == 0 ? item->gid : -1, chars[k],
                          span->wmode, span->bidi_level, span->markup_dir, span->language);
    }
}

/* The text to pass on: `text` itself when nothing in it needs mending, else a mended copy that
   the device keeps (borrowed by the caller). */
static const fz_text* mended(fz_context* ctx, mending_device* d, const fz_text* text) {
    if (text == d->source) return d->mended ? d->mended : text;
    fz_text* copy = NULL;
    fz_var(copy);
    if (needs_mending(ctx, d, text)) {
        copy = fz_new_text(ctx);
        fz_try(ctx) {
            for (const fz_text_span* span = text->head; span; span = span->next)
                add_mended_span(ctx, d, copy, span);
        }
        fz_catch(ctx) {
            fz_drop_text(ctx, copy);
            fz_rethrow(ctx);
        }
    }
    fz_drop_text(ctx, d->source);
    fz_drop_text(ctx, d->mended);
    d->source = fz_keep_text(ctx, text);
    d->mended = copy;
    return copy ? copy : text;
}

static void mend_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
                           fz_colorspace* cs, const float* color, float alpha,
                           fz_color_params params) {
    mending_device* d = mender(dev);
    fz_fill_text(ctx, d->target, mended(ctx, d, text), ctm, cs, color, alpha, params);
}

static void mend_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text,
                             const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace* cs,
                             const float* color, float alpha, fz_color_params params) {
    mending_device* d = mender(dev);
    fz_stroke_text(ctx, d->target, mended(ctx, d, text), stroke, ctm, cs, color, alpha, params);
}

static void mend_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
                           fz_rect scissor) {
    mending_device* d = mender(dev);
    fz_clip_text(ctx, d->target, mended(ctx, d, text), ctm, scissor);
}

static void mend_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text,
                                  const fz_stroke_state* stroke, fz_matrix ctm, fz_rect scissor) {
    mending_device* d = mender(dev);
    fz_clip_stroke_text(ctx, d->target, mended(ctx, d, text), stroke, ctm, scissor);
}

static void mend_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    mending_device* d = mender(dev);
    fz_ignore_text(ctx, d->target, mended(ctx, d, text), ctm);
}

static void mend_close(fz_context* ctx, fz_device* dev) {
    fz_close_device(ctx, mender(dev)->target);
}

static void mend_drop(fz_context* ctx, fz_device* dev) {
    mending_device* d = mender(dev);
    fz_drop_text(ctx, d->source);
    fz_drop_text(ctx, d->mended);
    fz_drop_font(ctx, d->font);
    fz_drop_device(ctx, d->target);
}

fz_device* tamsel_new_text_mending_device(fz_context* ctx, fz_device* target) {
    mending_device* d = NULL;
    fz_var(d);
    fz_try(ctx) d = fz_new_derived_device(ctx, mending_device);
    fz_catch(ctx) {
        fz_drop_device(ctx, target);
        fz_rethrow(ctx);
    }
    d->super.fill_text = mend_fill_text;
    d->super.stroke_text = mend_stroke_text;
    d->super.clip_text = mend_clip_text;
    d->super.clip_stroke_text = mend_clip_stroke_text;
    d->super.ignore_text = mend_ignore_text;
    d->super.close_device = mend_close;
    d->super.drop_device = mend_drop;
    d->target = target;
    d->font = NULL;
    d->kind = TAMSEL_FONT_TEXT;
    d->source = NULL;
    d->mended = NULL;
    return &d->super;
}
