// Extraction as the user meets it: each picture a file the word processor shows with the PDF's
// colours (JPEG kept as JPEG, PNG as small as it can be without losing a pixel), and the same
// DOCX whether one worker reads the pages or several.

#include <gtest/gtest.h>
// clang-format off
#include <stdio.h>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>
// clang-format on

#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "converter/convert.h"
#include "picture_pixels.h"
#include "support/docx_package.h"
#include "support/files.h"
#include "support/pdf_fixture.h"

namespace fs = std::filesystem;
using namespace tamsel;

namespace {

// An image XObject: `dict` without its length, and its stream.
struct PdfImage {
    // The data is already encoded as the dict's /Filter says; pdf_showing adds only the /Length,
    // taken from its size.
    std::string dict, data;
};

// Pages of 200 x 200 points, each painting one image over its middle 100 x 100.
std::string pdf_showing(const std::vector<PdfImage>& images, const std::vector<int>& per_page) {
    // An object's number is its place in this vector counted from 1, so objects.size() right after
    // a push_back is the number of the object just added. The empty second entry holds the place
    // of the page tree, which can be written only once the pages have their numbers.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::vector<int> ids;
    for (const PdfImage& image : images) {
        objects.push_back("<< /Type /XObject /Subtype /Image " + image.dict + " /Length " +
                          std::to_string(image.data.size()) + " >>\nstream\n" + image.data +
                          "\nendstream");
        ids.push_back(static_cast<int>(objects.size()));
    }
    std::string kids;
    // Each entry is an index into `images`, so two pages with the same index refer to one shared
    // XObject.
    for (int shown : per_page) {
        // The matrix scales the unit square of an image to 100 x 100 points and moves it to (50,
        // 50), so it covers 50 to 150 both ways.
        std::string content = "q 100 0 0 100 50 50 cm /Im Do Q";
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
        int stream = static_cast<int>(objects.size());
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << "
            "/XObject << /Im " +
            std::to_string(ids[static_cast<size_t>(shown)]) + " 0 R >> >> /Contents " +
            std::to_string(stream) + " 0 R >>");
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    objects[1] =
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(per_page.size()) + " >>";
    return test::pdf_from_objects(objects);
}

// A JPEG of `components` samples a pixel, each pixel's given by `sample`.
std::string jpeg_of(int w, int h, int components, J_COLOR_SPACE space,
                    const std::function<unsigned char(int x, int y, int c)>& sample) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* data = nullptr;
    unsigned long len = 0;
    // libjpeg allocates the output and stores its address and length in these two; the length is
    // final only after jpeg_finish_compress, and the buffer is the caller's to free.
    jpeg_mem_dest(&cinfo, &data, &len);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // The defaults depend on in_color_space, so the input format is set before this and the
    // quality after it, or the quality would be overwritten.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(w * components));
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++)
            for (int c = 0; c < components; c++)
                row[static_cast<size_t>(x * components + c)] = sample(x, y, c);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Copied out before the free below, as the string must own its bytes.
    std::string bytes(reinterpret_cast<const char*>(data), len);
    std::free(data);
    return bytes;
}

// The number of colour components of a JPEG file, from its frame header; 0 when it has none.
int jpeg_components(const std::string& jpeg) {
    // Starts at 2 to skip the start-of-image marker, then steps from segment to segment. The bound
    // keeps byte i + 9, the furthest one read, inside the file.
    for (size_t i = 2; i + 9 < jpeg.size();) {
        auto byte = [&](size_t at) { return static_cast<unsigned char>(jpeg[at]); };
        if (byte(i) != 0xFF) return 0;
        unsigned marker = byte(i + 1);
        // In a frame header the marker takes 2 bytes, the length 2, the precision 1, the height 2
        // and the width 2, which puts the component count at offset 9.
        if (marker >= 0xC0 && marker <= 0xC2) return byte(i + 9);
        // The big-endian length counts its own two bytes but not the marker's: a segment of length
        // 16 moves i on by 18.
        i += 2 + (byte(i + 2) << 8 | byte(i + 3));
    }
    return 0;
}

// Rows are packed without padding, three bytes a pixel. A width of 0 marks a picture that could
// not be decoded, and at() needs x and y inside the picture, since it checks no range.
struct Pixels {
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
    // The colour at (x, y) as 0xRRGGBB.
    uint32_t at(int x, int y) const {
        // In a picture 32 wide, (8, 16) is pixel 16 * 32 + 8 = 520, so its red byte is at 1560.
        size_t i =
            (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        return uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2];
    }
};

Pixels pixels_from(int failed, unsigned char* rgb, int width, int height) {
    // Takes over the malloc'd buffer at once, so it is freed on the failure return too; a null
    // pointer is simply not freed.
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(rgb, &std::free);
    Pixels p;
    if (failed) return p;
    p.rgb.assign(rgb, rgb + static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    p.width = width;
    p.height = height;
    return p;
}

// Source files and converted files go through the same MuPDF decoder, so a difference between two
// results comes from the files and not from the way they were read.
Pixels decoded(const std::string& file) {
    unsigned char* rgb = nullptr;
    int w = 0, h = 0;
    int failed = decode_picture(file.data(), file.size(), &rgb, &w, &h);
    return pixels_from(failed, rgb, w, h);
}

// Whether two colours are within `tolerance` on each channel (a JPEG's loss).
bool close(uint32_t a, uint32_t b, int tolerance) {
    // Channels are compared one by one: 0x102030 and 0x162030 differ by 6 in red alone and pass at
    // a tolerance of 6, but not at 5.
    for (int shift : {16, 8, 0})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
    return true;
}

// Gives each test a temporary folder and one way from PDF bytes to DOCX parts. convert() reuses
// the same two file names, so a later call in a test replaces the earlier files; it appends to
// `pictures`, so each case passes a fresh vector.
class EnginePictures : public ::testing::Test {
  protected:
    // Converts the PDF; the package's parts, and in `pictures` the media part of each drawing in
    // the order the document shows them.
    std::map<std::string, std::string> convert(const std::string& pdf,
                                               std::vector<std::string>& pictures) {
        std::string in = (dir_ / "in.pdf").string(), out = (dir_ / "out.docx").string();
        test::write_file(in, pdf);
        converter::ConvertOptions options;
        options.ocr = converter::OcrMode::never;  // pages of a lone picture are no scans here
        converter::convert(in, out, options);
        std::map<std::string, std::string> parts = test::read_package(out);
        pugi::xml_document doc, rels;
        EXPECT_TRUE(doc.load_string(parts["word/document.xml"].c_str()));
        EXPECT_TRUE(rels.load_string(parts["word/_rels/document.xml.rels"].c_str()));
        // A drawing names its picture by relationship id only; this map leads from the id to the
        // target, which is relative to the word folder. Two drawings of one stored file thus give
        // the same path twice.
        std::map<std::string, std::string> targets;
        for (pugi::xml_node r : rels.child("Relationships").children("Relationship"))
            targets[r.attribute("Id").value()] = r.attribute("Target").value();
        for (pugi::xpath_node blip : doc.select_nodes("//a:blip"))
            pictures.push_back("word/" + targets[blip.node().attribute("r:embed").value()]);
        return parts;
    }

    // Must stay declared before dir_, which is initialised from it.
    test::TempFolder folder_{"tamsel-pictures"};
    const fs::path dir_ = folder_.path();
};

// The expected colours are not computed here: the PDF page is drawn by MuPDF and the picture in
// the DOCX must match that drawing, whatever conversion from CMYK the engine applies.
TEST_F(EnginePictures, CmykJpegBecomesAnRgbJpegWithTheColoursThePdfShows) {
    // Left half one colour, right half another, in the CMYK a press would print.
    std::string cmyk = jpeg_of(32, 32, 4, JCS_CMYK, [](int x, int, int c) {
        // Indexed by component, so each half is one flat colour and the samples taken at its
        // middle lie far from the edge, where JPEG blurs the two together.
        static const unsigned char left[] = {200, 40, 10, 30}, right[] = {20, 180, 220, 0};
        return x < 16 ? left[c] : right[c];
    });
    std::string pdf = pdf_showing(
        {{"/Width 32 /Height 32 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode",
          cmyk}},
        {0});
    std::vector<std::string> pictures;
    std::map<std::string, std::string> parts = convert(pdf, pictures);
    ASSERT_EQ(pictures.size(), 1u);
    const std::string& jpeg = parts[pictures[0]];
    EXPECT_TRUE(pictures[0].ends_with(".jpeg")) << pictures[0];
    EXPECT_NE(parts["[Content_Types].xml"].find(
                  "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"),
              std::string::npos);
    EXPECT_EQ(jpeg_components(jpeg), 3) << "RGB, which every word processor shows right";

    unsigned char* rgb = nullptr;
    int w = 0, h = 0;
    // At zoom 1 a point is a pixel. The image spans 100 points from 50 on, so its pixel 8 of 32
    // lands at 50 + 8 * 100 / 32 = 75, pixel 24 at 125, and row 16 at 100.
    int failed = draw_pdf_page(pdf.data(), pdf.size(), 0, 1, &rgb, &w, &h);
    Pixels page = pixels_from(failed, rgb, w, h);
    Pixels picture = decoded(jpeg);
    ASSERT_EQ(picture.width, 32);
    ASSERT_EQ(page.width, 200);
    // The middle of each half, on the page (y from the top) and in the picture.
    EXPECT_TRUE(close(picture.at(8, 16), page.at(75, 100), 6))
        << std::hex << picture.at(8, 16) << " " << page.at(75, 100);
    EXPECT_TRUE(close(picture.at(24, 16), page.at(125, 100), 6))
        << std::hex << picture.at(24, 16) << " " << page.at(125, 100);
}

// Copying is checked byte for byte and the look separately, so a copy of the Decode case, whose
// plain file would show the wrong colours, fails on both counts.
TEST_F(EnginePictures, JpegIsCopiedWhereItShowsAsInThePdf) {
    // The sample ignores the component, so the RGB file is grey as well; the highest value is 15 *
    // 8 + 15 = 135, which fits a byte.
    auto grey = [](int x, int y, int) { return static_cast<unsigned char>(x * 8 + y); };
    std::string rgb_jpeg = jpeg_of(16, 16, 3, JCS_RGB, grey);
    std::string grey_jpeg = jpeg_of(16, 16, 1, JCS_GRAYSCALE, grey);
    struct Case {
        const char* what;
        std::string dict, data;
        bool copied;
    } cases[] = {
        {"RGB", "/ColorSpace /DeviceRGB", rgb_jpeg, true},
        {"grey", "/ColorSpace /DeviceGray", grey_jpeg, true},
        {"a Decode array inverts its colours", "/ColorSpace /DeviceRGB /Decode [1 0 1 0 1 0]",
         rgb_jpeg, false},
    };
    for (const Case& k : cases) {
        std::string dict = "/Width 16 /Height 16 /BitsPerComponent 8 /Filter /DCTDecode " + k.dict;
        std::vector<std::string> pictures;
        std::map<std::string, std::string> parts =
            convert(pdf_showing({{dict, k.data}}, {0}), pictures);
        ASSERT_EQ(pictures.size(), 1u) << k.what;
        EXPECT_TRUE(pictures[0].ends_with(".jpeg")) << k.what;
        EXPECT_EQ(parts[pictures[0]] == k.data, k.copied) << k.what;
        Pixels source = decoded(k.data), shown = decoded(parts[pictures[0]]);
        ASSERT_EQ(shown.width, 16) << k.what;
        // Pixel (3, 5) was written as 3 * 8 + 5 = 29, about 0x1D1D1D once decoded, and its inverse
        // is about 0xE2E2E2. The mask clears the top byte that ~ sets, which at() leaves at zero.
        uint32_t expected = k.copied ? source.at(3, 5) : ~source.at(3, 5) & 0xFFFFFF;
        EXPECT_TRUE(close(shown.at(3, 5), expected, 8))
            << k.what << std::hex << " " << shown.at(3, 5) << " " << expected;
    }
}

// A PNG's colour type and bits per sample, from its header.
std::pair<int, int> png_type_and_depth(const std::string& png) {
    // The signature takes 8 bytes, the chunk's length and type 8, width and height 8, so the depth
    // is byte 24 and the colour type byte 25. The pair of -1 matches no expected value, so a file
    // that is not a PNG fails the comparison.
    if (png.size() < 26 || png.compare(1, 3, "PNG") != 0) return {-1, -1};
    return {static_cast<unsigned char>(png[25]), static_cast<unsigned char>(png[24])};
}

// Each case pairs raw samples with the smallest PNG form that holds them and a function giving the
// exact colour of each pixel; PNG loses nothing, so no tolerance is allowed.
TEST_F(EnginePictures, FewColoursMakeASmallPngWithTheSamePixels) {
    // 8 x 8 pixels: a palette of three colours; black and white at one bit; a grey photograph.
    std::string indices, bits, photo;
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            // Values 0 to 2 need two bits, hence the expected palette PNG of depth 2 though the
            // PDF spends eight bits on each.
            indices += static_cast<char>((x + y) % 3);
            // Gives 64 different greys, from 0 to 7 * 30 + 7 = 217, too many for any depth below
            // 8.
            photo += static_cast<char>(x * 30 + y);
        }
        // Row 0 is 0x55, bits 01010101 from the left: pixel 0 black, pixel 1 white. Odd rows are
        // the reverse, so a pixel is white where x + y is odd.
        bits += static_cast<char>(y % 2 ? 0xAA : 0x55);  // a checkerboard, one bit a pixel
    }
    // The same nine bytes as the hex string in the indexed case below; the two have to change
    // together.
    std::string palette("\xE0\x10\x20\x10\xC0\x30\x20\x30\xF0", 9);
    struct Case {
        const char* what;
        std::string dict, data;
        int colour_type, depth;
        std::function<uint32_t(int x, int y)> colour;
    } cases[] = {
        {"indexed",
         "/ColorSpace [/Indexed /DeviceRGB 2 <E01020 10C030 2030F0>] /BitsPerComponent 8", indices,
         3, 2,
         [&](int x, int y) {
             // Each palette entry is three bytes: at (1, 1) the index is 2, so the colour starts
             // at byte 6 and is 0x2030F0.
             size_t i = static_cast<size_t>((x + y) % 3) * 3;
             auto c = [&](size_t k) {
                 return uint32_t{static_cast<unsigned char>(palette[i + k])};
             };
             return c(0) << 16 | c(1) << 8 | c(2);
         }},
        {"one bit", "/ColorSpace /DeviceGray /BitsPerComponent 1", bits, 0, 1,
         [](int x, int y) { return (x + y) % 2 ? 0xFFFFFFu : 0u; }},
        {"grey levels", "/ColorSpace /DeviceGray /BitsPerComponent 8", photo, 0, 8,
         [](int x, int y) { return uint32_t(x * 30 + y) * 0x010101u; }},
    };
    for (const Case& k : cases) {
        std::vector<std::string> pictures;
        std::map<std::string, std::string> parts =
            convert(pdf_showing({{"/Width 8 /Height 8 " + k.dict, k.data}}, {0}), pictures);
        ASSERT_EQ(pictures.size(), 1u) << k.what;
        const std::string& png = parts[pictures[0]];
        // Colour type 3 is a palette and 0 is grey.
        EXPECT_EQ(png_type_and_depth(png), std::make_pair(k.colour_type, k.depth)) << k.what;
        Pixels shown = decoded(png);
        ASSERT_EQ(shown.width, 8) << k.what;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++)
                ASSERT_EQ(shown.at(x, y), k.colour(x, y)) << k.what << " at " << x << "," << y;
    }
}

// Packs the bytes as a zlib stream, the format /FlateDecode expects and PNG uses for its rows too.
std::string deflated(const std::string& data) {
    // Starts as the largest size the packed data can reach; compress() needs that much room and
    // then writes the real length back here, which the resize cuts to.
    uLongf size = compressBound(data.size());
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size,
             reinterpret_cast<const Bytef*>(data.data()), data.size());
    packed.resize(size);
    return packed;
}

// A PNG stores its rows the same way as this PDF stream, so the packed bytes must be found
// unchanged inside the file. A stream that ends early must not be passed on like that, but still
// has to give a picture of the full width.
TEST_F(EnginePictures, RowsThePdfDeflatedAsPngDoGoIntoThePngAsTheyAre) {
    // 8 x 8 RGB, each row predicted from the left (PNG's Sub filter, 1), as pdfTeX embeds PNGs.
    std::string rows, pixels;
    for (int y = 0; y < 8; y++) {
        // The filter byte that opens each row, making a row 1 + 8 * 3 = 25 bytes.
        rows += '\x01';
        for (int x = 0; x < 8; x++)
            for (int c = 0; c < 3; c++) {
                // The cast wraps values above 255: the last pixel's blue, 140 + 63 + 100 = 303, is
                // stored as 47.
                pixels += static_cast<char>(x * 20 + y * 9 + c * 50);
                // The first pixel has nothing to its left and is stored whole; the others store
                // the step of 20 from their neighbour. PNG adds modulo 256, so the step holds even
                // where a value wraps.
                rows += static_cast<char>(x == 0 ? x * 20 + y * 9 + c * 50 : 20);
            }
    }
    std::string packed = deflated(rows);
    std::string dict =
        "/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode "
        "/DecodeParms << /Predictor 15 /Colors 3 /Columns 8 >>";
    struct Case {
        const char* what;
        std::string data;
        bool copied;
    } cases[] = {
        {"whole", packed, true},
        {"cut short: decoded as MuPDF reads it, not copied", packed.substr(0, packed.size() - 12),
         false},
    };
    for (const Case& k : cases) {
        std::vector<std::string> pictures;
        std::map<std::string, std::string> parts =
            convert(pdf_showing({{dict, k.data}}, {0}), pictures);
        ASSERT_EQ(pictures.size(), 1u) << k.what;
        const std::string& png = parts[pictures[0]];
        EXPECT_EQ(png.find(k.data) != std::string::npos, k.copied) << k.what;
        Pixels shown = decoded(png);
        ASSERT_EQ(shown.width, 8) << k.what;
        // The rows lost with the end of the stream have no known colours, so for the cut file the
        // checks stop at the width.
        if (!k.copied) continue;
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                size_t i = static_cast<size_t>(y * 8 + x) * 3;
                auto c = [&](size_t k) {
                    return uint32_t{static_cast<unsigned char>(pixels[i + k])};
                };
                ASSERT_EQ(shown.at(x, y), c(0) << 16 | c(1) << 8 | c(2)) << x << "," << y;
            }
    }
}

// Each image has its own flat colour, so the colour read back from a page's picture tells which
// image it was given.
TEST_F(EnginePictures, EveryPageShowsItsOwnImageAcrossManyImages) {
    // More distinct images than the engine keeps encoded, the first shown again at the end: a
    // file handed again must be its own image's.
    const int count = 100;
    std::vector<PdfImage> images;
    std::vector<int> pages;
    for (int i = 0; i < count; i++) {
        // Red and green alone differ for each i, so no two of the hundred images are alike and
        // each must be stored as its own file.
        std::string pixel{static_cast<char>(i), static_cast<char>(255 - i),
                          static_cast<char>(i * 7)};
        images.push_back({"/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                          pixel + pixel + pixel + pixel});
        pages.push_back(i);
    }
    // Pages 101 and 102 show images 0 and 99 again, one met long before and one just before,
    // without adding a media file.
    pages.push_back(0);
    pages.push_back(count - 1);
    std::vector<std::string> pictures;
    std::map<std::string, std::string> parts = convert(pdf_showing(images, pages), pictures);
    ASSERT_EQ(pictures.size(), pages.size());
    size_t media = 0;
    for (const auto& [name, bytes] : parts) media += name.starts_with("word/media/");
    EXPECT_EQ(media, static_cast<size_t>(count)) << "an image shown twice is stored once";
    for (size_t p = 0; p < pages.size(); p++) {
        uint32_t i = static_cast<uint32_t>(pages[p]);
        // The mask repeats the wrap of the char cast: for i = 99 blue is 693 & 0xFF = 181, giving
        // 0x639CB5.
        uint32_t expected = i << 16 | (255 - i) << 8 | ((i * 7) & 0xFF);
        EXPECT_EQ(decoded(parts[pictures[p]]).at(1, 1), expected) << "page " << p + 1;
    }
}

// ---- Pages read by several workers -----------------------------------------------------------

// Pages of text, each with the document's logo, a picture of its own, and a chart drawn in
// curves that the engine keeps as a figure; some pages repeat a heading and a page number.
std::string varied_pdf(int pages) {
    // The font is object 3, as the page resources below say, so the images are numbered from 4 on.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    // Appends the image object and returns its number as text, ready for a reference. The seed
    // shifts all the samples, so different seeds give different pictures.
    auto image = [&](int seed, int size) {
        std::string pixels;
        for (int i = 0; i < size * size; i++)
            for (int c = 0; c < 3; c++)
                pixels += static_cast<char>((i * (c + 1) + seed * 37) % 251);
        std::string data = deflated(pixels);
        objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(size) +
                          " /Height " + std::to_string(size) +
                          " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode "
                          "/Length " +
                          std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
        return std::to_string(objects.size());
    };
    // Made once and referred to by every page; the pages take seeds from 1 up, so none of their
    // pictures equals it.
    std::string logo = image(0, 40);
    std::string kids;
    for (int p = 0; p < pages; p++) {
        std::string own = image(p + 1, 24);
        std::string content =
            "q 60 0 0 30 480 740 cm /Logo Do Q\nBT /F1 18 Tf 72 720 Td (Chapitre " +
            std::to_string(p + 1) + ") Tj ET\n";
        // Baselines run from 690 down to 690 - 19 * 14 = 424, which leaves the picture at 300 to
        // 380 clear of the text.
        for (int line = 0; line < 20; line++)
            content += "BT /F1 10 Tf 72 " + std::to_string(690 - line * 14) + " Td (Ligne " +
                       std::to_string(line) + " de la page " + std::to_string(p + 1) +
                       ", un texte qui court sur toute la ligne.) Tj ET\n";
        content += "q 80 0 0 80 72 300 cm /Own Do Q\n";
        // The page number p enters one control point, so the chart's curves differ from page to
        // page and cannot be stored as one shared figure.
        for (int arc = 0; arc < 6; arc++)
            content += std::to_string(0.1 * arc) + " 0.4 0.6 RG 2 w 250 " +
                       std::to_string(250 + arc * 10) + " m 300 " +
                       std::to_string(330 + arc * 7 + p) + " 380 " + std::to_string(180 + arc * 5) +
                       " 450 " + std::to_string(260 + arc * 9) + " c S\n";
        content += "BT /F1 9 Tf 300 60 Td (" + std::to_string(p + 1) + ") Tj ET\n";
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
        std::string stream = std::to_string(objects.size());
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << "
            "/Font << /F1 3 0 R >> /XObject << /Logo " +
            logo + " 0 R /Own " + own + " 0 R >> >> /Contents " + stream + " 0 R >>");
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return test::pdf_from_objects(objects);
}

// Pages that each decode a 2500 x 2500 grey image (6 MB): several read at once need more
// memory than one.
std::string big_images_pdf(int pages) {
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int p = 0; p < pages; p++) {
        // One repeated grey packs into a tiny stream that still unpacks to 6,250,000 bytes. The
        // grey changes with the page, so the images stay distinct; for six pages it runs from 20
        // to 220.
        std::string data = deflated(std::string(2500 * 2500, static_cast<char>(40 * p + 20)));
        objects.push_back(
            "<< /Type /XObject /Subtype /Image /Width 2500 /Height 2500 "
            "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
            "/Length " +
            std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
        std::string image = std::to_string(objects.size());
        std::string content = "q 500 0 0 700 50 50 cm /Im Do Q";
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
        std::string stream = std::to_string(objects.size());
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << "
            "/XObject << /Im " +
            image + " 0 R >> >> /Contents " + stream + " 0 R >>");
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return test::pdf_from_objects(objects);
}

// Adds runs with a chosen number of workers to the conversion fixture, so a test can hold the
// result of one worker against that of several.
class EngineParallel : public EnginePictures {
  protected:
    // The DOCX of the PDF read with `workers` workers, as bytes.
    std::string docx_of(const fs::path& pdf, int workers, converter::ConvertOptions options = {}) {
        // The options come by value, so the caller's own keep their worker count between runs.
        options.workers = workers;
        // The worker count is part of the name: the one-worker file can still be opened as
        // out-1.docx after runs with other counts, until the next run with one.
        fs::path out = dir_ / ("out-" + std::to_string(workers) + ".docx");
        converter::convert(pdf.string(), out.string(), options);
        return test::read_file(out);
    }
    fs::path written(const std::string& name, const std::string& pdf) {
        fs::path path = dir_ / name;
        test::write_file(path.string(), pdf);
        return path;
    }
};

// The one-worker result is the reference. Equal bytes mean that neither the order in which pages
// finish nor the sharing of repeated pictures leaves a trace in the file.
TEST_F(EngineParallel, SameBytesWithOneWorkerAndWithSeveral) {
    std::vector<fs::path> pdfs{written("varied.pdf", varied_pdf(40))};
    // Files of the corpus that have many pages, figures and repeated pictures.
    for (const char* name :
         {"deb-R-intro.pdf", "pdfminer-nlp2004slides.pdf", "pdfjs-tracemonkey.pdf", "p2d-demo.pdf"})
        if (fs::exists(fs::path(TAMSEL_CORPUS) / name))
            pdfs.push_back(fs::path(TAMSEL_CORPUS) / name);
    for (const fs::path& pdf : pdfs) {
        std::string one = docx_of(pdf, 1);
        ASSERT_FALSE(one.empty()) << pdf;
        if (pdf == pdfs.front()) {
            // Checked for the generated PDF alone, whose contents are known: one logo and 40 page
            // pictures make 41, so a count above that shows that charts were stored too.
            size_t media = 0;
            for (const auto& [name, bytes] : test::read_package((dir_ / "out-1.docx").string()))
                media += name.starts_with("word/media/");
            EXPECT_GT(media, 41u) << "the logo, each page's picture and its chart's";
        }
        // Compared inside EXPECT_TRUE so that a mismatch prints the path and the worker count
        // rather than two whole files.
        for (int workers : {3, 8})
            EXPECT_TRUE(docx_of(pdf, workers) == one) << pdf << " " << workers;
    }
}

// The one-worker run shows that each page fits by itself; the run with six must then give the same
// bytes, with no page or picture lost to the shared limit.
TEST_F(EngineParallel, PagesThatMeetTheMemoryCapTogetherAreReadAgainAlone) {
    // Within the cap one page at a time, beyond it six at once.
    converter::ConvertOptions options;
    // 16 MiB is 16,777,216 bytes: one decoded image of 6,250,000 fits, while six together take
    // 37,500,000.
    options.memory_limit = size_t{16} << 20;
    options.ocr = converter::OcrMode::never;
    fs::path pdf = written("big.pdf", big_images_pdf(6));
    std::string one = docx_of(pdf, 1, options);
    size_t media = 0;
    for (const auto& [name, bytes] : test::read_package((dir_ / "out-1.docx").string()))
        media += name.starts_with("word/media/");
    EXPECT_EQ(media, 6u) << "every page keeps its picture";
    EXPECT_TRUE(docx_of(pdf, 6, options) == one);
}

TEST_F(EngineParallel, TheFirstPageThatCannotBeReadIsTheOneReported) {
    // The page tree counts six pages and holds three: pages 4 to 6 cannot be read.
    std::string pdf = pdf_showing(
        {{"/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", "abcd"}}, {0, 0, 0});
    // The replacement is as long as the text it replaces, so the objects after it keep their byte
    // offsets and only the count becomes untrue.
    size_t count = pdf.find("/Count 3");
    ASSERT_NE(count, std::string::npos);
    pdf.replace(count, 8, "/Count 6");
    fs::path path = written("short.pdf", pdf);
    // With several workers the missing pages may fail in any order, yet the error must name page
    // 4, as it does with one.
    for (int workers : {1, 4}) {
        try {
            docx_of(path, workers);
            ADD_FAILURE() << workers << " workers converted a document with missing pages";
        } catch (const converter::ConvertError& error) {
            EXPECT_STREQ(error.what(), "Impossible de lire la page 4 du PDF") << workers;
        }
    }
}

TEST_F(EngineParallel, ACancelStopsTheWorkersAndSaysSo) {
    fs::path pdf = written("long.pdf", varied_pdf(60));
    for (int workers : {1, 4}) {
        // A new flag for each round, since it stays true once set. The options hold only its
        // address, so it has to outlive the conversion.
        std::atomic<bool> cancel = false;
        int heard = 0;
        converter::ConvertOptions options;
        options.cancel = &cancel;
        options.read_progress = [&](int done, int) {
            heard = done;
            // Cancels from inside the progress callback, while most of the 60 pages are still
            // unread.
            if (done == 3) cancel = true;
        };
        try {
            docx_of(pdf, workers, options);
            ADD_FAILURE() << workers << " workers converted in spite of the cancel";
        } catch (const converter::ConvertError& error) {
            EXPECT_EQ(error.kind(), converter::ErrorKind::cancelled) << workers;
        }
        // Pages already under way may still be reported after the cancel, so the check asks only
        // that the count stopped short of 60, not that it stopped at 3.
        EXPECT_LT(heard, 60) << workers << " workers read every page";
    }
}

}  // namespace
