/*
 * Settles which optional parts a document has and how parts, images and links are named, so that
 * the code writing a part and the code referring to it agree. Names and ids follow from indexes
 * alone, so the order of images and links must not change between calls.
 */
#include "converter/docx/ooxml.h"

#include <cstdio>

namespace tamsel::converter::docx {

namespace {

constexpr int first_image_rid = 10;

}  // namespace

std::string hex_color(uint32_t rgb) {
    // Six digits and the terminator need 7 bytes. The mask keeps it to six: 0xFF123456 gives
    // "123456".
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06X", rgb & 0xFFFFFF);
    return buf;
}

OptionalParts optional_parts(const Document& document) {
    OptionalParts parts;
    parts.numbering = !document.lists.empty();
    parts.header = !document.header.empty();
    parts.footer = !document.footer.empty();
    parts.first_header = parts.header && document.title_page;
    parts.first_footer = parts.footer && document.title_page;
    parts.footnotes = !document.footnotes.empty();
    // Pages' own headers count only if there is a common header; the footers below follow the same
    // rule.
    parts.page_headers = parts.header ? document.page_headers.size() : 0;
    parts.page_footers = parts.footer ? document.page_footers.size() : 0;
    return parts;
}

std::string page_part_name(bool header, size_t index) {
    // Numbers 1 and 2 belong to the common and the title page's parts.
    return std::string(header ? "header" : "footer") + std::to_string(index + 3) + ".xml";
}

std::string page_part_rid(bool header, size_t index) {
    return std::string(header ? "rIdH" : "rIdF") + std::to_string(index + 1);
}

std::string image_rid(size_t image) {
    return "rId" + std::to_string(first_image_rid + image);
}

std::string link_rid(const Document& document, size_t link) {
    // Links follow the images: with 4 images, link 0 is rId14.
    return "rId" + std::to_string(first_image_rid + document.images.size() + link);
}

std::string image_name(const ImageData& image, size_t index) {
    return "image" + std::to_string(index + 1) + (image.jpeg ? ".jpeg" : ".png");
}

}  // namespace tamsel::converter::docx
