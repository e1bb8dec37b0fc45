#include "converter/extract/pictures.h"

#include <stddef.h>

int tamsel_new_png_from_image(fz_context* ctx, fz_image* image, fz_buffer** png) {
    fz_buffer* buf = NULL;
    int failed = 0;
    fz_var(buf);
    fz_try(ctx) buf = fz_new_buffer_from_image_as_png(ctx, image, fz_default_color_params);
    fz_catch(ctx) failed = 1;
    if (!failed) *png = buf;
    return failed;
}

/* ---- Masked images -------------------------------------------------------------------------- */

/* The image's colours as RGB without alpha, a new pixmap. */
static fz_pixmap* rgb_pixmap_of(fz_context* ctx, fz_image* image) {
    fz_pixmap* colour = fz_get_pixmap_from_image(ctx, image, NULL, NULL, NULL, NULL);
    if (colour->colorspace == fz_device_rgb(ctx) && !colour->alpha) return colour;
    fz_pixmap* converted = NULL;
    fz_var(converted);
    fz_try(ctx) converted =
        fz_convert_pixmap(ctx, colour, fz_device_rgb(ctx), NULL, NULL, fz_default_color_params, 0);
    fz_always(ctx) fz_drop_pixmap(ctx, colour);
    fz_catch(ctx) fz_rethrow(ctx);
    return converted;
}

/* Row `y` of `rgba` from the same row of `colour` (RGB) and the mask's nearest sample. */
static void blend_row(const fz_pixmap* colour, const fz_pixmap* mask, fz_pixmap* rgba, int y) {
    int w = colour->w, h = colour->h;
    const unsigned char* src = colour->samples + (ptrdiff_t)y * colour->stride;
    unsigned char* dst = rgba->samples + (ptrdiff_t)y * rgba->stride;
    int my = mask->h > 0 ? (int)((long long)y * mask->h / h) : 0;
    const unsigned char* mrow = mask->samples + (ptrdiff_t)my * mask->stride;
    for (int x = 0; x < w; x++) {
        int mx = (int)((long long)x * mask->w / w);
        unsigned a = mask->n > 0 ? mrow[mx * mask->n] : 255;
        /* Samples are premultiplied in an alpha pixmap. */
        dst[4 * x + 0] = (unsigned char)(src[3 * x + 0] * a / 255);
        dst[4 * x + 1] = (unsigned char)(src[3 * x + 1] * a / 255);
        dst[4 * x + 2] = (unsigned char)(src[3 * x + 2] * a / 255);
        dst[4 * x + 3] = (unsigned char)a;
    }
}

int tamsel_new_png_from_masked_image(fz_context* ctx, fz_image* image, fz_buffer** png) {
    fz_pixmap* colour = NULL;
    fz_pixmap* mask = NULL;
    fz_pixmap* rgba = NULL;
    fz_buffer* buf = NULL;
    int failed = 0;
    fz_var(colour);
    fz_var(mask);
    fz_var(rgba);
    fz_var(buf);
    fz_try(ctx) {
        colour = rgb_pixmap_of(ctx, image);
        mask = fz_get_pixmap_from_image(ctx, image->mask, NULL, NULL, NULL, NULL);
        rgba = fz_new_pixmap(ctx, fz_device_rgb(ctx), colour->w, colour->h, NULL, 1);
        for (int y = 0; y < colour->h; y++) blend_row(colour, mask, rgba, y);
        buf = fz_new_buffer_from_pixmap_as_png(ctx, rgba, fz_default_color_params);
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, rgba);
        fz_drop_pixmap(ctx, mask);
        fz_drop_pixmap(ctx, colour);
    }
    fz_catch(ctx) failed = 1;
    if (!failed) *png = buf;
    return failed;
}

/* ---- Figures: a page's paths and pictures without its text ---------------------------------- */

/* Passes everything but text on to the draw device (text stays editable over the picture). */
typedef struct no_text_device {
    fz_device super;
    fz_device* draw; /* borrowed */
} no_text_device;

static fz_device* target(fz_device* dev) {
    return ((no_text_device*)dev)->draw;
}

static void nt_fill_path(fz_context* ctx, fz_device* dev, const fz_path* p, int eo, fz_matrix m,
                         fz_colorspace* cs, const float* c, float a, fz_color_params cp) {
    fz_fill_path(ctx, target(dev), p, eo, m, cs, c, a, cp);
}
static void nt_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* p,
                           const fz_stroke_state* st, fz_matrix m, fz_colorspace* cs,
                           const float* c, float a, fz_color_params cp) {
    fz_stroke_path(ctx, target(dev), p, st, m, cs, c, a, cp);
}
static void nt_clip_path(fz_context* ctx, fz_device* dev, const fz_path* p, int eo, fz_matrix m,
                         fz_rect r) {
    fz_clip_path(ctx, target(dev), p, eo, m, r);
}
static void nt_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* p,
                                const fz_stroke_state* st, fz_matrix m, fz_rect r) {
    fz_clip_stroke_path(ctx, target(dev), p, st, m, r);
}
static void nt_clip_text(fz_context* ctx, fz_device* dev, const fz_text* t, fz_matrix m,
                         fz_rect r) {
    fz_clip_text(ctx, target(dev), t, m, r);
}
static void nt_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* t,
                                const fz_stroke_state* st, fz_matrix m, fz_rect r) {
    fz_clip_stroke_text(ctx, target(dev), t, st, m, r);
}
static void nt_fill_shade(fz_context* ctx, fz_device* dev, fz_shade* sh, fz_matrix m, float a,
                          fz_color_params cp) {
    fz_fill_shade(ctx, target(dev), sh, m, a, cp);
}
static void nt_fill_image(fz_context* ctx, fz_device* dev, fz_image* i, fz_matrix m, float a,
                          fz_color_params cp) {
    fz_fill_image(ctx, target(dev), i, m, a, cp);
}
static void nt_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* i, fz_matrix m,
                               fz_colorspace* cs, const float* c, float a, fz_color_params cp) {
    fz_fill_image_mask(ctx, target(dev), i, m, cs, c, a, cp);
}
static void nt_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* i, fz_matrix m,
                               fz_rect r) {
    fz_clip_image_mask(ctx, target(dev), i, m, r);
}
static void nt_pop_clip(fz_context* ctx, fz_device* dev) {
    fz_pop_clip(ctx, target(dev));
}
static void nt_begin_mask(fz_context* ctx, fz_device* dev, fz_rect r, int l, fz_colorspace* cs,
                          const float* bc, fz_color_params cp) {
    fz_begin_mask(ctx, target(dev), r, l, cs, bc, cp);
}
static void nt_end_mask(fz_context* ctx, fz_device* dev) {
    fz_end_mask(ctx, target(dev));
}
static void nt_begin_group(fz_context* ctx, fz_device* dev, fz_rect r, fz_colorspace* cs, int i,
                           int k, int b, float a) {
    fz_begin_group(ctx, target(dev), r, cs, i, k, b, a);
}
static void nt_end_group(fz_context* ctx, fz_device* dev) {
    fz_end_group(ctx, target(dev));
}
static int nt_begin_tile(fz_context* ctx, fz_device* dev, fz_rect a, fz_rect v, float xs, float ys,
                         fz_matrix m, int id) {
    return fz_begin_tile_id(ctx, target(dev), a, v, xs, ys, m, id);
}
static void nt_end_tile(fz_context* ctx, fz_device* dev) {
    fz_end_tile(ctx, target(dev));
}

static fz_device* new_no_text_device(fz_context* ctx, fz_device* draw) {
    no_text_device* d = fz_new_derived_device(ctx, no_text_device);
    d->super.fill_path = nt_fill_path;
    d->super.stroke_path = nt_stroke_path;
    d->super.clip_path = nt_clip_path;
    d->super.clip_stroke_path = nt_clip_stroke_path;
    d->super.clip_text = nt_clip_text;
    d->super.clip_stroke_text = nt_clip_stroke_text;
    d->super.fill_shade = nt_fill_shade;
    d->super.fill_image = nt_fill_image;
    d->super.fill_image_mask = nt_fill_image_mask;
    d->super.clip_image_mask = nt_clip_image_mask;
    d->super.pop_clip = nt_pop_clip;
    d->super.begin_mask = nt_begin_mask;
    d->super.end_mask = nt_end_mask;
    d->super.begin_group = nt_begin_group;
    d->super.end_group = nt_end_group;
    d->super.begin_tile = nt_begin_tile;
    d->super.end_tile = nt_end_tile;
    d->draw = draw;
    return &d->super;
}

int tamsel_new_png_of_area(fz_context* ctx, fz_page* page, fz_matrix page_ctm, fz_rect area,
                           float dpi, fz_buffer** png) {
    fz_pixmap* pix = NULL;
    fz_device* draw = NULL;
    fz_device* dev = NULL;
    fz_buffer* buf = NULL;
    int failed = 0;
    fz_var(pix);
    fz_var(draw);
    fz_var(dev);
    fz_var(buf);
    fz_try(ctx) {
        fz_matrix scale = fz_scale(dpi / 72, dpi / 72);
        fz_matrix ctm = fz_concat(page_ctm, scale);
        fz_irect box = fz_round_rect(fz_transform_rect(area, scale));
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, NULL, 1);
        fz_clear_pixmap(ctx, pix);
        draw = fz_new_draw_device(ctx, fz_identity, pix);
        dev = new_no_text_device(ctx, draw);
        fz_run_page(ctx, page, dev, ctm, NULL);
        fz_close_device(ctx, dev);
        fz_close_device(ctx, draw);
        buf = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_device(ctx, draw);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) failed = 1;
    if (!failed) *png = buf;
    return failed;
}
