#pragma once
/* A vector path walked on the page: its straight pieces, the subpaths that are axis-aligned
   rectangles, and whether anything else (curves, other shapes) is in it. */

#include <mupdf/fitz.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tamsel_segment {
    fz_point a, b;
} tamsel_segment;

typedef struct tamsel_path_walk {
    fz_matrix ctm;
    fz_point start, at;
    fz_point* points; /* of the current subpath, on the page */
    size_t point_count, point_capacity;
    int curved; /* the current subpath has a curve */
    tamsel_segment* segments;
    size_t segment_count, segment_capacity;
    fz_rect* rects; /* subpaths that are axis-aligned rectangles */
    size_t rect_count, rect_capacity;
    int other;       /* a subpath that is neither */
    size_t subpaths; /* with at least one segment or curve */
    int any_curve;
    int short_of_memory; /* the walk is incomplete */
} tamsel_path_walk;

/* Walks `path`, placed by `ctm`, into `w`, which it zeroes first; tamsel_free_path_walk releases
   it whatever the outcome. Nonzero when memory ran out and the walk is incomplete. */
int tamsel_walk_path(fz_context* ctx, const fz_path* path, fz_matrix ctm, tamsel_path_walk* w);
void tamsel_free_path_walk(tamsel_path_walk* w);

#ifdef __cplusplus
}
#endif
