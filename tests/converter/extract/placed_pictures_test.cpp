// Pictures as the page shows them: a stencil mask in its colour, a soft mask premultiplied
// against a matte colour, an image flipped or turned by its transform or by the page's /Rotate;
// and nothing of what lies outside the page's crop box.
// Each picture of the DOCX, shown over a white page, must look like the part of the PDF page it
// stands for.

#include <gtest/gtest.h>

#include <cstdlib>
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

using namespace tamsel;

namespace {

struct Pixels {
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
    uint32_t at(double fx, double fy) const {  // at a fraction of the width and height
        auto x = static_cast<size_t>(fx * width), y = static_cast<size_t>(fy * height);
        size_t i = (y * static_cast<size_t>(width) + x) * 3;
        return uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2];
    }
};

Pixels pixels_from(int failed, unsigned char* rgb, int width, int height) {
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(rgb, &std::free);
    Pixels p;
    if (failed) return p;
    p.rgb.assign(rgb, rgb + static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    p.width = width, p.height = height;
    return p;
}

bool close(uint32_t a, uint32_t b, int tolerance = 10) {
    for (int shift : {16, 8, 0})
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
    return true;
}

// One page of `width` x `height` points showing `content`, whose resources hold the image
// XObject Im (`image` is its dictionary and stream) and, when `smask` is given, its soft mask.
std::string page_with_image(const std::string& content, const std::string& image,
                            const std::string& smask = {}, double width = 200, double height = 200,
                            int rotate = 0) {
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
            std::to_string(height) + "] /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R" +
            (rotate ? " /Rotate " + std::to_string(rotate) : "") + " >>",
        test::stream_object(content), image};
    if (!smask.empty()) objects.push_back(smask);
    return test::pdf_from_objects(objects);
}

// 2 x 2 RGB pixels: red, green on the first row; blue, yellow on the second.
const std::string four_colours("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\x00", 12);
const std::string rgb_image =
    test::stream_object(four_colours,
                        "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                        "/BitsPerComponent 8");

class PlacedPictures : public ::testing::Test {
  protected:
    struct Shown {
        std::string file;              // the picture's file
        double width = 0, height = 0;  // its extent in the DOCX, points
    };
    // Converts the PDF; its pictures in the order the document shows them.
    std::vector<Shown> pictures_of(const std::string& pdf,
                                   converter::OcrMode ocr = converter::OcrMode::never) {
        std::string in = (folder_ / "in.pdf").string(), out = (folder_ / "out.docx").string();
        test::write_file(in, pdf);
        converter::ConvertOptions options;
        options.ocr = ocr;
        converter::convert(in, out, options);
        std::map<std::string, std::string> parts = test::read_package(out);
        test::keep_file_for_schema_check(out);
        pugi::xml_document doc, rels;
        EXPECT_TRUE(doc.load_string(parts["word/document.xml"].c_str()));
        EXPECT_TRUE(rels.load_string(parts["word/_rels/document.xml.rels"].c_str()));
        std::map<std::string, std::string> targets;
        for (pugi::xml_node r : rels.child("Relationships").children("Relationship"))
            targets[r.attribute("Id").value()] = r.attribute("Target").value();
        std::vector<Shown> shown;
        for (pugi::xpath_node d : doc.select_nodes("//w:drawing/*[wp:extent]")) {
            pugi::xml_node blip = d.node().select_node(".//a:blip").node();
            if (!blip) continue;
            pugi::xml_node extent = d.node().child("wp:extent");
            shown.push_back({parts["word/" + targets[blip.attribute("r:embed").value()]],
                             extent.attribute("cx").as_double() / 12700,
                             extent.attribute("cy").as_double() / 12700});
        }
        return shown;
    }

    static Pixels page_pixels(const std::string& pdf) {
        unsigned char* rgb = nullptr;
        int w = 0, h = 0;
        int failed = draw_pdf_page(pdf.data(), pdf.size(), 0, 1, &rgb, &w, &h);
        return pixels_from(failed, rgb, w, h);
    }
    static Pixels picture_pixels(const std::string& file) {
        unsigned char* rgb = nullptr;
        int w = 0, h = 0;
        int failed = decode_picture(file.data(), file.size(), &rgb, &w, &h);
        return pixels_from(failed, rgb, w, h);
    }

    test::TempFolder folder_{"tamsel-placed-pictures"};
};

TEST_F(PlacedPictures, EachPictureLooksAsThePdfShowsItsPartOfThePage) {
    // 2 x 2 stencil: paints where a sample is 0 (top left, bottom right).
    const std::string stencil = test::stream_object(
        std::string("\x40\x80", 2),
        "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ImageMask true /BitsPerComponent 1");
    struct Case {
        const char* what;
        std::string content;
        std::string image;
    } cases[] = {
        {"upright", "q 100 0 0 100 50 50 cm /Im Do Q", rgb_image},
        {"flipped upside down", "q 100 0 0 -100 50 150 cm /Im Do Q", rgb_image},
        {"mirrored", "q -100 0 0 100 150 50 cm /Im Do Q", rgb_image},
        {"turned a quarter", "q 0 100 -100 0 150 50 cm /Im Do Q", rgb_image},
        {"turned and mirrored", "q 0 -100 -100 0 150 150 cm /Im Do Q", rgb_image},
        {"a stencil mask painted blue", "0 0 1 rg q 100 0 0 100 50 50 cm /Im Do Q", stencil},
        {"a stencil mask turned", "0.8 0 0 rg q 0 100 -100 0 150 50 cm /Im Do Q", stencil},
    };
    for (const Case& k : cases) {
        const std::string pdf = page_with_image(k.content, k.image);
        std::vector<Shown> shown = pictures_of(pdf);
        ASSERT_EQ(shown.size(), 1u) << k.what;
        EXPECT_NEAR(shown[0].width, 100, 1) << k.what;
        EXPECT_NEAR(shown[0].height, 100, 1) << k.what;
        Pixels page = page_pixels(pdf), picture = picture_pixels(shown[0].file);
        ASSERT_GT(picture.width, 0) << k.what;
        for (double fy : {0.25, 0.75})
            for (double fx : {0.25, 0.75}) {
                uint32_t want = page.at((50 + 100 * fx) / 200, (50 + 100 * fy) / 200);
                uint32_t got = picture.at(fx, fy);
                EXPECT_TRUE(close(got, want)) << k.what << " at " << fx << "," << fy << std::hex
                                              << ": " << got << " where the page shows " << want;
            }
    }
}

TEST_F(PlacedPictures, ASoftMaskPremultipliedAgainstItsMatteShowsItsOwnColours) {
    // Red, green, blue and white at half opacity, premultiplied against a matte: each stored
    // sample is m + a (c - m), which the reader must take back to c.
    struct Case {
        const char* what;
        int matte;  // 0 black, 255 white
    } cases[] = {{"black matte", 0}, {"white matte", 255}};
    const unsigned char colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (const Case& k : cases) {
        std::string stored;
        for (const auto& c : colours)
            for (unsigned char v : c)
                stored += static_cast<char>(k.matte + (v - k.matte) * 128 / 255);
        const std::string m = k.matte ? "1 1 1" : "0 0 0";
        const std::string pdf = page_with_image(
            "q 100 0 0 100 50 50 cm /Im Do Q",
            test::stream_object(stored,
                                "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace "
                                "/DeviceRGB /BitsPerComponent 8 /SMask 6 0 R"),
            test::stream_object(std::string(4, '\x80'),
                                "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace "
                                "/DeviceGray /BitsPerComponent 8 /Matte [" +
                                    m + "]"));
        std::vector<Shown> shown = pictures_of(pdf);
        ASSERT_EQ(shown.size(), 1u) << k.what;
        Pixels picture = picture_pixels(shown[0].file);
        ASSERT_GT(picture.width, 0) << k.what;
        // Over the white page, each colour at half strength.
        const uint32_t want[4] = {0xff8080, 0x80ff80, 0x8080ff, 0xffffff};
        for (int i = 0; i < 4; i++) {
            uint32_t got = picture.at(0.25 + 0.5 * (i % 2), 0.25 + 0.5 * (i / 2));
            EXPECT_TRUE(close(got, want[i], 6))
                << k.what << " pixel " << i << std::hex << ": " << got << " for " << want[i];
        }
    }
}

TEST_F(PlacedPictures, AFullPagePictureOfATurnedPageStaysUprightAndUnstretched) {
    // A portrait page of 200 x 300 shown turned a quarter (/Rotate 90): a landscape page of
    // 300 x 200, the picture over all of it.
    const std::string pdf =
        page_with_image("q 200 0 0 300 0 0 cm /Im Do Q", rgb_image, {}, 200, 300, 90);
    std::vector<Shown> shown = pictures_of(pdf);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NEAR(shown[0].width, 300, 2);
    EXPECT_NEAR(shown[0].height, 200, 2);
    Pixels page = page_pixels(pdf), picture = picture_pixels(shown[0].file);
    ASSERT_EQ(page.width, 300);
    for (double fy : {0.25, 0.75})
        for (double fx : {0.25, 0.75})
            EXPECT_TRUE(close(picture.at(fx, fy), page.at(fx, fy)))
                << fx << "," << fy << std::hex << ": " << picture.at(fx, fy)
                << " where the page shows " << page.at(fx, fy);
}

TEST_F(PlacedPictures, APageScannedAsOneStencilMaskKeepsItsPicture) {
    // The whole page one 1-bit mask, as a fax or a scanner's JBIG2 output paints it: black ink
    // on the left half of every row.
    std::string rows;
    for (int y = 0; y < 64; y++) rows += std::string("\x00\x00\xff\xff", 4);  // 32 inked, 32 not
    const std::string pdf = page_with_image(
        "q 612 0 0 792 0 0 cm /Im Do Q",
        test::stream_object(rows,
                            "/Type /XObject /Subtype /Image /Width 32 /Height 64 /ImageMask true "
                            "/BitsPerComponent 1"),
        {}, 612, 792);
    // Text recognition reads no text on it, and leaves the page its picture.
    for (converter::OcrMode ocr : {converter::OcrMode::never, converter::OcrMode::automatic}) {
        std::vector<Shown> shown = pictures_of(pdf, ocr);
        ASSERT_EQ(shown.size(), 1u) << "the scan is the page: without it the document is blank";
        Pixels picture = picture_pixels(shown[0].file);
        ASSERT_GT(picture.width, 0);
        EXPECT_TRUE(close(picture.at(0.2, 0.5), 0x000000)) << std::hex << picture.at(0.2, 0.5);
        EXPECT_TRUE(close(picture.at(0.8, 0.5), 0xffffff)) << std::hex << picture.at(0.8, 0.5);
    }
}

TEST_F(PlacedPictures, AStencilMaskThatPaintsAllOfItsBoxIsARuleNotAPicture) {
    // One sample, painting, stretched into a bar: how some drivers draw their rules.
    const std::string pdf = page_with_image(
        "0 0 0 rg q 150 0 0 1.5 25 100 cm /Im Do Q",
        test::stream_object(std::string(1, '\0'),
                            "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true "
                            "/BitsPerComponent 1"));
    EXPECT_TRUE(pictures_of(pdf).empty()) << "a black picture of one pixel";
    std::map<std::string, std::string> parts = test::read_package((folder_ / "out.docx").string());
    EXPECT_NE(parts["word/document.xml"].find("name=\"Line "), std::string::npos);
}

TEST_F(PlacedPictures, PrintersMarksOutsideTheCropBoxAreLeftOut) {
    // A page of 300 x 300 points trimmed to its middle 200 x 200: corner marks in the trimmed
    // margin on each side, a rule across the visible page.
    std::string marks;
    for (double at : {50.0, 250.0}) {
        marks += "0 " + std::to_string(at) + " m 40 " + std::to_string(at) + " l S\n";
        marks += "260 " + std::to_string(at) + " m 300 " + std::to_string(at) + " l S\n";
        marks += std::to_string(at) + " 0 m " + std::to_string(at) + " 40 l S\n";
        marks += std::to_string(at) + " 260 m " + std::to_string(at) + " 300 l S\n";
    }
    const std::string content = "0.5 w " + marks + "1 w 70 150 m 230 150 l S\n";
    const std::string pdf = test::pdf_from_objects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /CropBox [50 50 250 250] "
         "/Contents 4 0 R >>",
         test::stream_object(content)});
    pictures_of(pdf);
    std::map<std::string, std::string> parts = test::read_package((folder_ / "out.docx").string());
    const std::string& body = parts["word/document.xml"];
    size_t lines = 0;
    for (size_t at = body.find("name=\"Line "); at != std::string::npos;
         at = body.find("name=\"Line ", at + 1))
        lines++;
    EXPECT_EQ(lines, 1u) << "the rule across the page, and none of the marks at its edges";
}

}  // namespace
