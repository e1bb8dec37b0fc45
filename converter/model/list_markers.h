#pragma once
// List markers at the start of a text: the one reading of "•", "1.", "a)", "(iv)" that the
// passes share (paragraph breaks, tables without rulings, lists).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "converter/model/document.h"

namespace tamsel::converter::structure {

// The marker at the start of a paragraph: "•", "1.", "a)", "(iv)"...
struct ListMarker {
    ListKind kind = ListKind::bullet;
    std::string glyph;     // the bullet as written (UTF-8), for bullets
    int value = 0;         // the number, for numbering
    int letter_value = 0;  // for a single letter that reads as a roman numeral too ("i", "v")
    std::string prefix;    // "(" or empty
    std::string suffix;    // ".", ")" or empty for bullets
    size_t length = 0;     // bytes of the marker and the spaces after it
};

// Reads the marker at the start of `text`, if any. A marker must be followed by a space or a
// tab (or, for a bullet glyph, by anything), and numbers have at most three digits; a number may
// touch a capitalised word ("10.Study").
std::optional<ListMarker> parse_list_marker(std::string_view text);

}  // namespace tamsel::converter::structure
