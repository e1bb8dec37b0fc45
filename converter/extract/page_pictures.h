#pragma once
// A page's pictures as files for the package: the images it paints, and its drawn figures
// rendered.

#include <mupdf/fitz.h>

#include <vector>

#include "converter/extract/collect_device.h"
#include "converter/model/page.h"

namespace tamsel::converter {

// The images the page paints, where it paints them, in painting order: JPEGs as they are, the
// others as PNG. An image painted twice is encoded once; one MuPDF cannot decode is left out.
std::vector<PageImage> encode_images(fz_context* ctx, const tamsel_page_graphics& graphics);

// Each of `figures` (in the frame `ctm` places the page in) as a picture of its paths and
// images, without its text, which stays editable over the picture.
std::vector<PageImage> render_figures(fz_context* ctx, fz_page* page, fz_matrix ctm,
                                      const std::vector<Rect>& figures);

}  // namespace tamsel::converter
