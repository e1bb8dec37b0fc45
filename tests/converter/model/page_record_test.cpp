// Pages and pictures set aside on disk come back as they went.

#include "converter/model/page_record.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "converter/model/picture_store.h"

namespace tamsel::converter {
namespace {

// A page with every member of every part of the model set to something other than its default.
PageModel full_page() {
    PageModel page;
    page.width = 595.5;
    page.height = 842.25;
    page.turned = true;
    Span span;
    // Five characters but six entries in char_x below, so a record that took the length of char_x
    // from the text would fail the comparison.
    span.text = U"Été \U0001F600";
    // Box and stroke coordinates run from 1 to 32 over the whole page with no number used twice,
    // so a coordinate read into the wrong place shows up as a wrong value.
    span.box = {1, 2, 3, 4};
    span.baseline = 3.5;
    span.size = 9.75;
    span.font = "ABCDEF+Serif-Bold";
    span.bold = span.italic = span.serif = span.monospaced = true;
    span.color = 0x123456;
    span.char_x = {1, 1.5, 2, 2.5, 3, 3.25};
    Line line;
    // The default Span, like the default Line below, has the record carry empty parts next to full
    // ones.
    line.spans = {span, Span{}};
    line.box = {5, 6, 7, 8};
    line.baseline = 7.5;
    line.horizontal = false;
    line.angle = 90;
    page.lines = {line, Line{}};
    // The explicit length 6 keeps the zero byte and the one after it; built from the literal
    // alone, the string would end at "PNG".
    page.images.push_back(
        PageImage{{9, 10, 11, 12}, std::string("\x89PNG\0\1", 6), true, 3, 4, true});
    page.rules.push_back(Rule{{13, 14, 15, 16}, 0xFF0000});
    page.links.push_back(PageLink{{17, 18, 19, 20}, "https://exemple.fr/é"});
    page.strokes.push_back(PageStroke{21, 22, 23, 24, 0.5, 0x00FF00});
    page.fills.push_back(PageFill{{25, 26, 27, 28}, 0x0000FF, false});
    page.shapes.push_back(Rect{29, 30, 31, 32});
    return page;
}

TEST(PageRecord, EveryMemberComesBack) {
    const PageModel page = full_page();
    const PageModel back = page_of_record(page_record(page));
    EXPECT_EQ(back.width, page.width);
    EXPECT_EQ(back.height, page.height);
    EXPECT_TRUE(back.turned);
    // Sizes are asserted, not expected: a failure leaves the test before an index reaches into a
    // vector that is too short.
    ASSERT_EQ(back.lines.size(), 2u);
    const Line& line = back.lines[0];
    EXPECT_EQ(line.box.y1, 8);
    EXPECT_EQ(line.baseline, 7.5);
    EXPECT_FALSE(line.horizontal);
    EXPECT_EQ(line.angle, 90);
    ASSERT_EQ(line.spans.size(), 2u);
    const Span& span = line.spans[0];
    const Span& sent = page.lines[0].spans[0];
    EXPECT_EQ(span.text, sent.text);
    EXPECT_EQ(span.box.x0, 1);
    EXPECT_EQ(span.baseline, sent.baseline);
    EXPECT_EQ(span.size, sent.size);
    EXPECT_EQ(span.font, sent.font);
    EXPECT_TRUE(span.bold && span.italic && span.serif && span.monospaced);
    EXPECT_EQ(span.color, sent.color);
    EXPECT_EQ(span.char_x, sent.char_x);
    EXPECT_TRUE(line.spans[1].text.empty());
    ASSERT_EQ(back.images.size(), 1u);
    const PageImage& image = back.images[0];
    EXPECT_EQ(image.bytes, page.images[0].bytes);
    EXPECT_EQ(image.box.x1, 11);
    EXPECT_TRUE(image.jpeg && image.figure);
    EXPECT_EQ(image.pixel_width, 3);
    EXPECT_EQ(image.pixel_height, 4);
    ASSERT_EQ(back.rules.size(), 1u);
    EXPECT_EQ(back.rules[0].color, 0xFF0000u);
    EXPECT_EQ(back.rules[0].box.y1, 16);
    ASSERT_EQ(back.links.size(), 1u);
    EXPECT_EQ(back.links[0].uri, page.links[0].uri);
    EXPECT_EQ(back.links[0].box.x0, 17);
    ASSERT_EQ(back.strokes.size(), 1u);
    EXPECT_EQ(back.strokes[0].y1, 24);
    EXPECT_EQ(back.strokes[0].width, 0.5);
    EXPECT_EQ(back.strokes[0].color, 0x00FF00u);
    ASSERT_EQ(back.fills.size(), 1u);
    EXPECT_FALSE(back.fills[0].rectangle);
    EXPECT_EQ(back.fills[0].color, 0x0000FFu);
    ASSERT_EQ(back.shapes.size(), 1u);
    EXPECT_EQ(back.shapes[0].y1, 32);
    // Catches a member that was written but read back wrongly, even if no check above names it. A
    // member page_record never writes is absent from both records alike, so a new member needs its
    // own check above.
    EXPECT_EQ(page_record(back), page_record(page)) << "and the same bytes again";
}

TEST(PageRecord, BytesItDidNotMakeAreRefused) {
    const std::string record = page_record(full_page());
    // Nothing at all, a cut inside the first double, one midway, and one a single byte short.
    for (size_t cut : {size_t{0}, size_t{5}, record.size() / 2, record.size() - 1})
        EXPECT_THROW(page_of_record(std::string_view(record).substr(0, cut)), std::runtime_error)
            << "cut at " << cut;
    EXPECT_THROW(page_of_record(record + "x"), std::runtime_error);
    std::string huge = record;
    // The offset steps over width, height and turned (17 bytes with 8-byte doubles and a 1-byte
    // bool) to the first count, which becomes the largest size_t. It must move if the record's
    // leading members change. The count has to be refused before memory is asked for:
    // std::length_error and std::bad_alloc are not runtime_errors.
    huge.replace(sizeof(double) * 2 + sizeof(bool), sizeof(size_t), sizeof(size_t), '\xff');
    EXPECT_THROW(page_of_record(huge), std::runtime_error) << "a count past the record's end";
}

TEST(PictureStore, KeepsEachPictureOnceAndGivesItsBytesBack) {
    PictureStore store;
    const std::string logo(5000, 'L'), photo = std::string("\0\1\2", 3) + std::string(70000, 'p');
    std::string same_size = logo;
    // Only the last byte differs, so neither length nor a common beginning is enough to take two
    // pictures for the same.
    same_size.back() = 'M';
    EXPECT_EQ(store.keep(logo), 0u);
    EXPECT_EQ(store.keep(photo), 1u);
    // Numbers follow the order of first keeping, and a repeat uses none up: the next new picture
    // gets 2.
    EXPECT_EQ(store.keep(logo), 0u) << "a logo on every page is kept once";
    EXPECT_EQ(store.keep(same_size), 2u) << "bytes of the same length that differ";
    EXPECT_EQ(store.keep(""), 3u);
    // Five calls to keep, four distinct pictures, the empty one included.
    EXPECT_EQ(store.size(), 4u);
    EXPECT_EQ(store.bytes_of(0), logo);
    EXPECT_EQ(store.bytes_of(1), photo);
    EXPECT_EQ(store.bytes_of(2), same_size);
    EXPECT_EQ(store.bytes_of(3), "");
}

}  // namespace
}  // namespace tamsel::converter
