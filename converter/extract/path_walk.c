/* The walker only adds to lists, and fz_walk_path throws nothing of its own: a walk cannot
   longjmp. */

#include "converter/extract/path_walk.h"

#include <math.h>
#include <string.h>

#include "converter/extract/grow.h"

/* Corners of a rectangle drawn as a path meet within this, in points. */
static const float CORNER_TOLERANCE = 0.01f;

/* The pointers and counts in `w` are left as they were, so it must go through tamsel_walk_path
   again before its lists are read or freed once more. */
void tamsel_free_path_walk(tamsel_path_walk* w) {
    free(w->points);
    free(w->segments);
    free(w->rects);
}

static void add_point(tamsel_path_walk* w, fz_point p) {
    /* Held in a local first: when no room is found, `w->points` keeps its old value for
       tamsel_free_path_walk, and the walk goes on with `short_of_memory` set. */
    fz_point* points =
        tamsel_room_for_one_more(w->points, w->point_count, &w->point_capacity, sizeof p);
    if (!points) {
        w->short_of_memory = 1;
        return;
    }
    w->points = points;
    points[w->point_count++] = p;
}

static void add_segment(tamsel_path_walk* w, fz_point a, fz_point b) {
    tamsel_segment* segments = tamsel_room_for_one_more(w->segments, w->segment_count,
                                                        &w->segment_capacity, sizeof *segments);
    if (!segments) {
        w->short_of_memory = 1;
        return;
    }
    w->segments = segments;
    segments[w->segment_count++] = (tamsel_segment){a, b};
}

static void add_rect(tamsel_path_walk* w, fz_rect r) {
    fz_rect* rects = tamsel_room_for_one_more(w->rects, w->rect_count, &w->rect_capacity, sizeof r);
    if (!rects) {
        w->short_of_memory = 1;
        return;
    }
    w->rects = rects;
    rects[w->rect_count++] = r;
}

/* Points are placed on the page as they arrive, so the corner tolerance and the level or upright
   test apply to what the page shows. */
static fz_point page_point(const tamsel_path_walk* w, float x, float y) {
    return fz_transform_point(fz_make_point(x, y), w->ctm);
}

static int near_point(fz_point a, fz_point b) {
    return fabsf(a.x - b.x) < CORNER_TOLERANCE && fabsf(a.y - b.y) < CORNER_TOLERANCE;
}

/* Four corners joined by level or upright sides (the first corner not repeated). */
static int is_axis_rectangle(const fz_point* p, size_t count, int curved) {
    if (curved || count != 4) return 0;
    for (size_t i = 0; i < 4; i++) {
        fz_point a = p[i], b = p[(i + 1) % 4];
        if (!(fabsf(a.x - b.x) < CORNER_TOLERANCE || fabsf(a.y - b.y) < CORNER_TOLERANCE)) return 0;
    }
    return 1;
}

/* Runs before each move and once after the walk. With no point or a lone move it records nothing;
   the point buffer is kept for the next subpath. */
static void end_subpath(tamsel_path_walk* w) {
    fz_point* p = w->points;
    size_t n = w->point_count;
    if (n > 1) w->subpaths++;
    /* A rectangle drawn back to its start has five points: (0,0) (10,0) (10,5) (0,5) (0,0) becomes
       four corners. */
    if (n == 5 && near_point(p[4], p[0])) n = 4;
    if (is_axis_rectangle(p, n, w->curved)) {
        fz_rect r = fz_empty_rect;
        for (size_t i = 0; i < n; i++) r = fz_include_point_in_rect(r, p[i]);
        add_rect(w, r);
    } else if (n > 1) {
        w->other = 1;
    }
    w->point_count = 0;
    w->curved = 0;
}

static void walk_moveto(fz_context* ctx, void* arg, float x, float y) {
    tamsel_path_walk* w = arg;
    (void)ctx;
    end_subpath(w);
    w->start = w->at = page_point(w, x, y);
    add_point(w, w->at);
}

static void walk_lineto(fz_context* ctx, void* arg, float x, float y) {
    tamsel_path_walk* w = arg;
    (void)ctx;
    fz_point to = page_point(w, x, y);
    add_segment(w, w->at, to);
    add_point(w, to);
    w->at = to;
}

static void walk_curveto(fz_context* ctx, void* arg, float x1, float y1, float x2, float y2,
                         float x3, float y3) {
    tamsel_path_walk* w = arg;
    (void)ctx, (void)x1, (void)y1, (void)x2, (void)y2;
    /* A curve leaves only its end point and no segment; `curved` keeps its subpath from passing as
       a rectangle, so it counts as `other`. */
    w->curved = w->any_curve = 1;
    w->at = page_point(w, x3, y3);
    add_point(w, w->at);
}

static void walk_closepath(fz_context* ctx, void* arg) {
    tamsel_path_walk* w = arg;
    (void)ctx;
    /* Compared exactly: a path already back at its start gains no zero-length segment. */
    if (w->at.x != w->start.x || w->at.y != w->start.y) {
        add_segment(w, w->at, w->start);
        add_point(w, w->start);
    }
    w->at = w->start;
}

/* Goes through the other callbacks, so a rectangle the matrix turns by 45 degrees ends as `other`,
   while one turned by 90 stays a rectangle. */
static void walk_rectto(fz_context* ctx, void* arg, float x0, float y0, float x1, float y1) {
    walk_moveto(ctx, arg, x0, y0);
    walk_lineto(ctx, arg, x1, y0);
    walk_lineto(ctx, arg, x1, y1);
    walk_lineto(ctx, arg, x0, y1);
    walk_closepath(ctx, arg);
}

/* MuPDF hands the curve kinds left NULL here to walk_curveto as full curves. */
static const fz_path_walker path_walker = {walk_moveto, walk_lineto, walk_curveto, walk_closepath,
                                           NULL,        NULL,        NULL,         walk_rectto};

int tamsel_walk_path(fz_context* ctx, const fz_path* path, fz_matrix ctm, tamsel_path_walk* w) {
    /* Zeroing frees nothing: lists from an earlier walk must be released before. */
    memset(w, 0, sizeof *w);
    w->ctm = ctm;
    fz_walk_path(ctx, path, &path_walker, w);
    /* No move follows the last subpath, so it is ended here. */
    end_subpath(w);
    return w->short_of_memory;
}
