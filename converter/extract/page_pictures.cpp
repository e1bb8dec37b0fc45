#include "converter/extract/page_pictures.h"

#include <unordered_map>

#include "converter/extract/handles.h"

namespace tamsel::converter {
namespace {

// Resolution of a figure's picture: as sharp as a screen shows the page at its size, and a
// fraction of the bytes of a print resolution.
constexpr float figure_dpi = 110;

// The JPEG file the PDF holds for the image, when a word processor can show it as it is:
// without a soft mask, in grey or RGB.
const fz_compressed_buffer* plain_jpeg(fz_context* ctx, fz_image* image) {
    fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
    int components = image->colorspace ? fz_colorspace_n(ctx, image->colorspace) : 0;
    bool plain = compressed && compressed->params.type == FZ_IMAGE_JPEG && !image->mask &&
                 (components == 1 || components == 3) && compressed->buffer;
    return plain ? compressed : nullptr;
}

// The image as a file; false when MuPDF cannot decode it.
bool encode(fz_context* ctx, fz_image* image, PageImage& out) {
    if (const fz_compressed_buffer* jpeg = plain_jpeg(ctx, image)) {
        out.bytes = mupdf::bytes_of(ctx, jpeg->buffer);
        out.jpeg = true;
        return true;
    }
    mupdf::OwnedBuffer png;
    if (image->mask) png = mupdf::new_png_from_masked_image(ctx, image);
    if (!png) png = mupdf::new_png_from_image(ctx, image);
    if (!png) return false;
    out.bytes = mupdf::bytes_of(ctx, png.get());
    return true;
}

}  // namespace

std::vector<PageImage> encode_images(fz_context* ctx, const tamsel_page_graphics& graphics) {
    std::vector<PageImage> images;
    std::unordered_map<fz_image*, size_t> encoded;  // index in `images` of each image's file
    for (size_t i = 0; i < graphics.image_count; i++) {
        const tamsel_found_image& found = graphics.images[i];
        if (auto it = encoded.find(found.image); it != encoded.end()) {
            PageImage copy = images[it->second];
            copy.box = mupdf::rect_of(found.box);
            images.push_back(std::move(copy));
            continue;
        }
        PageImage image;
        image.box = mupdf::rect_of(found.box);
        image.pixel_width = found.image->w;
        image.pixel_height = found.image->h;
        if (!encode(ctx, found.image, image)) continue;
        encoded[found.image] = images.size();
        images.push_back(std::move(image));
    }
    return images;
}

std::vector<PageImage> render_figures(fz_context* ctx, fz_page* page, fz_matrix ctm,
                                      const std::vector<Rect>& figures) {
    std::vector<PageImage> pictures;
    for (const Rect& figure : figures) {
        fz_rect area = fz_make_rect(figure.x0, figure.y0, figure.x1, figure.y1);
        mupdf::OwnedBuffer png = mupdf::new_png_of_area(ctx, page, ctm, area, figure_dpi);
        if (!png) continue;  // a figure MuPDF cannot draw keeps its labels only
        PageImage picture;
        picture.box = figure;
        picture.figure = true;
        picture.bytes = mupdf::bytes_of(ctx, png.get());
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

}  // namespace tamsel::converter
