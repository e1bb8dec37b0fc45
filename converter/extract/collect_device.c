/* The collecting device. Its callbacks run inside fz_run_page, whose fz_try catches what MuPDF
   throws from them; each makes the calls that may throw before it holds memory of its own (a
   path's walk), and a list that cannot grow loses the item, never the page. */

#include "converter/extract/collect_device.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "converter/extract/grow.h"
#include "converter/extract/mupdf_limits.h"
#include "converter/extract/path_walk.h"
#include "converter/extract/text_mending.h"

/* Clips nest far less deep than this; past it the innermost ones are not told apart. */
#define MAX_CLIP_DEPTH 64
/* Past this many pieces a map or a plot is left as it is: it is a picture, not tables. */
#define MAX_VECTORS ((size_t)50000)
/* A stencil mask of up to this many samples is looked at to tell a filled rectangle. */
#define MAX_SOLID_MASK_SAMPLES 65536
/* A rule is thin and not a dot: no thicker than this, and at least RULE_MIN_LENGTH long. */
static const float RULE_MAX_THICKNESS = 2.5f;
static const float RULE_MIN_LENGTH = 3;
/* A piece this long (in points) is a separator rather than part of a drawing. */
static const float LONG_LINE = 150;
/* A piece rising less than 1 in this over its run (or within half a point) is level. */
static const float LEVEL_SLOPE = 50;
static const float LEVEL_TOLERANCE = 0.5f;
/* A rule drawn with a hairline pen still covers half a point. */
static const float RULE_MIN_HALF_PEN = 0.25f;
/* A hairline is drawn one device pixel wide: count it as a tenth of a point. */
static const float THINNEST_PEN = 0.1f;
/* Images smaller than this on the page (points) are specks, not pictures. */
static const float SMALLEST_IMAGE = 2;

/* The lesser and the greater of two values, NaN handled as std::min and std::max do. */
static float lesser(float a, float b) {
    return b < a ? b : a;
}
static float greater(float a, float b) {
    return a < b ? b : a;
}

static void add_found_rule(tamsel_page_graphics* g, fz_rect box, uint32_t rgb) {
    tamsel_found_rule* rules =
        tamsel_room_for_one_more(g->rules, g->rule_count, &g->rule_capacity, sizeof *rules);
    if (!rules) return; /* a missing rule only loses an underline */
    g->rules = rules;
    rules[g->rule_count++] = (tamsel_found_rule){box, rgb};
}

static void add_found_stroke(tamsel_page_graphics* g, fz_point a, fz_point b, float width,
                             uint32_t rgb) {
    tamsel_found_stroke* strokes =
        tamsel_room_for_one_more(g->strokes, g->stroke_count, &g->stroke_capacity, sizeof *strokes);
    if (!strokes) return; /* the drawing is only less complete */
    g->strokes = strokes;
    strokes[g->stroke_count++] = (tamsel_found_stroke){a, b, width, rgb};
}

static void add_found_fill(tamsel_page_graphics* g, fz_rect box, uint32_t rgb, int rectangle) {
    tamsel_found_fill* fills =
        tamsel_room_for_one_more(g->fills, g->fill_count, &g->fill_capacity, sizeof *fills);
    if (!fills) return;
    g->fills = fills;
    fills[g->fill_count++] = (tamsel_found_fill){box, rgb, rectangle};
}

static void add_found_shape(tamsel_page_graphics* g, fz_rect box) {
    fz_rect* shapes =
        tamsel_room_for_one_more(g->shapes, g->shape_count, &g->shape_capacity, sizeof *shapes);
    if (!shapes) return;
    g->shapes = shapes;
    shapes[g->shape_count++] = box;
}

/* Keeps `found`, its image kept, when there is room for it; nonzero when there was not. */
static int add_found_image(fz_context* ctx, tamsel_page_graphics* g, tamsel_found_image found) {
    tamsel_found_image* images =
        tamsel_room_for_one_more(g->images, g->image_count, &g->image_capacity, sizeof *images);
    if (!images) return 1;
    g->images = images;
    found.image = fz_keep_image(ctx, found.image);
    images[g->image_count++] = found;
    return 0;
}

void tamsel_drop_page_graphics(fz_context* ctx, tamsel_page_graphics* g) {
    if (!g) return;
    for (size_t i = 0; i < g->image_count; i++) fz_drop_image(ctx, g->images[i].image);
    free(g->images);
    free(g->rules);
    free(g->strokes);
    free(g->fills);
    free(g->shapes);
    free(g);
}

/* ---- The device's state: the clip it paints in, and whether it paints at all ---------------- */

typedef struct collect_device {
    fz_device super;
    fz_device* text;    /* the structured-text device, borrowed */
    fz_device* drawing; /* records what a figure's picture draws (no text); borrowed, or NULL */
    tamsel_page_graphics* found;
    fz_rect page_area; /* what the page shows (its crop box): nothing outside it is kept */
    fz_rect clips[MAX_CLIP_DEPTH];
    int clip_depth;
    int mask_depth; /* inside a soft mask's definition nothing is visible */
} collect_device;

static collect_device* collector(fz_device* dev) {
    return (collect_device*)dev;
}

static fz_rect current_clip(const collect_device* d) {
    if (d->clip_depth == 0) return d->page_area;
    return d->clips[(d->clip_depth < MAX_CLIP_DEPTH ? d->clip_depth : MAX_CLIP_DEPTH) - 1];
}

static void push_clip(collect_device* d, fz_rect r) {
    if (d->clip_depth < MAX_CLIP_DEPTH)
        d->clips[d->clip_depth] = fz_intersect_rect(r, current_clip(d));
    d->clip_depth++;
}

static uint32_t colour_byte(float v) {
    float clamped = v < 0.f ? 0.f : (1.f < v ? 1.f : v);
    return (uint32_t)lroundf(clamped * 255);
}

static uint32_t rgb_of(fz_context* ctx, fz_colorspace* cs, const float* color) {
    float rgb[3] = {0, 0, 0};
    if (cs && color)
        fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, NULL, fz_default_color_params);
    return colour_byte(rgb[0]) << 16 | colour_byte(rgb[1]) << 8 | colour_byte(rgb[2]);
}

static void add_rule(collect_device* d, fz_rect box, uint32_t rgb) {
    box = fz_intersect_rect(box, current_clip(d));
    float w = box.x1 - box.x0, h = box.y1 - box.y0;
    if (fz_is_empty_rect(box) || lesser(w, h) > RULE_MAX_THICKNESS ||
        greater(w, h) < RULE_MIN_LENGTH)
        return;
    add_found_rule(d->found, box, rgb);
}

/* ---- Vector paths for tables and drawings -------------------------------------------------- */

static int is_level_or_upright(tamsel_segment s) {
    float dx = fabsf(s.a.x - s.b.x), dy = fabsf(s.a.y - s.b.y);
    return dx <= greater(LEVEL_TOLERANCE, dy / LEVEL_SLOPE) ||
           dy <= greater(LEVEL_TOLERANCE, dx / LEVEL_SLOPE);
}

/* A stroke's straight pieces within the clip; whether some piece was slanted, and whether every
   piece was long (a separator). */
static void add_stroke_pieces(collect_device* d, const tamsel_path_walk* w, float width,
                              uint32_t rgb, fz_rect clip, int* slanted, int* long_lines) {
    *long_lines = w->segment_count > 0;
    for (size_t i = 0; i < w->segment_count; i++) {
        tamsel_segment s = w->segments[i];
        *long_lines = *long_lines && hypotf(s.a.x - s.b.x, s.a.y - s.b.y) > LONG_LINE;
        if (!is_level_or_upright(s)) {
            *slanted = 1;
            continue;
        }
        fz_rect r = fz_intersect_rect(
            fz_include_point_in_rect(fz_make_rect(s.a.x, s.a.y, s.a.x, s.a.y), s.b), clip);
        if (r.x0 > r.x1 || r.y0 > r.y1) continue; /* clipped away */
        add_found_stroke(d->found, s.a, s.b, width, rgb);
    }
}

/* A fill's rectangles within the clip, and the bounds of the rest. */
static void add_fill_pieces(collect_device* d, const tamsel_path_walk* w, uint32_t rgb,
                            fz_rect clip, fz_rect bounds) {
    for (size_t i = 0; i < w->rect_count; i++) {
        fz_rect c = fz_intersect_rect(w->rects[i], clip);
        if (!fz_is_empty_rect(c)) add_found_fill(d->found, c, rgb, 1);
    }
    if (w->other) add_found_fill(d->found, bounds, rgb, 0);
}

static size_t vector_count(const tamsel_page_graphics* g) {
    return g->stroke_count + g->fill_count + g->shape_count;
}

/* Records the path for tables and drawings: a stroke's straight pieces, a fill's rectangles,
   the bounds of anything curved or slanted. `walked` is the path already walked, or NULL. */
static void add_vectors(fz_context* ctx, collect_device* d, const fz_path* path,
                        const fz_stroke_state* stroke, fz_matrix ctm, uint32_t rgb,
                        const tamsel_path_walk* walked) {
    if (vector_count(d->found) > MAX_VECTORS) return;
    fz_rect clip = current_clip(d);
    /* A stroke reaches half its pen beyond its path (MuPDF's stroked bounds allow for mitred
       joins, ten pens for a plain line, which would join a heading's rule to the chart below). */
    fz_rect bounds = fz_bound_path(ctx, path, NULL, ctm);
    if (stroke)
        bounds = fz_expand_rect(bounds, 0.5f * stroke->linewidth * fz_matrix_expansion(ctm));
    bounds = fz_intersect_rect(bounds, clip);
    if (fz_is_empty_rect(bounds)) return;
    tamsel_path_walk own;
    if (!walked) {
        if (tamsel_walk_path(ctx, path, ctm, &own)) {
            tamsel_free_path_walk(&own);
            return;
        }
        walked = &own;
    }
    int slanted = 0, long_lines = 0;
    if (stroke) {
        float width = greater(THINNEST_PEN, stroke->linewidth * fz_matrix_expansion(ctm));
        add_stroke_pieces(d, walked, width, rgb, clip, &slanted, &long_lines);
    } else {
        add_fill_pieces(d, walked, rgb, clip, bounds);
    }
    /* Separators drawn in one path are rules, not the pieces of a drawing. */
    if (slanted || (walked->other && !long_lines)) add_found_shape(d->found, bounds);
    if (walked == &own) tamsel_free_path_walk(&own);
}

/* ---- The device's callbacks ----------------------------------------------------------------- */

static void collect_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd,
                              fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                              fz_color_params params) {
    collect_device* d = collector(dev);
    if (d->drawing) fz_fill_path(ctx, d->drawing, path, even_odd, ctm, cs, color, alpha, params);
    if (d->mask_depth > 0) return;
    uint32_t rgb = rgb_of(ctx, cs, color);
    add_rule(d, fz_bound_path(ctx, path, NULL, ctm), rgb);
    add_vectors(ctx, d, path, NULL, ctm, rgb, NULL);
}

/* One path may draw several separate lines (the rules between the parts of a form): each is a
   rule of its own, where their common bounds would be no rule at all. */
static int separate_lines(const tamsel_path_walk* w) {
    return !w->any_curve && w->rect_count == 0 && w->segment_count > 1 &&
           w->segment_count == w->subpaths;
}

static void collect_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path,
                                const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace* cs,
                                const float* color, float alpha, fz_color_params params) {
    collect_device* d = collector(dev);
    if (d->drawing) fz_stroke_path(ctx, d->drawing, path, stroke, ctm, cs, color, alpha, params);
    if (d->mask_depth > 0) return;
    /* The colour first: converting it is the one call here that may throw, and nothing is held
       yet that a throw would leak. */
    uint32_t rgb = rgb_of(ctx, cs, color);
    /* MuPDF's stroked bounds allow for mitred joins, ten line widths for a plain line; a rule is
       only as thick as its pen. */
    fz_rect box = fz_bound_path(ctx, path, NULL, ctm);
    float half = greater(RULE_MIN_HALF_PEN,
                         0.5f * (stroke ? stroke->linewidth : 1.f) * fz_matrix_expansion(ctm));
    tamsel_path_walk w;
    int walked = !tamsel_walk_path(ctx, path, ctm, &w);
    if (walked && separate_lines(&w)) {
        for (size_t i = 0; i < w.segment_count; i++) {
            tamsel_segment s = w.segments[i];
            fz_rect piece = fz_include_point_in_rect(fz_make_rect(s.a.x, s.a.y, s.a.x, s.a.y), s.b);
            add_rule(d, fz_expand_rect(piece, half), rgb);
        }
    } else {
        add_rule(d, fz_expand_rect(box, half), rgb);
    }
    add_vectors(ctx, d, path, stroke, ctm, rgb, walked ? &w : NULL);
    tamsel_free_path_walk(&w);
}

static void collect_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd,
                              fz_matrix ctm, fz_rect scissor) {
    collect_device* d = collector(dev);
    if (d->drawing) fz_clip_path(ctx, d->drawing, path, even_odd, ctm, scissor);
    push_clip(d, fz_bound_path(ctx, path, NULL, ctm));
}

static void collect_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path,
                                     const fz_stroke_state* stroke, fz_matrix ctm,
                                     fz_rect scissor) {
    collect_device* d = collector(dev);
    if (d->drawing) fz_clip_stroke_path(ctx, d->drawing, path, stroke, ctm, scissor);
    push_clip(d, fz_bound_path(ctx, path, stroke, ctm));
}

static void collect_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
                              fz_colorspace* cs, const float* color, float alpha,
                              fz_color_params params) {
    collect_device* d = collector(dev);
    if (d->mask_depth == 0) fz_fill_text(ctx, d->text, text, ctm, cs, color, alpha, params);
}

static void collect_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text,
                                const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace* cs,
                                const float* color, float alpha, fz_color_params params) {
    collect_device* d = collector(dev);
    if (d->mask_depth == 0)
        fz_stroke_text(ctx, d->text, text, stroke, ctm, cs, color, alpha, params);
}

static void collect_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
                              fz_rect scissor) {
    collect_device* d = collector(dev);
    if (d->drawing) fz_clip_text(ctx, d->drawing, text, ctm, scissor);
    if (d->mask_depth == 0) fz_clip_text(ctx, d->text, text, ctm, scissor);
    push_clip(d, fz_bound_text(ctx, text, NULL, ctm));
}

static void collect_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text,
                                     const fz_stroke_state* stroke, fz_matrix ctm,
                                     fz_rect scissor) {
    collect_device* d = collector(dev);
    if (d->drawing) fz_clip_stroke_text(ctx, d->drawing, text, stroke, ctm, scissor);
    if (d->mask_depth == 0) fz_clip_stroke_text(ctx, d->text, text, stroke, ctm, scissor);
    push_clip(d, fz_bound_text(ctx, text, stroke, ctm));
}

static void collect_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text,
                                fz_matrix ctm) {
    collect_device* d = collector(dev);
    if (d->mask_depth == 0) fz_ignore_text(ctx, d->text, text, ctm);
}

/* Keeps an image painted at `ctm` where it shows; `stencil` with its colour for a mask. */
static void add_image(collect_device* d, fz_context* ctx, fz_image* image, fz_matrix ctm,
                      int stencil, uint32_t rgb, float alpha) {
    fz_rect box = fz_intersect_rect(fz_transform_rect(fz_unit_rect, ctm), current_clip(d));
    if (fz_is_empty_rect(box) || box.x1 - box.x0 < SMALLEST_IMAGE ||
        box.y1 - box.y0 < SMALLEST_IMAGE)
        return;
    tamsel_found_image found;
    memset(&found, 0, sizeof found);
    found.image = image;
    found.box = box;
    found.ctm = ctm;
    found.stencil = stencil;
    found.rgb = rgb;
    found.alpha = alpha;
    add_found_image(ctx, d->found, found); /* short of memory, the picture is left out */
}

static void collect_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm,
                               float alpha, fz_color_params params) {
    collect_device* d = collector(dev);
    if (d->drawing) fz_fill_image(ctx, d->drawing, image, ctm, alpha, params);
    if (d->mask_depth > 0) return;
    add_image(d, ctx, image, ctm, 0, 0, 1);
}

static void collect_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm,
                                    fz_rect scissor) {
    collect_device* d = collector(dev);
    if (d->drawing) fz_clip_image_mask(ctx, d->drawing, image, ctm, scissor);
    push_clip(d, fz_transform_rect(fz_unit_rect, ctm));
}

static void collect_pop_clip(fz_context* ctx, fz_device* dev) {
    collect_device* d = collector(dev);
    if (d->drawing) fz_pop_clip(ctx, d->drawing);
    if (d->clip_depth > 0) d->clip_depth--;
}

static void collect_begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity,
                               fz_colorspace* cs, const float* backdrop, fz_color_params params) {
    collect_device* d = collector(dev);
    if (d->drawing) fz_begin_mask(ctx, d->drawing, area, luminosity, cs, backdrop, params);
    d->mask_depth++;
}

static void collect_end_mask(fz_context* ctx, fz_device* dev) {
    collect_device* d = collector(dev);
    if (d->drawing) fz_end_mask(ctx, d->drawing);
    if (d->mask_depth > 0) d->mask_depth--;
    push_clip(d, current_clip(d)); /* the mask acts as a clip until its pop_clip */
}

/* Whether every sample of a stencil mask placed level (or upright) paints: then it is a filled
   rectangle (a rule, a box behind a block), as some drivers paint them. Masks too large to look
   at cheaply are taken as pictures. */
static int paints_its_whole_box(fz_context* ctx, fz_image* image, fz_matrix ctm) {
    float e = 0.001f * (fabsf(ctm.a) + fabsf(ctm.b) + fabsf(ctm.c) + fabsf(ctm.d));
    int level =
        (fabsf(ctm.b) <= e && fabsf(ctm.c) <= e) || (fabsf(ctm.a) <= e && fabsf(ctm.d) <= e);
    if (!level || (long long)image->w * image->h > MAX_SOLID_MASK_SAMPLES) return 0;
    fz_pixmap* mask = NULL;
    int whole = 1;
    fz_var(mask);
    fz_var(whole);
    fz_try(ctx) {
        mask = fz_get_pixmap_from_image(ctx, image, NULL, NULL, NULL, NULL);
        for (int y = 0; y < mask->h && whole; y++) {
            const unsigned char* row = mask->samples + (ptrdiff_t)y * mask->stride;
            for (int x = 0; x < mask->w && whole; x++) whole = row[(x + 1) * mask->n - 1] == 255;
        }
    }
    fz_always(ctx) fz_drop_pixmap(ctx, mask);
    fz_catch(ctx) whole = 0;
    return whole;
}

/* A stencil mask paints its colour where its samples say (a scanned page, a logo, an icon). */
static void collect_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm,
                                    fz_colorspace* cs, const float* color, float alpha,
                                    fz_color_params params) {
    collect_device* d = collector(dev);
    if (d->drawing) fz_fill_image_mask(ctx, d->drawing, image, ctm, cs, color, alpha, params);
    if (d->mask_depth > 0) return;
    uint32_t rgb = rgb_of(ctx, cs, color);
    if (paints_its_whole_box(ctx, image, ctm)) {
        fz_rect box = fz_intersect_rect(fz_transform_rect(fz_unit_rect, ctm), current_clip(d));
        if (fz_is_empty_rect(box)) return;
        /* A thin one is a rule only: drivers that paint rules so ruled tables of aligned words
           more coarsely than their columns, which the words tell better. */
        add_rule(d, box, rgb);
        if (lesser(box.x1 - box.x0, box.y1 - box.y0) > RULE_MAX_THICKNESS &&
            vector_count(d->found) <= MAX_VECTORS)
            add_found_fill(d->found, box, rgb, 1);
        return;
    }
    add_image(d, ctx, image, ctm, 1, rgb, alpha);
}

/* Marks the collector keeps nothing of, which a figure's picture draws. */

static void collect_fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm,
                               float alpha, fz_color_params params) {
    collect_device* d = collector(dev);
    if (d->drawing) fz_fill_shade(ctx, d->drawing, shade, ctm, alpha, params);
}

static void collect_begin_group(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs,
                                int isolated, int knockout, int blendmode, float alpha) {
    collect_device* d = collector(dev);
    if (d->drawing) fz_begin_group(ctx, d->drawing, area, cs, isolated, knockout, blendmode, alpha);
}

static void collect_end_group(fz_context* ctx, fz_device* dev) {
    collect_device* d = collector(dev);
    if (d->drawing) fz_end_group(ctx, d->drawing);
}

/* Always 0: the collector needs every tile's content, not a cached picture of it. */
static int collect_begin_tile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view,
                              float xstep, float ystep, fz_matrix ctm, int id) {
    collect_device* d = collector(dev);
    if (d->drawing) fz_begin_tile_id(ctx, d->drawing, area, view, xstep, ystep, ctm, id);
    return 0;
}

static void collect_end_tile(fz_context* ctx, fz_device* dev) {
    collect_device* d = collector(dev);
    if (d->drawing) fz_end_tile(ctx, d->drawing);
}

static fz_device* new_collect_device(fz_context* ctx, fz_device* text, fz_device* drawing,
                                     tamsel_page_graphics* found, fz_rect page_area) {
    collect_device* d = fz_new_derived_device(ctx, collect_device);
    d->super.fill_path = collect_fill_path;
    d->super.stroke_path = collect_stroke_path;
    d->super.clip_path = collect_clip_path;
    d->super.clip_stroke_path = collect_clip_stroke_path;
    d->super.fill_text = collect_fill_text;
    d->super.stroke_text = collect_stroke_text;
    d->super.clip_text = collect_clip_text;
    d->super.clip_stroke_text = collect_clip_stroke_text;
    d->super.ignore_text = collect_ignore_text;
    d->super.fill_image = collect_fill_image;
    d->super.clip_image_mask = collect_clip_image_mask;
    d->super.pop_clip = collect_pop_clip;
    d->super.begin_mask = collect_begin_mask;
    d->super.end_mask = collect_end_mask;
    d->super.fill_shade = collect_fill_shade;
    d->super.fill_image_mask = collect_fill_image_mask;
    d->super.begin_group = collect_begin_group;
    d->super.end_group = collect_end_group;
    d->super.begin_tile = collect_begin_tile;
    d->super.end_tile = collect_end_tile;
    d->text = text;
    d->drawing = drawing;
    d->found = found;
    d->page_area = page_area;
    d->clip_depth = 0;
    d->mask_depth = 0;
    return &d->super;
}

/* ---- Running the page ----------------------------------------------------------------------- */

int tamsel_run_page(fz_context* ctx, fz_page* page, fz_matrix ctm, fz_stext_page** text_out,
                    tamsel_page_graphics** graphics_out, fz_display_list** drawing_out) {
    tamsel_page_graphics* found = calloc(1, sizeof *found);
    fz_stext_page* text = NULL;
    fz_display_list* drawing = NULL;
    fz_device* text_dev = NULL;
    fz_device* drawing_dev = NULL;
    fz_device* dev = NULL;
    int failed = 0;
    if (!found) return 1;
    fz_var(text);
    fz_var(drawing);
    fz_var(text_dev);
    fz_var(drawing_dev);
    fz_var(dev);
    fz_try(ctx) {
        fz_rect bounds = fz_transform_rect(fz_bound_page(ctx, page), ctm);
        text = fz_new_stext_page(ctx, bounds);
        fz_stext_options options;
        memset(&options, 0, sizeof options);
        options.flags = FZ_STEXT_MEDIABOX_CLIP;
        text_dev = tamsel_new_text_mending_device(ctx, fz_new_stext_device(ctx, text, &options));
        drawing = fz_new_display_list(ctx, bounds);
        drawing_dev = fz_new_list_device(ctx, drawing);
        dev = new_collect_device(ctx, text_dev, drawing_dev, found, bounds);
        fz_run_page(ctx, page, dev, ctm, tamsel_mupdf_cookie(ctx));
        fz_close_device(ctx, dev);
        fz_close_device(ctx, drawing_dev);
        fz_close_device(ctx, text_dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_device(ctx, drawing_dev);
        fz_drop_device(ctx, text_dev);
    }
    fz_catch(ctx) failed = 1;
    if (failed) {
        fz_drop_display_list(ctx, drawing);
        fz_drop_stext_page(ctx, text);
        tamsel_drop_page_graphics(ctx, found);
        return 1;
    }
    *text_out = text;
    *graphics_out = found;
    *drawing_out = drawing;
    return 0;
}
