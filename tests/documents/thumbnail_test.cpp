// The first page's picture: its size, its ink, and what it refuses.

#include "documents/thumbnail.h"

#include <gtest/gtest.h>
#include <mupdf/fitz.h>

#include <atomic>

#include "conversion_support.h"

namespace tamsel::documents {
namespace {

// The PNG decoded: width, height and the share of its pixels that are not white.
struct Decoded {
    // Both stay 0 when decoding fails, so a broken PNG shows up as a size mismatch in the test.
    int width = 0, height = 0;
    double ink = 0;
};

// Uses a MuPDF context of its own, dropped before returning. An error inside MuPDF is not passed
// on: the caller gets the zeros that Decoded starts with.
Decoded decode_png(const std::string& png) {
    Decoded decoded;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_buffer* buffer = nullptr;
    fz_image* image = nullptr;
    fz_pixmap* pixmap = nullptr;
    // fz_try is built on setjmp: without fz_var, a pointer assigned inside the block could have
    // lost its value by the time fz_always drops it.
    fz_var(buffer);
    fz_var(image);
    fz_var(pixmap);
    fz_try(ctx) {
        buffer = fz_new_buffer_from_copied_data(
            ctx, reinterpret_cast<const unsigned char*>(png.data()), png.size());
        image = fz_new_image_from_buffer(ctx, buffer);
        pixmap = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
        decoded.width = fz_pixmap_width(ctx, pixmap);
        decoded.height = fz_pixmap_height(ctx, pixmap);
        const int n = fz_pixmap_components(ctx, pixmap), stride = fz_pixmap_stride(ctx, pixmap);
        const unsigned char* samples = fz_pixmap_samples(ctx, pixmap);
        int dark = 0;
        // Rows are `stride` bytes apart and pixels `n` bytes, so with n = 3 the pixel x = 2 starts
        // 6 bytes into its row. Only the first component is tested, and a pale grey of 128 or more
        // does not count as ink.
        for (int y = 0; y < decoded.height; ++y)
            for (int x = 0; x < decoded.width; ++x)
                if (samples[y * stride + x * n] < 128) ++dark;
        // The cast comes before the division, which would otherwise be between integers and give
        // 0: 180 dark pixels of 113 × 160 make about 0.01.
        decoded.ink = double(dark) / (decoded.width * decoded.height);
    }
    // Runs whether or not the block threw; the drop functions accept the pointers still null.
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pixmap);
        fz_drop_image(ctx, image);
        fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx) {}
    fz_drop_context(ctx);
    return decoded;
}

TEST(Thumbnail, FirstPageFitsInTheLongerSideWithItsTextDrawn) {
    const Thumbnail thumbnail = render_thumbnail(testing::pdf_of_pages({"Premiere", "Seconde"}));
    // A4 portrait, 595 x 842 points: the height is the longer side.
    EXPECT_EQ(thumbnail.height, 160);
    // 95200 / 842 is about 113.07, so rounding outwards may give 114, which the tolerance of 1
    // lets through.
    EXPECT_NEAR(thumbnail.width, 113, 1);  // 595 × 160 / 842, rounded outwards
    const Decoded decoded = decode_png(thumbnail.png);
    EXPECT_EQ(decoded.width, thumbnail.width);
    EXPECT_EQ(decoded.height, thumbnail.height);
    // The two bounds work together: a blank picture has no ink at all, and a dark or inverted
    // background goes far beyond 5 %.
    EXPECT_GT(decoded.ink, 0.0) << "the line of text is missing";
    EXPECT_LT(decoded.ink, 0.05) << "the page is not white";
}

TEST(Thumbnail, RefusesWhatCannotBeShownWithAFrenchMessage) {
    // Set before the call, so the outcome does not depend on timing.
    std::atomic<bool> cancelled{true};
    struct Case {
        std::string pdf;
        const std::atomic<bool>* cancel;
        const char* says;
    };
    // Bytes that are no PDF, a PDF without pages, then a valid PDF whose only obstacle is the
    // cancel flag.
    for (const Case& c : {Case{"pas un PDF", nullptr, "n'a pas pu être dessinée"},
                          Case{testing::pdf_of_pages({}), nullptr, "n'a pas pu être dessinée"},
                          Case{testing::small_pdf(), &cancelled, "annulé"}}) {
        try {
            render_thumbnail(c.pdf, 160, c.cancel);
            // Reached only when nothing was thrown. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "drawn: " << c.says;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace tamsel::documents
