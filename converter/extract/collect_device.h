#pragma once
/* Running a page: its text through MuPDF's structured-text device, and everything else it
   paints through a collecting device of ours that keeps what the page model needs of it:
   pictures, thin rules (underlines, strike-throughs, table rulings) and the pieces of vector
   paths (for tables, shading and drawings). Plain C: MuPDF's errors are longjmps, which would
   skip a C++ destructor. */

#include <mupdf/fitz.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tamsel_found_image {
    fz_image* image; /* kept: dropped with the graphics */
    fz_rect box;     /* where it shows, clipped */
    fz_matrix ctm;   /* how the image's unit square is placed on the page */
    /* A stencil mask (fill_image_mask): the image's samples say where `rgb` is painted, at
       `alpha`. */
    int stencil;
    uint32_t rgb;
    float alpha;
} tamsel_found_image;

typedef struct tamsel_found_rule {
    fz_rect box;
    uint32_t rgb; /* 0xRRGGBB */
} tamsel_found_rule;

/* A straight piece of a stroked path. */
typedef struct tamsel_found_stroke {
    fz_point a, b;
    float width; /* of the pen, in points */
    uint32_t rgb;
} tamsel_found_stroke;

/* A filled rectangle, or the bounds of any other filled shape. */
typedef struct tamsel_found_fill {
    fz_rect box;
    uint32_t rgb;
    int rectangle;
} tamsel_found_fill;

/* What the collecting device found, each list in painting order. Held in the C heap like the
   page model it becomes: the memory cap is MuPDF's own. */
typedef struct tamsel_page_graphics {
    tamsel_found_image* images;
    size_t image_count, image_capacity;
    tamsel_found_rule* rules;
    size_t rule_count, rule_capacity;
    tamsel_found_stroke* strokes;
    size_t stroke_count, stroke_capacity;
    tamsel_found_fill* fills;
    size_t fill_count, fill_capacity;
    fz_rect* shapes; /* bounds of curved or slanted paths (charts, diagrams) */
    size_t shape_count, shape_capacity;
} tamsel_page_graphics;

/* Runs `page`, placed by `ctm`, into a new structured-text page (clipped to the page's box), new
   graphics, and a new display list of what the page draws but its text (from which its figures'
   pictures are drawn, without running the page again), for the caller to drop with
   fz_drop_stext_page, tamsel_drop_page_graphics and fz_drop_display_list. Interpretation stops
   at the context's deadline (mupdf_limits.h). Returns nonzero when it failed; nothing is left to
   drop then. */
int tamsel_run_page(fz_context* ctx, fz_page* page, fz_matrix ctm, fz_stext_page** text,
                    tamsel_page_graphics** graphics, fz_display_list** drawing);

/* Releases the graphics and the images they keep; NULL is fine. */
void tamsel_drop_page_graphics(fz_context* ctx, tamsel_page_graphics* graphics);

#ifdef __cplusplus
}
#endif
