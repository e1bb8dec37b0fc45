#include "converter/extract/extract.h"

#include <mupdf/fitz.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "converter/analyse/figures.h"

// MuPDF reports errors with setjmp/longjmp. Every call that may throw sits in a small
// C-style function below: no object with a destructor, no return/break inside fz_try, and the
// error turns into a C++ exception only after fz_catch.

namespace tamsel::converter {
namespace {

struct ContextDeleter {
    void operator()(fz_context* ctx) const { fz_drop_context(ctx); }
};
using ContextPtr = std::unique_ptr<fz_context, ContextDeleter>;

// Owns one MuPDF object of a context; `drop` is its fz_drop_* function.
template <typename T, void (*drop)(fz_context*, T*)>
class Owned {
  public:
    Owned(fz_context* ctx, T* ptr) : ctx_(ctx), ptr_(ptr) {}
    ~Owned() {
        if (ptr_) drop(ctx_, ptr_);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* get() const { return ptr_; }

  private:
    fz_context* ctx_;
    T* ptr_;
};

using OwnedDocument = Owned<fz_document, fz_drop_document>;
using OwnedPage = Owned<fz_page, fz_drop_page>;
using OwnedStext = Owned<fz_stext_page, fz_drop_stext_page>;
using OwnedBuffer = Owned<fz_buffer, fz_drop_buffer>;
using OwnedImage = Owned<fz_image, fz_drop_image>;
using OwnedLinks = Owned<fz_link, fz_drop_link>;

// ---- The collecting device: images and thin rules, text passed on to the stext device ----

struct FoundImage {
    fz_image* image;  // kept
    fz_rect box;
};

constexpr int max_clip_depth = 64;

struct CollectDevice {
    fz_device super;
    fz_device* text;  // the stext device, borrowed
    std::vector<FoundImage>* images;
    std::vector<Rule>* rules;
    PageModel* vectors;  // strokes, fills and shapes for tables and drawings
    fz_rect clips[max_clip_depth];
    int clip_depth;
    int mask_depth;  // inside a soft mask's definition nothing is visible
};

CollectDevice* collector(fz_device* dev) {
    return reinterpret_cast<CollectDevice*>(dev);
}

fz_rect current_clip(CollectDevice* d) {
    return d->clip_depth > 0 ? d->clips[std::min(d->clip_depth, max_clip_depth) - 1]
                             : fz_infinite_rect;
}

void push_clip(CollectDevice* d, fz_rect r) {
    if (d->clip_depth < max_clip_depth)
        d->clips[d->clip_depth] = fz_intersect_rect(r, current_clip(d));
    d->clip_depth++;
}

uint32_t rgb_of(fz_context* ctx, fz_colorspace* cs, const float* color) {
    float rgb[3] = {0, 0, 0};
    if (cs && color)
        fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, nullptr, fz_default_color_params);
    auto byte = [](float v) {
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255));
    };
    return byte(rgb[0]) << 16 | byte(rgb[1]) << 8 | byte(rgb[2]);
}

Rect to_rect_of(fz_rect r) {
    return {r.x0, r.y0, r.x1, r.y1};
}

void add_rule(fz_context* ctx, CollectDevice* d, fz_rect box, fz_colorspace* cs,
              const float* color) {
    if (d->mask_depth > 0) return;
    box = fz_intersect_rect(box, current_clip(d));
    float w = box.x1 - box.x0, h = box.y1 - box.y0;
    if (fz_is_empty_rect(box) || std::min(w, h) > 2.5f || std::max(w, h) < 3) return;
    try {
        d->rules->push_back(Rule{{box.x0, box.y0, box.x1, box.y1}, rgb_of(ctx, cs, color)});
    } catch (...) {  // out of memory: a missing rule only loses an underline
    }
}

// ---- Vector paths: the straight pieces of strokes, filled rectangles, bounds of the rest ----

constexpr size_t max_vectors = 50000;  // a map or a plot of that many pieces is left as it is

struct PathWalk {
    fz_matrix ctm;
    fz_point start{0, 0}, at{0, 0};
    std::vector<fz_point> points;  // of the current subpath, on the page
    bool curved = false;
    std::vector<std::pair<fz_point, fz_point>> segments;
    std::vector<fz_rect> rects;  // subpaths that are axis-aligned rectangles
    bool other = false;          // a subpath that is neither
    size_t subpaths = 0;         // with at least one segment or curve
    bool any_curve = false;
};

fz_point page_point(PathWalk* w, float x, float y) {
    return fz_transform_point(fz_make_point(x, y), w->ctm);
}

void end_subpath(PathWalk* w) {
    std::vector<fz_point>& p = w->points;
    if (p.size() > 1) w->subpaths++;
    if (p.size() == 5 && std::fabs(p[4].x - p[0].x) < 0.01f && std::fabs(p[4].y - p[0].y) < 0.01f)
        p.pop_back();
    bool rect = !w->curved && p.size() == 4;
    for (size_t i = 0; rect && i < 4; i++) {
        const fz_point &a = p[i], &b = p[(i + 1) % 4];
        rect = std::fabs(a.x - b.x) < 0.01f || std::fabs(a.y - b.y) < 0.01f;
    }
    if (rect) {
        fz_rect r = fz_empty_rect;
        for (const fz_point& q : p) r = fz_include_point_in_rect(r, q);
        w->rects.push_back(r);
    } else if (p.size() > 1) {
        w->other = true;
    }
    p.clear();
    w->curved = false;
}

void walk_moveto(fz_context*, void* arg, float x, float y) {
    auto* w = static_cast<PathWalk*>(arg);
    end_subpath(w);
    w->start = w->at = page_point(w, x, y);
    w->points.push_back(w->at);
}

void walk_lineto(fz_context*, void* arg, float x, float y) {
    auto* w = static_cast<PathWalk*>(arg);
    fz_point to = page_point(w, x, y);
    w->segments.emplace_back(w->at, to);
    w->points.push_back(to);
    w->at = to;
}

void walk_curveto(fz_context*, void* arg, float, float, float, float, float x3, float y3) {
    auto* w = static_cast<PathWalk*>(arg);
    w->curved = w->any_curve = true;
    w->at = page_point(w, x3, y3);
    w->points.push_back(w->at);
}

void walk_closepath(fz_context*, void* arg) {
    auto* w = static_cast<PathWalk*>(arg);
    if (w->at.x != w->start.x || w->at.y != w->start.y) {
        w->segments.emplace_back(w->at, w->start);
        w->points.push_back(w->start);
    }
    w->at = w->start;
}

void walk_rectto(fz_context* ctx, void* arg, float x0, float y0, float x1, float y1) {
    walk_moveto(ctx, arg, x0, y0);
    walk_lineto(ctx, arg, x1, y0);
    walk_lineto(ctx, arg, x1, y1);
    walk_lineto(ctx, arg, x0, y1);
    walk_closepath(ctx, arg);
}

const fz_path_walker path_walker = {walk_moveto, walk_lineto, walk_curveto, walk_closepath,
                                    nullptr,     nullptr,     nullptr,      walk_rectto};

// Walks the path into `w`; false when memory runs out.
bool walk_path(fz_context* ctx, const fz_path* path, fz_matrix ctm, PathWalk& w) {
    try {
        w.ctm = ctm;
        fz_walk_path(ctx, path, &path_walker, &w);
        end_subpath(&w);
        return true;
    } catch (...) {
        return false;
    }
}

// Records the path for tables and drawings: a stroke's straight pieces, a fill's rectangles,
// the bounds of anything curved or slanted. `walked` is the path already walked, or null. Runs
// inside the page's fz_try: nothing here throws through MuPDF, and C++ allocation failures are
// caught.
void add_vectors(fz_context* ctx, CollectDevice* d, const fz_path* path,
                 const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace* cs,
                 const float* color, const PathWalk* walked = nullptr) {
    PageModel* m = d->vectors;
    if (d->mask_depth > 0 || !m ||
        m->strokes.size() + m->fills.size() + m->shapes.size() > max_vectors)
        return;
    fz_rect clip = current_clip(d);
    // The MuPDF calls that may throw come first, before any C++ object lives here.
    uint32_t rgb = rgb_of(ctx, cs, color);
    // A stroke reaches half its pen beyond its path (MuPDF's stroked bounds allow for mitred
    // joins, ten pens for a plain line, which would join a heading's rule to the chart below).
    fz_rect bounds = fz_bound_path(ctx, path, nullptr, ctm);
    if (stroke)
        bounds = fz_expand_rect(bounds, 0.5f * stroke->linewidth * fz_matrix_expansion(ctm));
    bounds = fz_intersect_rect(bounds, clip);
    if (fz_is_empty_rect(bounds)) return;
    try {
        PathWalk own;
        if (!walked && !walk_path(ctx, path, ctm, own)) return;
        const PathWalk& w = walked ? *walked : own;
        bool slanted = false;
        bool long_lines = stroke && !w.segments.empty();  // only long level or upright lines: rules
        if (stroke) {
            float width = std::max(0.1f, stroke->linewidth * fz_matrix_expansion(ctm));
            for (auto& [a, b] : w.segments) {
                long_lines = long_lines && std::hypot(a.x - b.x, a.y - b.y) > 150;
                bool straight = std::fabs(a.x - b.x) <= std::max(0.5f, std::fabs(a.y - b.y) / 50) ||
                                std::fabs(a.y - b.y) <= std::max(0.5f, std::fabs(a.x - b.x) / 50);
                if (!straight) {
                    slanted = true;
                    continue;
                }
                fz_rect r = fz_intersect_rect(
                    fz_include_point_in_rect(fz_make_rect(a.x, a.y, a.x, a.y), b), clip);
                if (r.x0 > r.x1 || r.y0 > r.y1) continue;  // clipped away
                m->strokes.push_back(PageStroke{a.x, a.y, b.x, b.y, width, rgb});
            }
        } else {
            for (const fz_rect& r : w.rects) {
                fz_rect c = fz_intersect_rect(r, clip);
                if (!fz_is_empty_rect(c)) m->fills.push_back(PageFill{to_rect_of(c), rgb, true});
            }
            if (w.other) m->fills.push_back(PageFill{to_rect_of(bounds), rgb, false});
        }
        // Separators drawn in one path are rules, not the pieces of a drawing.
        if (slanted || (w.other && !(long_lines && !w.curved)) || (stroke && w.curved))
            m->shapes.push_back(to_rect_of(bounds));
    } catch (...) {  // out of memory: the drawing is only less complete
    }
}

void collect_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm,
                       fz_colorspace* cs, const float* color, float, fz_color_params) {
    add_rule(ctx, collector(dev), fz_bound_path(ctx, path, nullptr, ctm), cs, color);
    add_vectors(ctx, collector(dev), path, nullptr, ctm, cs, color);
}

void collect_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path,
                         const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace* cs,
                         const float* color, float, fz_color_params) {
    // MuPDF's stroked bounds allow for mitred joins, ten line widths for a plain line; a rule is
    // only as thick as its pen.
    fz_rect box = fz_bound_path(ctx, path, nullptr, ctm);
    float half =
        std::max(0.25f, 0.5f * (stroke ? stroke->linewidth : 1.f) * fz_matrix_expansion(ctm));
    // One path may draw several separate lines (the rules between the parts of a form): each is
    // a rule of its own, where their common bounds would be no rule at all.
    std::vector<fz_rect> pieces;
    PathWalk w;
    bool walked = walk_path(ctx, path, ctm, w);
    try {
        if (walked && !w.any_curve && w.rects.empty() && w.segments.size() > 1 &&
            w.segments.size() == w.subpaths)
            for (auto& [a, b] : w.segments)
                pieces.push_back(fz_include_point_in_rect(fz_make_rect(a.x, a.y, a.x, a.y), b));
    } catch (...) {  // out of memory: the bounds stand for the pieces
        pieces.clear();
    }
    if (pieces.empty()) pieces.push_back(box);
    for (const fz_rect& piece : pieces)
        add_rule(ctx, collector(dev), fz_expand_rect(piece, half), cs, color);
    add_vectors(ctx, collector(dev), path, stroke, ctm, cs, color, walked ? &w : nullptr);
}

void collect_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm,
                       fz_rect) {
    push_clip(collector(dev), fz_bound_path(ctx, path, nullptr, ctm));
}

void collect_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path,
                              const fz_stroke_state* stroke, fz_matrix ctm, fz_rect) {
    push_clip(collector(dev), fz_bound_path(ctx, path, stroke, ctm));
}

void collect_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
                       fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    CollectDevice* d = collector(dev);
    if (d->mask_depth == 0) fz_fill_text(ctx, d->text, text, ctm, cs, color, alpha, params);
}

void collect_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text,
                         const fz_stroke_state* stroke, fz_matrix ctm, fz_colorspace* cs,
                         const float* color, float alpha, fz_color_params params) {
    CollectDevice* d = collector(dev);
    if (d->mask_depth == 0)
        fz_stroke_text(ctx, d->text, text, stroke, ctm, cs, color, alpha, params);
}

void collect_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
                       fz_rect scissor) {
    CollectDevice* d = collector(dev);
    if (d->mask_depth == 0) fz_clip_text(ctx, d->text, text, ctm, scissor);
    push_clip(d, fz_bound_text(ctx, text, nullptr, ctm));
}

void collect_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text,
                              const fz_stroke_state* stroke, fz_matrix ctm, fz_rect scissor) {
    CollectDevice* d = collector(dev);
    if (d->mask_depth == 0) fz_clip_stroke_text(ctx, d->text, text, stroke, ctm, scissor);
    push_clip(d, fz_bound_text(ctx, text, stroke, ctm));
}

void collect_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    CollectDevice* d = collector(dev);
    if (d->mask_depth == 0) fz_ignore_text(ctx, d->text, text, ctm);
}

void collect_fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float,
                        fz_color_params) {
    CollectDevice* d = collector(dev);
    if (d->mask_depth > 0) return;
    fz_rect box = fz_intersect_rect(fz_transform_rect(fz_unit_rect, ctm), current_clip(d));
    if (fz_is_empty_rect(box) || box.x1 - box.x0 < 2 || box.y1 - box.y0 < 2) return;
    try {
        d->images->push_back(FoundImage{image, box});
        fz_keep_image(ctx, image);
    } catch (...) {
    }
}

void collect_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix ctm, fz_rect) {
    (void)ctx;
    push_clip(collector(dev), fz_transform_rect(fz_unit_rect, ctm));
}

void collect_pop_clip(fz_context*, fz_device* dev) {
    CollectDevice* d = collector(dev);
    if (d->clip_depth > 0) d->clip_depth--;
}

void collect_begin_mask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*,
                        fz_color_params) {
    collector(dev)->mask_depth++;
}

void collect_end_mask(fz_context*, fz_device* dev) {
    CollectDevice* d = collector(dev);
    if (d->mask_depth > 0) d->mask_depth--;
    push_clip(d, current_clip(d));  // the mask acts as a clip until its pop_clip
}

fz_device* new_collect_device(fz_context* ctx, fz_device* text, std::vector<FoundImage>* images,
                              std::vector<Rule>* rules, PageModel* vectors) {
    CollectDevice* d = fz_new_derived_device(ctx, CollectDevice);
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
    d->text = text;
    d->images = images;
    d->rules = rules;
    d->vectors = vectors;
    d->clip_depth = 0;
    d->mask_depth = 0;
    return &d->super;
}

// ---- C-style shims around calls that may throw ------------------------------------------

bool open_document(fz_context* ctx, const char* path, fz_document** out, std::string* error) {
    fz_document* doc = nullptr;
    fz_var(doc);
    fz_try(ctx) {
        doc = fz_open_document(ctx, path);
    }
    fz_catch(ctx) {
        *error = fz_caught_message(ctx);
        return false;
    }
    *out = doc;
    return true;
}

int count_pages(fz_context* ctx, fz_document* doc) {
    int n = -1;
    fz_var(n);
    fz_try(ctx) {
        n = fz_count_pages(ctx, doc);
    }
    fz_catch(ctx) {
        n = -1;
    }
    return n;
}

// Runs a page through the stext and collecting devices. Returns false with the message on error.
bool run_page(fz_context* ctx, fz_document* doc, int index, fz_matrix ctm, fz_page** page_out,
              fz_stext_page** stext_out, std::vector<FoundImage>* images, std::vector<Rule>* rules,
              PageModel* vectors, std::string* error) {
    fz_page* page = nullptr;
    fz_stext_page* stext = nullptr;
    fz_device* text_dev = nullptr;
    fz_device* dev = nullptr;
    bool ok = true;
    fz_var(page);
    fz_var(stext);
    fz_var(text_dev);
    fz_var(dev);
    fz_var(ok);
    fz_try(ctx) {
        page = fz_load_page(ctx, doc, index);
        fz_rect bounds = fz_transform_rect(fz_bound_page(ctx, page), ctm);
        stext = fz_new_stext_page(ctx, bounds);
        fz_stext_options options;
        memset(&options, 0, sizeof options);
        options.flags = FZ_STEXT_MEDIABOX_CLIP;
        text_dev = fz_new_stext_device(ctx, stext, &options);
        dev = new_collect_device(ctx, text_dev, images, rules, vectors);
        fz_run_page(ctx, page, dev, ctm, tamsel_mupdf_cookie(ctx));
        fz_close_device(ctx, dev);
        fz_close_device(ctx, text_dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_device(ctx, text_dev);
    }
    fz_catch(ctx) {
        ok = false;
    }
    if (!ok) {
        *error = fz_caught_message(ctx);
        fz_drop_stext_page(ctx, stext);
        fz_drop_page(ctx, page);
        return false;
    }
    *page_out = page;
    *stext_out = stext;
    return true;
}

fz_link* load_links(fz_context* ctx, fz_page* page) {
    fz_link* links = nullptr;
    fz_var(links);
    fz_try(ctx) {
        links = fz_load_links(ctx, page);
    }
    fz_catch(ctx) {
        links = nullptr;
    }
    return links;
}

// The index of the page an internal link points to, -1 when it cannot be resolved.
int link_target_page(fz_context* ctx, fz_document* doc, const char* uri) {
    int page = -1;
    fz_var(page);
    fz_try(ctx) {
        fz_location loc = fz_resolve_link(ctx, doc, uri, nullptr, nullptr);
        page = fz_page_number_from_location(ctx, doc, loc);
    }
    fz_catch(ctx) {
        page = -1;
    }
    return page;
}

fz_outline* load_outline(fz_context* ctx, fz_document* doc) {
    fz_outline* outline = nullptr;
    fz_var(outline);
    fz_try(ctx) {
        outline = fz_load_outline(ctx, doc);
    }
    fz_catch(ctx) {
        outline = nullptr;
    }
    return outline;
}

int outline_page(fz_context* ctx, fz_document* doc, fz_location loc) {
    int page = -1;
    fz_var(page);
    fz_try(ctx) {
        page = fz_page_number_from_location(ctx, doc, loc);
    }
    fz_catch(ctx) {
        page = -1;
    }
    return page;
}

void walk_outline(fz_context* ctx, fz_document* doc, const fz_outline* item, int level,
                  std::vector<structure::OutlineEntry>& out) {
    for (; item && out.size() < 10000; item = item->next) {
        out.push_back({item->title ? item->title : "", level, outline_page(ctx, doc, item->page)});
        if (level < 16) walk_outline(ctx, doc, item->down, level + 1, out);
    }
}

fz_buffer* image_as_png(fz_context* ctx, fz_image* image) {
    fz_buffer* buf = nullptr;
    fz_var(buf);
    fz_try(ctx) {
        buf = fz_new_buffer_from_image_as_png(ctx, image, fz_default_color_params);
    }
    fz_catch(ctx) {
        buf = nullptr;
    }
    return buf;
}

// ---- Figures: their paths and pictures drawn into a PNG, without their text ------------------

// Passes everything but text on to the draw device (text stays editable over the picture).
struct NoTextDevice {
    fz_device super;
    fz_device* draw;  // borrowed
};

fz_device* target(fz_device* dev) {
    return reinterpret_cast<NoTextDevice*>(dev)->draw;
}

void nt_fill_path(fz_context* ctx, fz_device* dev, const fz_path* p, int eo, fz_matrix m,
                  fz_colorspace* cs, const float* c, float a, fz_color_params cp) {
    fz_fill_path(ctx, target(dev), p, eo, m, cs, c, a, cp);
}
void nt_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* p, const fz_stroke_state* st,
                    fz_matrix m, fz_colorspace* cs, const float* c, float a, fz_color_params cp) {
    fz_stroke_path(ctx, target(dev), p, st, m, cs, c, a, cp);
}
void nt_clip_path(fz_context* ctx, fz_device* dev, const fz_path* p, int eo, fz_matrix m,
                  fz_rect r) {
    fz_clip_path(ctx, target(dev), p, eo, m, r);
}
void nt_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* p,
                         const fz_stroke_state* st, fz_matrix m, fz_rect r) {
    fz_clip_stroke_path(ctx, target(dev), p, st, m, r);
}
void nt_clip_text(fz_context* ctx, fz_device* dev, const fz_text* t, fz_matrix m, fz_rect r) {
    fz_clip_text(ctx, target(dev), t, m, r);
}
void nt_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* t,
                         const fz_stroke_state* st, fz_matrix m, fz_rect r) {
    fz_clip_stroke_text(ctx, target(dev), t, st, m, r);
}
void nt_fill_shade(fz_context* ctx, fz_device* dev, fz_shade* sh, fz_matrix m, float a,
                   fz_color_params cp) {
    fz_fill_shade(ctx, target(dev), sh, m, a, cp);
}
void nt_fill_image(fz_context* ctx, fz_device* dev, fz_image* i, fz_matrix m, float a,
                   fz_color_params cp) {
    fz_fill_image(ctx, target(dev), i, m, a, cp);
}
void nt_fill_image_mask(fz_context* ctx, fz_device* dev, fz_image* i, fz_matrix m,
                        fz_colorspace* cs, const float* c, float a, fz_color_params cp) {
    fz_fill_image_mask(ctx, target(dev), i, m, cs, c, a, cp);
}
void nt_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image* i, fz_matrix m, fz_rect r) {
    fz_clip_image_mask(ctx, target(dev), i, m, r);
}
void nt_pop_clip(fz_context* ctx, fz_device* dev) {
    fz_pop_clip(ctx, target(dev));
}
void nt_begin_mask(fz_context* ctx, fz_device* dev, fz_rect r, int l, fz_colorspace* cs,
                   const float* bc, fz_color_params cp) {
    fz_begin_mask(ctx, target(dev), r, l, cs, bc, cp);
}
void nt_end_mask(fz_context* ctx, fz_device* dev) {
    fz_end_mask(ctx, target(dev));
}
void nt_begin_group(fz_context* ctx, fz_device* dev, fz_rect r, fz_colorspace* cs, int i, int k,
                    int b, float a) {
    fz_begin_group(ctx, target(dev), r, cs, i, k, b, a);
}
void nt_end_group(fz_context* ctx, fz_device* dev) {
    fz_end_group(ctx, target(dev));
}
int nt_begin_tile(fz_context* ctx, fz_device* dev, fz_rect a, fz_rect v, float xs, float ys,
                  fz_matrix m, int id) {
    return fz_begin_tile_id(ctx, target(dev), a, v, xs, ys, m, id);
}
void nt_end_tile(fz_context* ctx, fz_device* dev) {
    fz_end_tile(ctx, target(dev));
}

fz_device* new_no_text_device(fz_context* ctx, fz_device* draw) {
    NoTextDevice* d = fz_new_derived_device(ctx, NoTextDevice);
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

// The part `area` of the page drawn at `dpi` on a transparent background, as PNG; null on error.
fz_buffer* render_area_as_png(fz_context* ctx, fz_page* page, fz_matrix page_ctm, fz_rect area,
                              float dpi) {
    fz_pixmap* pix = nullptr;
    fz_device* draw = nullptr;
    fz_device* dev = nullptr;
    fz_buffer* buf = nullptr;
    fz_var(pix);
    fz_var(draw);
    fz_var(dev);
    fz_var(buf);
    fz_try(ctx) {
        fz_matrix scale = fz_scale(dpi / 72, dpi / 72);
        fz_matrix ctm = fz_concat(page_ctm, scale);
        fz_irect box = fz_round_rect(fz_transform_rect(area, scale));
        pix = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), box, nullptr, 1);
        fz_clear_pixmap(ctx, pix);
        draw = fz_new_draw_device(ctx, fz_identity, pix);
        dev = new_no_text_device(ctx, draw);
        fz_run_page(ctx, page, dev, ctm, nullptr);
        fz_close_device(ctx, dev);
        fz_close_device(ctx, draw);
        buf = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_device(ctx, draw);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) {
        buf = nullptr;
    }
    return buf;
}

// An image with a soft mask becomes an RGBA PNG: the mask is the alpha channel.
fz_buffer* masked_image_as_png(fz_context* ctx, fz_image* image) {
    fz_pixmap* colour = nullptr;
    fz_pixmap* mask = nullptr;
    fz_pixmap* rgba = nullptr;
    fz_buffer* buf = nullptr;
    fz_var(colour);
    fz_var(mask);
    fz_var(rgba);
    fz_var(buf);
    fz_try(ctx) {
        colour = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
        if (colour->colorspace != fz_device_rgb(ctx) || colour->alpha) {
            fz_pixmap* converted = fz_convert_pixmap(ctx, colour, fz_device_rgb(ctx), nullptr,
                                                     nullptr, fz_default_color_params, 0);
            fz_drop_pixmap(ctx, colour);
            colour = converted;
        }
        mask = fz_get_pixmap_from_image(ctx, image->mask, nullptr, nullptr, nullptr, nullptr);
        int w = colour->w, h = colour->h;
        rgba = fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 1);
        for (int y = 0; y < h; y++) {
            const unsigned char* src = colour->samples + (ptrdiff_t)y * colour->stride;
            unsigned char* dst = rgba->samples + (ptrdiff_t)y * rgba->stride;
            int my = mask->h > 0 ? (int)((long long)y * mask->h / h) : 0;
            const unsigned char* mrow = mask->samples + (ptrdiff_t)my * mask->stride;
            for (int x = 0; x < w; x++) {
                int mx = (int)((long long)x * mask->w / w);
                unsigned a = mask->n > 0 ? mrow[mx * mask->n] : 255;
                // Samples are premultiplied in an alpha pixmap.
                dst[4 * x + 0] = (unsigned char)(src[3 * x + 0] * a / 255);
                dst[4 * x + 1] = (unsigned char)(src[3 * x + 1] * a / 255);
                dst[4 * x + 2] = (unsigned char)(src[3 * x + 2] * a / 255);
                dst[4 * x + 3] = (unsigned char)a;
            }
        }
        buf = fz_new_buffer_from_pixmap_as_png(ctx, rgba, fz_default_color_params);
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, rgba);
        fz_drop_pixmap(ctx, mask);
        fz_drop_pixmap(ctx, colour);
    }
    fz_catch(ctx) {
        buf = nullptr;
    }
    return buf;
}

// ---- From MuPDF structures to the page model (no MuPDF call here may throw) ----------------

struct FontInfo {
    std::string name;
    bool bold, italic, serif, monospaced;
};

bool name_says(const std::string& name, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (name.find(w) != std::string::npos) return true;
    return false;
}

const FontInfo& font_info(fz_context* ctx, fz_font* font,
                          std::unordered_map<fz_font*, FontInfo>& cache) {
    auto it = cache.find(font);
    if (it != cache.end()) return it->second;
    FontInfo info;
    info.name = font ? fz_font_name(ctx, font) : "";
    info.bold = font && fz_font_is_bold(ctx, font);
    info.italic = font && fz_font_is_italic(ctx, font);
    info.serif = font && fz_font_is_serif(ctx, font);
    info.monospaced = font && fz_font_is_monospaced(ctx, font);
    info.bold = info.bold || name_says(info.name, {"Bold", "bold", "Black", "Heavy", "Semibold",
                                                   "Demi", "CMBX"});
    info.italic =
        info.italic || name_says(info.name, {"Italic", "italic", "Oblique", "-It", "CMTI", "CMSL"});
    return cache.emplace(font, std::move(info)).first->second;
}

Rect to_rect(fz_rect r) {
    return {r.x0, r.y0, r.x1, r.y1};
}

Line convert_line(fz_context* ctx, const fz_stext_line* src,
                  std::unordered_map<fz_font*, FontInfo>& fonts) {
    Line line;
    line.box = to_rect(src->bbox);
    line.horizontal = src->wmode == 0 && std::fabs(src->dir.y) < 0.02 && src->dir.x > 0;
    line.angle = std::atan2(-src->dir.y, src->dir.x) * 180 / M_PI;
    if (src->wmode) line.angle = -90;

    // The baseline of the line: that of its largest characters.
    float largest = 0;
    for (const fz_stext_char* ch = src->first_char; ch; ch = ch->next)
        largest = std::max(largest, ch->size);
    line.baseline = src->first_char ? src->first_char->origin.y : line.box.y1;
    for (const fz_stext_char* ch = src->first_char; ch; ch = ch->next)
        if (ch->size >= largest * 0.95f && ch->c != ' ') {
            line.baseline = ch->origin.y;
            break;
        }

    Span* span = nullptr;
    const fz_font* span_font = nullptr;
    for (const fz_stext_char* ch = src->first_char; ch; ch = ch->next) {
        const FontInfo& info = font_info(ctx, ch->font, fonts);
        Rect box = to_rect(fz_rect_from_quad(ch->quad));
        bool space = ch->c == ' ';
        // Spaces join whatever span they follow, so a style change never splits at a space.
        bool same =
            span && (space || (ch->font == span_font && std::fabs(ch->size - span->size) < 0.05 &&
                               (uint32_t)ch->color == span->color));
        if (!same) {
            line.spans.emplace_back();
            span = &line.spans.back();
            span_font = ch->font;
            span->size = ch->size;
            span->font = info.name;
            span->bold = info.bold;
            span->italic = info.italic;
            span->serif = info.serif;
            span->monospaced = info.monospaced;
            span->color = (uint32_t)ch->color & 0xffffff;
            span->baseline = ch->origin.y;
            span->box = box;
        }
        span->text.push_back(static_cast<char32_t>(ch->c));
        span->char_x.push_back(line.horizontal ? box.x0 : ch->origin.x);
        if (!space) span->box.include(box);
    }
    return line;
}

}  // namespace

struct PdfReader::State {
    ContextPtr ctx;
    fz_document* doc = nullptr;
    int pages = 0;
    std::unordered_map<fz_font*, FontInfo> fonts;
    fz_rect last_bounds{};  // of the page last read, as shown
    ~State() {
        if (doc) fz_drop_document(ctx.get(), doc);
    }
};

PdfReader::PdfReader(const std::string& path, size_t memory_limit, double seconds)
    : state_(std::make_unique<State>()) {
    state_->ctx.reset(tamsel_new_limited_context(memory_limit, seconds));
    fz_context* ctx = state_->ctx.get();
    if (!ctx) throw std::runtime_error("Mémoire insuffisante pour lire le PDF");
    fz_set_warning_callback(
        ctx, [](void*, const char*) {}, nullptr);
    fz_set_error_callback(
        ctx, [](void*, const char*) {}, nullptr);
    bool registered = true;
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
    }
    fz_catch(ctx) {
        registered = false;
    }
    if (!registered) throw std::runtime_error("Impossible d'initialiser la lecture des PDF");

    std::string error;
    if (!open_document(ctx, path.c_str(), &state_->doc, &error))
        throw std::runtime_error("Impossible d'ouvrir le PDF « " + path +
                                 " » : ce n'est pas un PDF lisible");
    if (fz_needs_password(ctx, state_->doc) && !fz_authenticate_password(ctx, state_->doc, ""))
        throw std::runtime_error("Le PDF « " + path + " » est protégé par un mot de passe");
    state_->pages = count_pages(ctx, state_->doc);
    if (state_->pages < 0)
        throw std::runtime_error("Impossible de lire les pages du PDF « " + path + " »");
}

PdfReader::~PdfReader() = default;

int PdfReader::page_count() const {
    return state_->pages;
}

void PdfReader::check_limits() const {
    fz_context* ctx = state_->ctx.get();
    if (tamsel_memory_limit_hit(ctx))
        throw std::runtime_error("Ce PDF demande trop de mémoire pour être converti (plus de " +
                                 std::to_string(tamsel_memory_limit_of(ctx) >> 20) + " Mio)");
    if (tamsel_time_limit_hit(ctx))
        throw std::runtime_error(
            "La conversion de ce PDF prend trop de temps : elle est arrêtée après " +
            std::to_string(int(tamsel_time_limit_of(ctx))) + " secondes");
}

std::vector<structure::OutlineEntry> PdfReader::outline() {
    fz_context* ctx = state_->ctx.get();
    using OwnedOutline = Owned<fz_outline, fz_drop_outline>;
    OwnedOutline root(ctx, load_outline(ctx, state_->doc));
    std::vector<structure::OutlineEntry> entries;
    walk_outline(ctx, state_->doc, root.get(), 1, entries);
    return entries;
}

namespace {

// Whether most of the page's text runs down the page, as on a page shown turned a quarter
// clockwise (a landscape table on a portrait page): its text and rulings are then read in the
// frame where that text is upright. Vertical writing, which runs down on purpose, does not count.
bool text_runs_down(const fz_stext_page* stext) {
    size_t down = 0, all = 0;
    for (const fz_stext_block* block = stext->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (const fz_stext_line* line = block->u.t.first_line; line; line = line->next)
            for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                if (ch->c == ' ') continue;
                all++;
                if (line->wmode == 0 && line->dir.y > 0.98f) down++;
            }
    }
    return all >= 20 && down * 10 >= all * 7;
}

}  // namespace

PageModel PdfReader::extract_page(int index) {
    PageModel model = read_page(index, false);
    if (!model.turned) return model;
    return read_page(index, true);
}

PageModel PdfReader::read_page(int index, bool turned) {
    fz_context* ctx = state_->ctx.get();
    std::vector<FoundImage> found;
    PageModel model;
    fz_page* raw_page = nullptr;
    fz_stext_page* raw_stext = nullptr;
    std::string error;
    // Turned back a quarter counter-clockwise, the page's top-left corner at the origin.
    fz_matrix ctm = fz_identity;
    if (turned) {
        ctm = fz_rotate(-90);
        fz_rect r = fz_transform_rect(state_->last_bounds, ctm);
        ctm = fz_concat(ctm, fz_translate(-r.x0, -r.y0));
    }
    bool ok = run_page(ctx, state_->doc, index, ctm, &raw_page, &raw_stext, &found, &model.rules,
                       &model, &error);
    // Images were kept while collecting: release them whatever happens next.
    std::vector<std::unique_ptr<OwnedImage>> image_owners;
    for (const FoundImage& f : found)
        image_owners.push_back(std::make_unique<OwnedImage>(ctx, f.image));
    if (!ok)
        throw std::runtime_error("Impossible de lire la page " + std::to_string(index + 1) +
                                 " du PDF");
    OwnedPage page(ctx, raw_page);
    OwnedStext stext(ctx, raw_stext);

    fz_rect bounds = raw_stext->mediabox;
    model.width = bounds.x1 - bounds.x0;
    model.height = bounds.y1 - bounds.y0;
    if (!turned) {
        state_->last_bounds = bounds;
        // Read again turned: the caller does, with nothing more of this reading needed.
        if (text_runs_down(raw_stext)) {
            model.turned = true;
            return model;
        }
    }
    model.turned = turned;

    for (fz_stext_block* block = raw_stext->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            if (!line->first_char) continue;
            Line converted = convert_line(ctx, line, state_->fonts);
            if (!converted.spans.empty()) model.lines.push_back(std::move(converted));
        }
    }

    std::unordered_map<fz_image*, size_t> encoded;  // an image drawn twice is encoded once
    for (const FoundImage& f : found) {
        PageImage image;
        image.box = to_rect(f.box);
        image.pixel_width = f.image->w;
        image.pixel_height = f.image->h;
        if (auto it = encoded.find(f.image); it != encoded.end()) {
            PageImage copy = model.images[it->second];
            copy.box = image.box;
            model.images.push_back(std::move(copy));
            continue;
        }
        fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, f.image);
        int components = f.image->colorspace ? fz_colorspace_n(ctx, f.image->colorspace) : 0;
        if (compressed && compressed->params.type == FZ_IMAGE_JPEG && !f.image->mask &&
            (components == 1 || components == 3) && compressed->buffer) {
            unsigned char* data = nullptr;
            size_t len = fz_buffer_storage(ctx, compressed->buffer, &data);
            image.bytes.assign(reinterpret_cast<char*>(data), len);
            image.jpeg = true;
        } else {
            fz_buffer* png = f.image->mask ? masked_image_as_png(ctx, f.image) : nullptr;
            if (!png) png = image_as_png(ctx, f.image);
            if (!png) continue;  // an image MuPDF cannot decode is left out
            OwnedBuffer owner(ctx, png);
            unsigned char* data = nullptr;
            size_t len = fz_buffer_storage(ctx, png, &data);
            image.bytes.assign(reinterpret_cast<char*>(data), len);
        }
        encoded[f.image] = model.images.size();
        model.images.push_back(std::move(image));
    }

    // Drawn figures are kept as pictures; their labels are laid out over them.
    for (const Rect& figure : find_figures(model)) {
        fz_buffer* png = render_area_as_png(
            ctx, raw_page, ctm, fz_make_rect(figure.x0, figure.y0, figure.x1, figure.y1), 110);
        if (!png) continue;
        OwnedBuffer owner(ctx, png);
        PageImage image;
        image.box = figure;
        image.figure = true;
        unsigned char* data = nullptr;
        size_t len = fz_buffer_storage(ctx, png, &data);
        image.bytes.assign(reinterpret_cast<char*>(data), len);
        model.images.push_back(std::move(image));
    }

    OwnedLinks links(ctx, load_links(ctx, raw_page));
    for (fz_link* link = links.get(); link; link = link->next) {
        if (!link->uri) continue;
        if (fz_is_external_link(ctx, link->uri)) {
            model.links.push_back(PageLink{to_rect(fz_transform_rect(link->rect, ctm)), link->uri});
        } else if (int target = link_target_page(ctx, state_->doc, link->uri); target >= 0) {
            // A link within the document goes to the bookmark at the start of its page.
            model.links.push_back(
                PageLink{to_rect(fz_transform_rect(link->rect, ctm)), "#" + page_bookmark(target)});
        }
    }
    return model;
}

}  // namespace tamsel::converter
