#include "converter/extract/page_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <tuple>

#include "converter/extract/image_files.h"
#include "converter/extract/mupdf_limits.h"

namespace tamsel::converter {
namespace {

// Resolution of a figure's picture: as sharp as a screen shows the page at its size, and a
// fraction of the bytes of a print resolution.
constexpr float figure_dpi = 110;
// Quality of a JPEG written again (a CMYK one, which word processors show wrongly): that of a
// careful export, close to a source that was itself a JPEG.
constexpr int jpeg_quality = 90;
// Files kept for the pages after: enough for the logos and rules a document repeats, while the
// images kept as keys stay a small part of MuPDF's memory.
constexpr size_t kept_images = 64;
constexpr size_t kept_bytes = size_t{32} << 20;
// A transform whose cross terms are below this share of its scale keeps the image's axes.
constexpr float axis_tolerance = 0.001f;
// A turned image is sampled at its own resolution, but into no more pixels than this many times
// its own, nor than this many in all.
constexpr double most_placed_growth = 4;
constexpr double most_placed_pixels = 25e6;

// Grey or RGB of one or three components, whose samples a word processor shows as they are.
bool grey_or_rgb(fz_context* ctx, fz_colorspace* cs) {
    return cs && ((fz_colorspace_is_gray(ctx, cs) && fz_colorspace_n(ctx, cs) == 1) ||
                  (fz_colorspace_is_rgb(ctx, cs) && fz_colorspace_n(ctx, cs) == 3));
}

// The JPEG file the PDF holds for the image, when a word processor shows it as the PDF does:
// grey or RGB, without a soft mask or a Decode array that would change its colours.
const fz_compressed_buffer* plain_jpeg(fz_context* ctx, fz_image* image) {
    fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
    if (!compressed || compressed->params.type != FZ_IMAGE_JPEG || !compressed->buffer ||
        image->mask || image->use_decode)
        return nullptr;
    return grey_or_rgb(ctx, image->colorspace) ? compressed : nullptr;
}

bool is_jpeg(fz_context* ctx, fz_image* image) {
    fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
    return compressed && compressed->params.type == FZ_IMAGE_JPEG;
}

// An encoder's file as bytes; nullopt when it failed.
std::optional<std::string> bytes_of(int failed, tamsel_file file) {
    if (failed) return std::nullopt;
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(file.data, &std::free);
    return std::string(reinterpret_cast<const char*>(file.data), file.len);
}

// The PNG of an image the PDF holds deflated with a PNG predictor, 8-bit grey or RGB, without a
// mask, a colour key or a Decode array: its deflated rows are a PNG's, copied without inflating
// and deflating them again. Empty for any other image, or rows that do not inflate as they
// should.
std::optional<std::string> png_as_stored(fz_context* ctx, fz_image* image) {
    fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
    if (!compressed || compressed->params.type != FZ_IMAGE_FLATE || !compressed->buffer ||
        image->mask || image->use_decode || image->use_colorkey || image->imagemask ||
        image->bpc != 8 || !grey_or_rgb(ctx, image->colorspace))
        return std::nullopt;
    const auto& flate = compressed->params.u.flate;
    // A missing DecodeParms entry is 0 here, and means its default.
    int colors = flate.colors ? flate.colors : 1, bpc = flate.bpc ? flate.bpc : 8;
    if (flate.predictor < 10 || flate.columns != image->w || colors != image->n || bpc != 8)
        return std::nullopt;
    unsigned char* data = nullptr;
    size_t len = fz_buffer_storage(ctx, compressed->buffer, &data);
    tamsel_file file{};
    return bytes_of(tamsel_png_of_deflated_rows(data, len, image->w, image->h, image->n,
                                                image->xres, image->yres, &file),
                    file);
}

std::optional<std::string> png_of(const fz_pixmap* pixmap, bool straight) {
    tamsel_raster raster = tamsel_raster_of(pixmap, straight ? 1 : 0);
    tamsel_file file{};
    return bytes_of(tamsel_encode_png(&raster, &file), file);
}

std::optional<std::string> jpeg_of(const fz_pixmap* pixmap) {
    tamsel_raster raster = tamsel_raster_of(pixmap, 0);
    if (raster.alpha) return std::nullopt;
    tamsel_file file{};
    return bytes_of(tamsel_encode_jpeg(&raster, jpeg_quality, &file), file);
}

// The pixels the page paints for the image: a stencil in its colour, an image with its soft mask
// (its matte taken out by MuPDF), or the image alone; and whether their alpha is straight.
mupdf::OwnedPixmap painted_pixels(fz_context* ctx, const tamsel_found_image& found,
                                  bool& straight) {
    fz_image* image = found.image;
    straight = found.stencil || image->mask;
    if (found.stencil) return mupdf::decode_stencil(ctx, image, found.rgb, found.alpha);
    if (image->mask)
        if (mupdf::OwnedPixmap masked = mupdf::decode_masked_image(ctx, image)) return masked;
    straight = false;
    return mupdf::decode_image(ctx, image);
}

// The file of an image the page shows flipped, turned or as a stencil: its pixels as the page
// shows them in their box.
std::optional<ImageFile> encode_placed(fz_context* ctx, const tamsel_found_image& found,
                                       const Placing& placing) {
    bool straight = false;
    mupdf::OwnedPixmap pixmap = painted_pixels(ctx, found, straight);
    if (!pixmap) return std::nullopt;
    if (!placing.upright) {
        pixmap = mupdf::place_pixels(ctx, pixmap.get(), found.ctm, found.box, placing.width,
                                     placing.height, placing.quarters);
        if (!pixmap) return std::nullopt;
    }
    if (is_jpeg(ctx, found.image) && !pixmap->alpha)
        if (std::optional<std::string> jpeg = jpeg_of(pixmap.get()))
            return ImageFile{std::move(*jpeg), true};
    if (std::optional<std::string> png = png_of(pixmap.get(), straight))
        return ImageFile{std::move(*png), false};
    return std::nullopt;
}

std::optional<ImageFile> encode(fz_context* ctx, const tamsel_found_image& found,
                                const Placing& placing) {
    if (found.stencil || !placing.upright) return encode_placed(ctx, found, placing);
    fz_image* image = found.image;
    if (const fz_compressed_buffer* jpeg = plain_jpeg(ctx, image))
        return ImageFile{mupdf::bytes_of(ctx, jpeg->buffer), true};
    if (std::optional<std::string> png = png_as_stored(ctx, image))
        return ImageFile{std::move(*png), false};
    if (image->mask)
        if (mupdf::OwnedPixmap masked = mupdf::decode_masked_image(ctx, image))
            if (std::optional<std::string> png = png_of(masked.get(), true))
                return ImageFile{std::move(*png), false};
    // Without its mask when the mask cannot be read: the picture is worth more than its edges.
    mupdf::OwnedPixmap pixmap = mupdf::decode_image(ctx, image);
    if (!pixmap) return std::nullopt;
    if (is_jpeg(ctx, image) && !image->mask)
        if (std::optional<std::string> jpeg = jpeg_of(pixmap.get()))
            return ImageFile{std::move(*jpeg), true};
    if (std::optional<std::string> png = png_of(pixmap.get(), false))
        return ImageFile{std::move(*png), false};
    return std::nullopt;
}

}  // namespace

Placing placing_of(const tamsel_found_image& found) {
    const fz_matrix& m = found.ctm;
    const float scale = std::fabs(m.a) + std::fabs(m.b) + std::fabs(m.c) + std::fabs(m.d);
    const float e = axis_tolerance * scale;
    const bool level = std::fabs(m.b) <= e && std::fabs(m.c) <= e;
    const bool across = std::fabs(m.a) <= e && std::fabs(m.d) <= e;
    Placing p;
    p.width = found.image->w, p.height = found.image->h;
    p.upright = level && m.a > 0 && m.d > 0;
    p.quarters = level || across;
    if (p.upright) return p;
    const double w = found.image->w, h = found.image->h;
    const double box_w = found.box.x1 - found.box.x0, box_h = found.box.y1 - found.box.y0;
    // Pixels per point across and down the page, from the image's own resolution.
    double across_page = 0, down_page = 0;
    if (level) {
        across_page = w / std::fabs(m.a), down_page = h / std::fabs(m.d);
    } else if (across) {
        across_page = h / std::fabs(m.c), down_page = w / std::fabs(m.b);
    } else {
        const double area = std::fabs(m.a * m.d - m.b * m.c);
        across_page = down_page = area > 0 ? std::sqrt(w * h / area) : 1;
    }
    double pw = std::max(1.0, std::round(box_w * across_page)),
           ph = std::max(1.0, std::round(box_h * down_page));
    const double most = std::min(most_placed_pixels, std::max(1.0, most_placed_growth * w * h));
    if (pw * ph > most) {
        const double shrink = std::sqrt(most / (pw * ph));
        pw = std::max(1.0, std::floor(pw * shrink)), ph = std::max(1.0, std::floor(ph * shrink));
    }
    p.width = static_cast<int>(pw), p.height = static_cast<int>(ph);
    return p;
}

bool ImageFiles::Key::operator<(const Key& o) const {
    return std::tie(image, stencil, rgb, alpha, placed) <
           std::tie(o.image, o.stencil, o.rgb, o.alpha, o.placed);
}

const std::optional<ImageFile>& ImageFiles::file_of(const tamsel_found_image& found,
                                                    const Placing& placing) {
    Key key{found.image,
            found.stencil != 0,
            found.stencil ? found.rgb : 0,
            found.stencil ? found.alpha : 0.f,
            {}};
    // An image turned or flipped is another file for each place it shows in.
    if (!placing.upright)
        key.placed = {found.ctm.a,
                      found.ctm.b,
                      found.ctm.c,
                      found.ctm.d,
                      found.box.x1 - found.box.x0,
                      found.box.y1 - found.box.y0,
                      found.ctm.e - found.box.x0,
                      found.ctm.f - found.box.y0};
    if (auto it = entries_.find(key); it != entries_.end()) {
        ages_.splice(ages_.begin(), ages_, it->second.age);
        return it->second.file;
    }
    while (!entries_.empty() && (entries_.size() >= kept_images || bytes_ > kept_bytes))
        forget_oldest();
    unsigned long refusals = tamsel_memory_refusals(ctx_);
    std::optional<ImageFile> file = encode(ctx_, found, placing);
    if (!file && tamsel_memory_refusals(ctx_) != refusals) {
        not_kept_.reset();
        return not_kept_;
    }
    Entry entry{mupdf::OwnedImage(ctx_, fz_keep_image(ctx_, found.image)), std::move(file), {}};
    auto it = entries_.emplace(key, std::move(entry)).first;
    try {
        ages_.push_front(key);
    } catch (...) {
        entries_.erase(it);
        throw;
    }
    it->second.age = ages_.begin();
    if (it->second.file) bytes_ += it->second.file->bytes.size();
    return it->second.file;
}

void ImageFiles::forget_oldest() {
    auto it = entries_.find(ages_.back());
    if (it->second.file) bytes_ -= it->second.file->bytes.size();
    entries_.erase(it);
    ages_.pop_back();
}

std::vector<PageImage> encode_images(ImageFiles& files, const tamsel_page_graphics& graphics) {
    std::vector<PageImage> images;
    for (size_t i = 0; i < graphics.image_count; i++) {
        const tamsel_found_image& found = graphics.images[i];
        const Placing placing = placing_of(found);
        const std::optional<ImageFile>& file = files.file_of(found, placing);
        if (!file) continue;
        PageImage image;
        image.box = mupdf::rect_of(found.box);
        image.pixel_width = placing.width;
        image.pixel_height = placing.height;
        image.bytes = file->bytes;
        image.jpeg = file->jpeg;
        images.push_back(std::move(image));
    }
    return images;
}

std::vector<PageImage> render_figures(fz_context* ctx, fz_display_list* drawing,
                                      const std::vector<Rect>& figures) {
    std::vector<PageImage> pictures;
    for (const Rect& figure : figures) {
        fz_rect area = fz_make_rect(figure.x0, figure.y0, figure.x1, figure.y1);
        mupdf::OwnedPixmap pixmap = mupdf::draw_area(ctx, drawing, area, figure_dpi);
        std::optional<std::string> png;
        if (pixmap) png = png_of(pixmap.get(), false);
        if (!png) continue;  // a figure MuPDF cannot draw keeps its labels only
        PageImage picture;
        picture.box = figure;
        picture.figure = true;
        picture.bytes = std::move(*png);
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

}  // namespace tamsel::converter
