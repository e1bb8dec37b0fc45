#pragma once
// A page's pictures as files for the package: the images it paints, and its drawn figures
// rendered.

#include <mupdf/fitz.h>

#include <array>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "converter/extract/collect_device.h"
#include "converter/extract/handles.h"
#include "converter/model/page.h"

namespace tamsel::converter {

// The file an image becomes in the package.
struct ImageFile {
    std::string bytes;
    bool jpeg = false;  // else PNG
};

// How the page shows an image: upright as its pixels are, or flipped or turned, and then with
// how many pixels its box is filled (its own resolution, turned with it).
struct Placing {
    bool upright = true;
    bool quarters = true;  // flipped or turned by quarters: the image fills its box
    int width = 0, height = 0;
};
Placing placing_of(const tamsel_found_image& found);

// The files of the images a document paints, each encoded the first time a page paints it and
// handed again to the pages after (a logo on every page is encoded once). Keyed by MuPDF's
// image, which MuPDF gives again for the same image object while it holds it; each key is kept
// while it is one, so that its address cannot come back as another image's.
class ImageFiles {
  public:
    explicit ImageFiles(fz_context* ctx) : ctx_(ctx) {}
    // The file of the image `found` paints, placed by `placing`: a JPEG as the PDF holds it where
    // a word processor can show it so, JPEG again for another JPEG (CMYK), PNG for the rest; a
    // stencil mask in its colour, an image flipped or turned as the page shows it. Empty when
    // MuPDF cannot decode it. Valid until the next call.
    const std::optional<ImageFile>& file_of(const tamsel_found_image& found,
                                            const Placing& placing);

  private:
    struct Key {
        fz_image* image;
        bool stencil;
        uint32_t rgb;
        float alpha;
        std::array<float, 8> placed;  // the transform and box of a flipped or turned image
        bool operator<(const Key& other) const;
    };
    struct Entry {
        mupdf::OwnedImage kept;
        std::optional<ImageFile> file;
        std::list<Key>::iterator age;
    };
    void forget_oldest();
    fz_context* ctx_;
    std::map<Key, Entry> entries_;
    std::list<Key> ages_;  // most recently asked first
    size_t bytes_ = 0;
    // A failure while the memory cap refused MuPDF something is no answer for later: the same
    // image may decode once memory is free again.
    std::optional<ImageFile> not_kept_;
};

// The images the page paints, where it paints them, in painting order; one MuPDF cannot decode
// is left out.
std::vector<PageImage> encode_images(ImageFiles& files, const tamsel_page_graphics& graphics);

// Each of `figures` as a picture of its paths and images, without its text, which stays
// editable over the picture; all drawn from the page's `drawing` (handles.h, PageContent).
std::vector<PageImage> render_figures(fz_context* ctx, fz_display_list* drawing,
                                      const std::vector<Rect>& figures);

}  // namespace tamsel::converter
