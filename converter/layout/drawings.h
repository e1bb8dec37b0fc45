#pragma once
// Pictures of the page as drawings of the document.

#include "converter/layout/page_context.h"
#include "converter/model/document.h"
#include "converter/model/page.h"

namespace tamsel::converter::layout {

// The drawing of `image`, its picture stored once in the document. `shown` is the part of the
// picture's box that is kept (the whole box, or less when text of another column lies over its
// blank edge).
Drawing drawing_of(PageContext& ctx, const PageImage& image, Placement placement, Rect shown = {});

}  // namespace tamsel::converter::layout
