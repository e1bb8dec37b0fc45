#include "converter/extract/image_files.h"

#include <limits.h>
#include <png.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>
/* clang-format off */
#include <stdio.h> /* before jpeglib.h, which uses FILE */
#include <jpeglib.h>
/* clang-format on */

/* zlib level of the PNG files: the last of zlib's fast levels. A document's pictures are written
   once and read a few times; level 6 (zlib's default) makes them a fifth smaller for three
   times the time. */
#define PNG_DEFLATE_LEVEL 3
/* A palette holds at most this many colours (8 bits per pixel). */
#define PALETTE_MAX 256
/* Grey needing no more than this many levels is better written through a palette of 1, 2 or 4
   bits per pixel than as 8-bit grey. */
#define SMALL_PALETTE 16

/* ---- Straight alpha -------------------------------------------------------------------------- */

/* A copy of a premultiplied raster with its colour divided by alpha again, rounded as MuPDF's
   own PNG writer does; NULL when memory is short. */
static unsigned char* straight_copy(const tamsel_raster* r) {
    size_t row = (size_t)r->w * (size_t)r->n;
    unsigned char* out = malloc(row * (size_t)r->h + 1);
    if (!out) return NULL;
    for (int y = 0; y < r->h; y++) {
        const unsigned char* s = r->samples + (ptrdiff_t)y * r->stride;
        unsigned char* d = out + row * (size_t)y;
        for (int x = 0; x < r->w; x++, s += r->n, d += r->n) {
            int a = s[r->n - 1];
            int inverse = a ? 256 * 255 / a : 0;
            for (int k = 0; k < r->n - 1; k++) d[k] = (unsigned char)((s[k] * inverse + 128) >> 8);
            d[r->n - 1] = (unsigned char)a;
        }
    }
    return out;
}

/* ---- What the pixels need: a palette, or fewer bits of grey ---------------------------------- */

typedef struct palette {
    int count;
    uint32_t colours[PALETTE_MAX]; /* 0xRRGGBBAA in order of first appearance */
    /* Open addressing: slot holds index + 1, 0 when empty. */
    uint32_t keys[2 * PALETTE_MAX];
    uint16_t slots[2 * PALETTE_MAX];
} palette;

static uint32_t colour_at(const tamsel_raster* r, const unsigned char* p) {
    int colours = r->n - (r->alpha ? 1 : 0);
    uint32_t a = r->alpha ? p[r->n - 1] : 255;
    if (colours == 1) return (uint32_t)p[0] << 24 | (uint32_t)p[0] << 16 | (uint32_t)p[0] << 8 | a;
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | a;
}

static unsigned slot_of(uint32_t key) {
    return (key * 2654435761u) >> 23; /* the top 9 bits: 2 * PALETTE_MAX slots */
}

/* The palette index of `key`, added when new; -1 when the palette is full. */
static int palette_index(palette* p, uint32_t key) {
    unsigned s = slot_of(key);
    while (p->slots[s]) {
        if (p->keys[s] == key) return p->slots[s] - 1;
        s = (s + 1) & (2 * PALETTE_MAX - 1);
    }
    if (p->count == PALETTE_MAX) return -1;
    p->keys[s] = key;
    p->colours[p->count] = key;
    p->slots[s] = (uint16_t)++p->count;
    return p->count - 1;
}

/* Whether every pixel's colour fits in the palette (filling it). */
static int fits_palette(const tamsel_raster* r, palette* p) {
    memset(p, 0, sizeof *p);
    for (int y = 0; y < r->h; y++) {
        const unsigned char* s = r->samples + (ptrdiff_t)y * r->stride;
        for (int x = 0; x < r->w; x++, s += r->n)
            if (palette_index(p, colour_at(r, s)) < 0) return 0;
    }
    return 1;
}

/* The fewest bits (1, 2, 4 or 8) that hold every grey sample exactly. */
static int grey_depth(const tamsel_raster* r) {
    static const int depths[] = {1, 2, 4};
    for (int d = 0; d < 3; d++) {
        int step = 255 / ((1 << depths[d]) - 1);
        int exact = 1;
        for (int y = 0; y < r->h && exact; y++) {
            const unsigned char* s = r->samples + (ptrdiff_t)y * r->stride;
            for (int x = 0; x < r->w; x++)
                if (s[x] % step) {
                    exact = 0;
                    break;
                }
        }
        if (exact) return depths[d];
    }
    return 8;
}

static int palette_depth(int count) {
    return count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
}

/* ---- PNG ------------------------------------------------------------------------------------- */

typedef struct sink {
    unsigned char* data;
    size_t len, cap;
} sink;

static int sink_append(sink* s, const unsigned char* data, size_t len) {
    if (len > s->cap - s->len) {
        size_t cap = s->cap ? s->cap : 4096;
        while (cap - s->len < len) {
            if (cap > SIZE_MAX / 2) return 1;
            cap *= 2;
        }
        unsigned char* grown = realloc(s->data, cap);
        if (!grown) return 1;
        s->data = grown;
        s->cap = cap;
    }
    memcpy(s->data + s->len, data, len);
    s->len += len;
    return 0;
}

static void png_sink_write(png_structp png, png_bytep data, png_size_t len) {
    if (sink_append(png_get_io_ptr(png), data, len)) png_error(png, "out of memory");
}

static void png_sink_flush(png_structp png) {
    (void)png;
}

static void png_quiet(png_structp png, png_const_charp message) {
    (void)png, (void)message;
}

static void png_fail(png_structp png, png_const_charp message) {
    (void)message;
    png_longjmp(png, 1);
}

/* How one PNG is laid out, worked out before libpng runs. */
typedef struct png_plan {
    const tamsel_raster* raster;
    int colour_type, depth;
    palette* palette;   /* for PNG_COLOR_TYPE_PALETTE: every colour already in it */
    unsigned char* row; /* one row of palette indices or reduced grey, when needed */
} png_plan;

/* The row `y` as libpng takes it (one byte per sample; packing makes fewer bits of them). */
static png_bytep plan_row(png_plan* plan, int y) {
    const tamsel_raster* r = plan->raster;
    const unsigned char* s = r->samples + (ptrdiff_t)y * r->stride;
    if (plan->colour_type == PNG_COLOR_TYPE_PALETTE) {
        for (int x = 0; x < r->w; x++, s += r->n)
            plan->row[x] = (unsigned char)palette_index(plan->palette, colour_at(r, s));
        return plan->row;
    }
    if (plan->colour_type == PNG_COLOR_TYPE_GRAY && plan->depth < 8) {
        int step = 255 / ((1 << plan->depth) - 1);
        for (int x = 0; x < r->w; x++) plan->row[x] = (unsigned char)(s[x] / step);
        return plan->row;
    }
    return (png_bytep)s;
}

/* libpng's part, where its errors land; `out` belongs to the caller, which frees it. */
static int write_png(png_plan* plan, sink* out) {
    const tamsel_raster* r = plan->raster;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, png_fail, png_quiet);
    if (!png) return 1;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 1;
    }
    png_set_write_fn(png, out, png_sink_write, png_sink_flush);
    png_set_IHDR(png, info, (png_uint_32)r->w, (png_uint_32)r->h, plan->depth, plan->colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (plan->colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_color colours[PALETTE_MAX];
        png_byte alphas[PALETTE_MAX];
        int last_translucent = 0;
        for (int i = 0; i < plan->palette->count; i++) {
            uint32_t c = plan->palette->colours[i];
            colours[i] = (png_color){(png_byte)(c >> 24), (png_byte)(c >> 16), (png_byte)(c >> 8)};
            alphas[i] = (png_byte)c;
            if (alphas[i] != 255) last_translucent = i + 1;
        }
        png_set_PLTE(png, info, colours, plan->palette->count);
        if (last_translucent) png_set_tRNS(png, info, alphas, last_translucent, NULL);
    }
    if (r->xres > 0 && r->yres > 0)
        png_set_pHYs(png, info, (png_uint_32)(r->xres * 100 / 2.54f + 0.5f),
                     (png_uint_32)(r->yres * 100 / 2.54f + 0.5f), PNG_RESOLUTION_METER);
    png_set_compression_level(png, PNG_DEFLATE_LEVEL);
    /* Palettes, fewer bits and pictures with transparency (drawn figures, mostly empty)
       compress best unfiltered; opaque colour (photographs, scans) predicted from the row above,
       the cheapest prediction that pays on them. */
    int opaque_colour = plan->colour_type == PNG_COLOR_TYPE_RGB ||
                        (plan->colour_type == PNG_COLOR_TYPE_GRAY && plan->depth == 8);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, opaque_colour ? PNG_FILTER_UP : PNG_FILTER_NONE);
    png_write_info(png, info);
    if (plan->depth < 8) png_set_packing(png);
    for (int y = 0; y < r->h; y++) png_write_row(png, plan_row(plan, y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 0;
}

static void plan_png(const tamsel_raster* r, palette* p, png_plan* plan) {
    int colours = r->n - (r->alpha ? 1 : 0);
    plan->raster = r;
    plan->palette = NULL;
    plan->depth = 8;
    plan->colour_type = colours == 1 ? (r->alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                                     : (r->alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    if (colours == 1 && !r->alpha) {
        plan->depth = grey_depth(r);
        if (plan->depth < 8) return;
    }
    if (!fits_palette(r, p)) return;
    if (colours == 1 && !r->alpha && p->count > SMALL_PALETTE) return;
    plan->colour_type = PNG_COLOR_TYPE_PALETTE;
    plan->depth = palette_depth(p->count);
    plan->palette = p;
}

int tamsel_encode_png(const tamsel_raster* raster, tamsel_file* out) {
    if (raster->w <= 0 || raster->h <= 0 || raster->n < 1 || raster->n > 4) return 1;
    tamsel_raster r = *raster;
    unsigned char* straight = NULL;
    if (r.alpha && r.premultiplied) {
        straight = straight_copy(&r);
        if (!straight) return 1;
        r.samples = straight;
        r.stride = (ptrdiff_t)r.w * r.n;
        r.premultiplied = 0;
    }
    palette* p = malloc(sizeof *p);
    png_plan plan;
    sink file = {NULL, 0, 0};
    int failed = !p;
    if (!failed) {
        plan_png(&r, p, &plan);
        plan.row = malloc((size_t)r.w);
        failed = !plan.row || write_png(&plan, &file);
        free(plan.row);
    }
    free(p);
    free(straight);
    if (failed) {
        free(file.data);
        return 1;
    }
    out->data = file.data;
    out->len = file.len;
    return 0;
}

/* ---- PNG from rows a PDF deflated ----------------------------------------------------------- */

/* Whether `deflated` inflates to exactly `rows` rows of `row_bytes` bytes each led by a filter
   byte PNG knows (0 to 4), and ends there. */
static int inflates_to_rows(const unsigned char* deflated, size_t len, size_t rows,
                            size_t row_bytes) {
    unsigned char chunk[1 << 16];
    const size_t expected = rows * (row_bytes + 1);
    size_t at = 0; /* bytes inflated so far */
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return 0;
    int status = Z_OK;
    size_t left = len;
    const unsigned char* next = deflated;
    while (status == Z_OK) {
        if (z.avail_in == 0 && left > 0) {
            z.next_in = (Bytef*)next;
            z.avail_in = left > UINT_MAX ? UINT_MAX : (uInt)left;
            next += z.avail_in;
            left -= z.avail_in;
        }
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        size_t got = sizeof chunk - z.avail_out;
        if ((status != Z_OK && status != Z_STREAM_END) || got > expected - at) break;
        /* Each row's first byte is its filter. */
        for (size_t row_start = (at + row_bytes) / (row_bytes + 1) * (row_bytes + 1);
             row_start < at + got; row_start += row_bytes + 1)
            if (chunk[row_start - at] > 4) status = Z_DATA_ERROR;
        at += got;
        if (status == Z_OK && got == 0 && z.avail_in == 0 && left == 0) break; /* cut short */
    }
    inflateEnd(&z);
    return status == Z_STREAM_END && at == expected;
}

static void put32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)(v >> 24), p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8), p[3] = (unsigned char)v;
}

static int put_chunk(sink* s, const char* type, const unsigned char* data, size_t len) {
    unsigned char head[8], tail[4];
    put32(head, (uint32_t)len);
    memcpy(head + 4, type, 4);
    uLong crc = crc32(crc32(0L, Z_NULL, 0), head + 4, 4);
    for (size_t done = 0; done < len;) { /* crc32 takes at most UINT_MAX bytes at a time */
        size_t part = len - done > UINT_MAX ? UINT_MAX : len - done;
        crc = crc32(crc, data + done, (uInt)part);
        done += part;
    }
    put32(tail, (uint32_t)crc);
    return sink_append(s, head, 8) || (len && sink_append(s, data, len)) || sink_append(s, tail, 4);
}

/* Above this an IDAT chunk is split: a chunk's length must stay below 2^31. */
#define IDAT_MAX ((size_t)1 << 30)

int tamsel_png_of_deflated_rows(const unsigned char* deflated, size_t len, int w, int h, int n,
                                int xres, int yres, tamsel_file* out) {
    static const unsigned char signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (w <= 0 || h <= 0 || (n != 1 && n != 3)) return 1;
    if (!inflates_to_rows(deflated, len, (size_t)h, (size_t)w * (size_t)n)) return 1;
    sink file = {NULL, 0, 0};
    unsigned char header[13];
    put32(header, (uint32_t)w);
    put32(header + 4, (uint32_t)h);
    header[8] = 8;                            /* bits per sample */
    header[9] = n == 1 ? 0 : 2;               /* grey or RGB */
    header[10] = header[11] = header[12] = 0; /* deflate, adaptive filters, not interlaced */
    int failed = sink_append(&file, signature, sizeof signature) ||
                 put_chunk(&file, "IHDR", header, sizeof header);
    if (!failed && xres > 0 && yres > 0) {
        unsigned char phys[9];
        put32(phys, (uint32_t)(xres * 100 / 2.54f + 0.5f));
        put32(phys + 4, (uint32_t)(yres * 100 / 2.54f + 0.5f));
        phys[8] = 1; /* per metre */
        failed = put_chunk(&file, "pHYs", phys, sizeof phys);
    }
    for (size_t done = 0; !failed && done < len; done += IDAT_MAX)
        failed = put_chunk(&file, "IDAT", deflated + done,
                           len - done > IDAT_MAX ? IDAT_MAX : len - done);
    if (!failed) failed = put_chunk(&file, "IEND", NULL, 0);
    if (failed) {
        free(file.data);
        return 1;
    }
    out->data = file.data;
    out->len = file.len;
    return 0;
}

/* ---- JPEG ------------------------------------------------------------------------------------ */

typedef struct jpeg_failure {
    struct jpeg_error_mgr manager;
    jmp_buf jump;
} jpeg_failure;

static void jpeg_fail(j_common_ptr cinfo) {
    longjmp(((jpeg_failure*)cinfo->err)->jump, 1);
}

static void jpeg_quiet(j_common_ptr cinfo, int level) {
    (void)cinfo, (void)level;
}

/* libjpeg's part, where its errors land; `*data` belongs to the caller, which frees it. */
static int write_jpeg(const tamsel_raster* r, int quality, struct jpeg_compress_struct* cinfo,
                      jpeg_failure* failure, unsigned char** data, unsigned long* len) {
    cinfo->err = jpeg_std_error(&failure->manager);
    failure->manager.error_exit = jpeg_fail;
    failure->manager.emit_message = jpeg_quiet;
    if (setjmp(failure->jump)) {
        jpeg_destroy_compress(cinfo);
        return 1;
    }
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, data, len);
    cinfo->image_width = (JDIMENSION)r->w;
    cinfo->image_height = (JDIMENSION)r->h;
    cinfo->input_components = r->n;
    cinfo->in_color_space = r->n == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    if (r->xres > 0 && r->yres > 0) {
        cinfo->density_unit = 1; /* dots per inch */
        cinfo->X_density = (UINT16)r->xres;
        cinfo->Y_density = (UINT16)r->yres;
    }
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = (JSAMPROW)(r->samples + (ptrdiff_t)cinfo->next_scanline * r->stride);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    return 0;
}

int tamsel_encode_jpeg(const tamsel_raster* raster, int quality, tamsel_file* out) {
    if (raster->w <= 0 || raster->h <= 0 || raster->alpha || (raster->n != 1 && raster->n != 3))
        return 1;
    struct jpeg_compress_struct cinfo;
    jpeg_failure failure;
    unsigned char* data = NULL;
    unsigned long len = 0;
    if (write_jpeg(raster, quality, &cinfo, &failure, &data, &len)) {
        free(data);
        return 1;
    }
    out->data = data;
    out->len = len;
    return 0;
}
