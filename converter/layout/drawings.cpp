/*
 * Turns a page's picture into a drawing that points by index into the document's image list, where
 * equal bytes share one entry; only the sides are ever cropped.
 */
#include "converter/layout/drawings.h"

#include <algorithm>

namespace tamsel::converter::layout {
namespace {

int add_image(Document& doc, const PageImage& image) {
    // The same picture on several pages (a logo) is stored once.
    if (doc.pictures) {
        const size_t index = doc.pictures->keep(image.bytes);
        // An index equal to the list's size marks a new picture; its entry holds no bytes, and
        // store and list must grow in step.
        if (index == doc.images.size())
            doc.images.push_back(ImageData{{}, image.jpeg, image.pixel_width, image.pixel_height});
        return static_cast<int>(index);
    }
    for (size_t i = 0; i < doc.images.size(); i++)
        if (doc.images[i].bytes.size() == image.bytes.size() && doc.images[i].bytes == image.bytes)
            return static_cast<int>(i);
    doc.images.push_back(ImageData{image.bytes, image.jpeg, image.pixel_width, image.pixel_height});
    return static_cast<int>(doc.images.size() - 1);
}

}  // namespace

Drawing drawing_of(PageContext& ctx, const PageImage& image, Placement placement, Rect shown) {
    if (shown.empty()) shown = image.box;
    Drawing d;
    d.image = add_image(ctx.document, image);
    d.width = shown.width();
    d.height = image.box.height();
    d.placement = placement;
    d.x = shown.x0;
    d.y = image.box.y0;
    // Crops are shares of the full width, so a zero width is skipped: a box from 100 to 300 shown
    // from 150 gives crop_left 0.25.
    if (image.box.width() > 0) {
        d.crop_left = std::max(0.0, (shown.x0 - image.box.x0) / image.box.width());
        d.crop_right = std::max(0.0, (image.box.x1 - shown.x1) / image.box.width());
    }
    return d;
}

}  // namespace tamsel::converter::layout
