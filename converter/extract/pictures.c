#include "converter/extract/pictures.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "converter/extract/mupdf_limits.h"

/* ---- Images ---------------------------------------------------------------------------------- */

/* Without colour management MuPDF turns CMYK into RGB by subtracting K from each of C, M and Y:
   a loop of our own does the same several times faster (a scanned page or a print-ready photo
   is millions of pixels). Whether MuPDF converts so is asked on a few colours (microseconds,
   each time: no state shared between threads); a build with colour management (ICC profiles)
   keeps its own conversion. */
static int cmyk_converts_by_subtraction(fz_context* ctx) {
    static const unsigned char probe[4][4] = {
        {0, 0, 0, 0}, {200, 30, 90, 100}, {10, 250, 128, 5}, {77, 140, 3, 250}};
    int same = 0;
    fz_pixmap* cmyk = NULL;
    fz_pixmap* rgb = NULL;
    fz_var(same);
    fz_var(cmyk);
    fz_var(rgb);
    fz_try(ctx) {
        cmyk = fz_new_pixmap(ctx, fz_device_cmyk(ctx), 4, 1, NULL, 0);
        memcpy(fz_pixmap_samples(ctx, cmyk), probe, sizeof probe);
        rgb = fz_convert_pixmap(ctx, cmyk, fz_device_rgb(ctx), NULL, NULL, fz_default_color_params,
                                1);
        const unsigned char* out = fz_pixmap_samples(ctx, rgb);
        same = 1;
        for (int i = 0; i < 4; i++)
            for (int c = 0; c < 3; c++) {
                int v = probe[i][c] + probe[i][3];
                if (out[i * 3 + c] != 255 - (v > 255 ? 255 : v)) same = 0;
            }
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, rgb);
        fz_drop_pixmap(ctx, cmyk);
    }
    fz_catch(ctx) same = 0;
    return same;
}

/* `cmyk` (without alpha) as RGB, converted as MuPDF would. */
static fz_pixmap* rgb_of_cmyk(fz_context* ctx, fz_pixmap* cmyk) {
    fz_pixmap* rgb = fz_new_pixmap(ctx, fz_device_rgb(ctx), cmyk->w, cmyk->h, NULL, 0);
    rgb->x = cmyk->x;
    rgb->y = cmyk->y;
    rgb->xres = cmyk->xres;
    rgb->yres = cmyk->yres;
    for (int y = 0; y < cmyk->h; y++) {
        const unsigned char* in = cmyk->samples + (size_t)y * (size_t)cmyk->stride;
        unsigned char* out = rgb->samples + (size_t)y * (size_t)rgb->stride;
        for (int x = 0; x < cmyk->w; x++, in += 4, out += 3) {
            /* 255 - min(255, c + k), as a subtraction that stops at 0 */
            const unsigned char white = (unsigned char)(255 - in[3]);
            out[0] = (unsigned char)(white > in[0] ? white - in[0] : 0);
            out[1] = (unsigned char)(white > in[1] ? white - in[1] : 0);
            out[2] = (unsigned char)(white > in[2] ? white - in[2] : 0);
        }
    }
    return rgb;
}

/* `pix` in grey or RGB, a new pixmap: as it is when it is already, else converted (alpha kept). */
static fz_pixmap* grey_or_rgb(fz_context* ctx, fz_pixmap* pix) {
    if (!pix->colorspace || pix->colorspace == fz_device_gray(ctx) ||
        pix->colorspace == fz_device_rgb(ctx))
        return fz_keep_pixmap(ctx, pix);
    if (pix->colorspace == fz_device_cmyk(ctx) && pix->n == 4 && !pix->alpha && pix->s == 0) {
        if (cmyk_converts_by_subtraction(ctx)) return rgb_of_cmyk(ctx, pix);
    }
    return fz_convert_pixmap(ctx, pix, fz_device_rgb(ctx), NULL, NULL, fz_default_color_params, 1);
}

int tamsel_decode_image(fz_context* ctx, fz_image* image, fz_pixmap** pixmap) {
    fz_pixmap* decoded = NULL;
    fz_pixmap* converted = NULL;
    int failed = 0;
    fz_var(decoded);
    fz_var(converted);
    fz_try(ctx) {
        decoded = fz_get_pixmap_from_image(ctx, image, NULL, NULL, NULL, NULL);
        converted = grey_or_rgb(ctx, decoded);
    }
    fz_always(ctx) fz_drop_pixmap(ctx, decoded);
    fz_catch(ctx) failed = 1;
    if (!failed) *pixmap = converted;
    return failed;
}

/* ---- Masked images -------------------------------------------------------------------------- */

/* The image's colours as RGB, a new pixmap; with the alpha MuPDF gives them, if any (it does
   for colours premultiplied against a matte, which it takes back to their own values). */
static fz_pixmap* rgb_pixmap_of(fz_context* ctx, fz_image* image) {
    fz_pixmap* colour = fz_get_pixmap_from_image(ctx, image, NULL, NULL, NULL, NULL);
    if (colour->colorspace == fz_device_rgb(ctx)) return colour;
    fz_pixmap* converted = NULL;
    fz_var(converted);
    /* MuPDF cannot drop an alpha while converting: it is kept, and read past below. */
    fz_try(ctx) converted = fz_convert_pixmap(ctx, colour, fz_device_rgb(ctx), NULL, NULL,
                                              fz_default_color_params, colour->alpha);
    fz_always(ctx) fz_drop_pixmap(ctx, colour);
    fz_catch(ctx) fz_rethrow(ctx);
    return converted;
}

/* A colour sample of a pixmap premultiplied by `alpha` taken back to its own value. */
static unsigned char straight(unsigned char c, unsigned char alpha) {
    if (alpha == 0 || alpha == 255) return c;
    int v = c * 255 / alpha;
    return (unsigned char)(v > 255 ? 255 : v);
}

/* Row `y` of `rgba` from the same row of `colour` (RGB, its own alpha ignored but for taking
   its colours back to their values) and the mask's nearest sample, as straight alpha: the
   colours stay as they are, exact where the mask is faint. */
static void blend_row(const fz_pixmap* colour, const fz_pixmap* mask, fz_pixmap* rgba, int y) {
    int w = colour->w, h = colour->h, n = colour->n;
    const unsigned char* src = colour->samples + (ptrdiff_t)y * colour->stride;
    unsigned char* dst = rgba->samples + (ptrdiff_t)y * rgba->stride;
    int my = mask->h > 0 ? (int)((long long)y * mask->h / h) : 0;
    const unsigned char* mrow = mask->samples + (ptrdiff_t)my * mask->stride;
    for (int x = 0; x < w; x++) {
        int mx = (int)((long long)x * mask->w / w);
        unsigned char own_alpha = colour->alpha ? src[n * x + n - 1] : 255;
        for (int c = 0; c < 3; c++) dst[4 * x + c] = straight(src[n * x + c], own_alpha);
        dst[4 * x + 3] = mask->n > 0 ? mrow[mx * mask->n] : 255;
    }
}

int tamsel_decode_masked_image(fz_context* ctx, fz_image* image, fz_pixmap** pixmap) {
    fz_pixmap* colour = NULL;
    fz_pixmap* mask = NULL;
    fz_pixmap* rgba = NULL;
    int failed = 0;
    fz_var(colour);
    fz_var(mask);
    fz_var(rgba);
    fz_try(ctx) {
        colour = rgb_pixmap_of(ctx, image);
        mask = fz_get_pixmap_from_image(ctx, image->mask, NULL, NULL, NULL, NULL);
        rgba = fz_new_pixmap(ctx, fz_device_rgb(ctx), colour->w, colour->h, NULL, 1);
        for (int y = 0; y < colour->h; y++) blend_row(colour, mask, rgba, y);
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, mask);
        fz_drop_pixmap(ctx, colour);
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, rgba);
        failed = 1;
    }
    if (!failed) *pixmap = rgba;
    return failed;
}

/* ---- Stencil masks -------------------------------------------------------------------------- */

int tamsel_decode_stencil(fz_context* ctx, fz_image* image, uint32_t rgb, float alpha,
                          fz_pixmap** pixmap) {
    fz_pixmap* mask = NULL;
    fz_pixmap* rgba = NULL;
    int failed = 0;
    fz_var(mask);
    fz_var(rgba);
    fz_try(ctx) {
        mask = fz_get_pixmap_from_image(ctx, image, NULL, NULL, NULL, NULL);
        rgba = fz_new_pixmap(ctx, fz_device_rgb(ctx), mask->w, mask->h, NULL, 1);
        int a = (int)(255 * (alpha < 0 ? 0 : (alpha > 1 ? 1 : alpha)) + 0.5f);
        for (int y = 0; y < mask->h; y++) {
            const unsigned char* src = mask->samples + (ptrdiff_t)y * mask->stride;
            unsigned char* dst = rgba->samples + (ptrdiff_t)y * rgba->stride;
            for (int x = 0; x < mask->w; x++) {
                /* The mask's coverage is its last sample (its alpha). */
                dst[4 * x + 0] = (unsigned char)(rgb >> 16);
                dst[4 * x + 1] = (unsigned char)(rgb >> 8);
                dst[4 * x + 2] = (unsigned char)rgb;
                dst[4 * x + 3] = (unsigned char)(src[(x + 1) * mask->n - 1] * a / 255);
            }
        }
    }
    fz_always(ctx) fz_drop_pixmap(ctx, mask);
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, rgba);
        failed = 1;
    }
    if (!failed) *pixmap = rgba;
    return failed;
}

/* ---- Pictures placed as the page shows them ---------------------------------------------------
 */

int tamsel_place_pixels(fz_context* ctx, const fz_pixmap* src, fz_matrix ctm, fz_rect box, int w,
                        int h, int opaque, fz_pixmap** pixmap) {
    fz_pixmap* out = NULL;
    int failed = 0;
    fz_var(out);
    fz_try(ctx) {
        fz_matrix back = fz_invert_matrix(ctm);
        int alpha = src->alpha || !opaque;
        int n = src->n + (src->alpha ? 0 : alpha);
        out = fz_new_pixmap(ctx, src->colorspace, w, h, NULL, alpha);
        fz_clear_pixmap(ctx, out); /* outside the image: transparent */
        float sx = (box.x1 - box.x0) / (float)w, sy = (box.y1 - box.y0) / (float)h;
        for (int y = 0; y < h; y++) {
            unsigned char* dst = out->samples + (ptrdiff_t)y * out->stride;
            for (int x = 0; x < w; x++) {
                fz_point p =
                    fz_transform_point_xy(box.x0 + (x + 0.5f) * sx, box.y0 + (y + 0.5f) * sy, back);
                int ix = (int)floorf(p.x * (float)src->w), iy = (int)floorf(p.y * (float)src->h);
                if (ix < 0 || iy < 0 || ix >= src->w || iy >= src->h) continue;
                const unsigned char* from =
                    src->samples + (ptrdiff_t)iy * src->stride + (ptrdiff_t)ix * src->n;
                memcpy(dst + (ptrdiff_t)x * n, from, (size_t)src->n);
                if (!src->alpha && alpha) dst[(ptrdiff_t)x * n + n - 1] = 255;
            }
        }
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, out);
        failed = 1;
    }
    if (!failed) *pixmap = out;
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
/* The image decoded whole, as a new image of its pixels. MuPDF draws an image from what its
   cache holds at the nearest resolution, decoding it smaller when nothing is there: the same
   figure would come out a little different after another page decoded its image. */
static fz_image* decoded_whole(fz_context* ctx, fz_image* image) {
    fz_pixmap* pix = fz_get_pixmap_from_image(ctx, image, NULL, NULL, NULL, NULL);
    fz_image* decoded = NULL;
    fz_try(ctx) {
        decoded = fz_new_image_from_pixmap(ctx, pix, NULL);
        decoded->interpolate = image->interpolate;
        decoded->orientation = image->orientation;
    }
    fz_always(ctx) fz_drop_pixmap(ctx, pix);
    fz_catch(ctx) fz_rethrow(ctx);
    return decoded;
}

static void nt_fill_image(fz_context* ctx, fz_device* dev, fz_image* i, fz_matrix m, float a,
                          fz_color_params cp) {
    fz_image* whole = decoded_whole(ctx, i);
    fz_try(ctx) fz_fill_image(ctx, target(dev), whole, m, a, cp);
    fz_always(ctx) fz_drop_image(ctx, whole);
    fz_catch(ctx) fz_rethrow(ctx);
}
static void nt_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* i, fz_matrix m,
                               fz_colorspace* cs, const float* c, float a, fz_color_params cp) {
    fz_image* whole = decoded_whole(ctx, i);
    fz_try(ctx) fz_fill_image_mask(ctx, target(dev), whole, m, cs, c, a, cp);
    fz_always(ctx) fz_drop_image(ctx, whole);
    fz_catch(ctx) fz_rethrow(ctx);
}
static void nt_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* i, fz_matrix m,
                               fz_rect r) {
    fz_image* whole = decoded_whole(ctx, i);
    fz_try(ctx) fz_clip_image_mask(ctx, target(dev), whole, m, r);
    fz_always(ctx) fz_drop_image(ctx, whole);
    fz_catch(ctx) fz_rethrow(ctx);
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

int tamsel_draw_area(fz_context* ctx, fz_display_list* list, fz_rect area, float dpi,
                     fz_pixmap** pixmap) {
    fz_pixmap* pix = NULL;
    fz_device* draw = NULL;
    fz_device* dev = NULL;
    int failed = 0;
    fz_var(pix);
    fz_var(draw);
    fz_var(dev);
    fz_try(ctx) {
        fz_matrix scale = fz_scale(dpi / 72, dpi / 72);
        fz_irect box = fz_round_rect(fz_transform_rect(area, scale));
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, NULL, 1);
        fz_clear_pixmap(ctx, pix);
        draw = fz_new_draw_device(ctx, fz_identity, pix);
        dev = new_no_text_device(ctx, draw);
        fz_run_display_list(ctx, list, dev, scale, fz_rect_from_irect(box),
                            tamsel_mupdf_cookie(ctx));
        fz_close_device(ctx, dev);
        fz_close_device(ctx, draw);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_device(ctx, draw);
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, pix);
        failed = 1;
    }
    if (!failed) *pixmap = pix;
    return failed;
}

/* ---- Pixels for the file writers ------------------------------------------------------------ */

tamsel_raster tamsel_raster_of(const fz_pixmap* pix, int straight) {
    tamsel_raster r;
    r.samples = pix->samples;
    r.w = pix->w;
    r.h = pix->h;
    r.n = pix->n;
    r.alpha = pix->alpha;
    /* An alpha-only pixmap (a soft mask) reads as grey, as MuPDF writes it. */
    if (pix->n == 1) r.alpha = 0;
    r.stride = pix->stride;
    r.premultiplied = r.alpha && !straight;
    r.xres = pix->xres;
    r.yres = pix->yres;
    return r;
}
