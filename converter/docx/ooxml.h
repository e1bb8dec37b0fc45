#pragma once
// What the parts of a package share: namespaces, units, colours, which optional parts a
// document has and the relationship ids that name them.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "converter/model/document.h"

namespace tamsel::converter::docx {

inline constexpr const char* ns_w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* ns_r =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* rel_base =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Line spacing "auto" counts in 240ths of a line: this is single spacing.
inline constexpr long long single_line = 240;

inline long long twips(double pt) {
    return std::llround(pt * 20);
}
inline long long emu(double pt) {
    return std::llround(std::max(pt, 0.0) * 12700);
}
// An offset from an anchor, which may lie above or left of it.
inline long long offset_emu(double pt) {
    return std::llround(pt * 12700);
}
// Word reads w:sz in whole half-points only; 1 pt is its smallest size.
inline long long half_points(double pt) {
    return std::max(2LL, std::llround(pt * 2));
}

std::string hex_color(uint32_t rgb);

// The optional parts: each is written, typed, related and referred to only when this says so.
struct OptionalParts {
    bool numbering = false;
    bool header = false, footer = false;
    // Empty header and footer of a title page, which shows neither.
    bool first_header = false, first_footer = false;
    bool footnotes = false;
    // Headers and footers of some pages' own (running heads), after the common ones.
    size_t page_headers = 0, page_footers = 0;
};
OptionalParts optional_parts(const Document& document);

// Relationship ids of word/document.xml: rId1 and rId2 are the styles and settings, then the
// optional parts, then one per image from rId10, then one per external link.
inline constexpr const char* rid_styles = "rId1";
inline constexpr const char* rid_settings = "rId2";
inline constexpr const char* rid_numbering = "rId3";
inline constexpr const char* rid_header = "rId4";
inline constexpr const char* rid_footer = "rId5";
inline constexpr const char* rid_first_header = "rId6";
inline constexpr const char* rid_first_footer = "rId7";
inline constexpr const char* rid_font_table = "rId8";
inline constexpr const char* rid_footnotes = "rId9";
std::string image_rid(size_t image);
// Page headers and footers of their own: "header3.xml" and "rIdH1" for the first, and so on.
std::string page_part_name(bool header, size_t index);
std::string page_part_rid(bool header, size_t index);
std::string link_rid(const Document& document, size_t link);
// "image3.png": the name of an image's part in word/media/.
std::string image_name(const ImageData& image, size_t index);

}  // namespace tamsel::converter::docx
