#pragma once
// Page models of East Asian text made in tests: lines of full-width characters at known
// places, and the small kana of readings (ruby) over some of their characters.

#include <string>
#include <vector>

#include "converter/model/page.h"

namespace tamsel::test {

// A line of full-width characters (each an em wide) whose first starts at x, on the baseline
// y (page points, y downwards).
inline converter::Line cjk_line(double x, double y, const std::u32string& text, double size) {
    converter::Span span;
    span.text = text;
    span.size = size;
    span.font = "MS-Mincho";
    span.serif = true;
    span.baseline = y;
    for (size_t i = 0; i < text.size(); i++) span.char_x.push_back(x + size * double(i));
    span.box = converter::Rect{x, y - 0.88 * size, x + size * double(text.size()), y + 0.12 * size};
    converter::Line line;
    line.box = span.box;
    line.baseline = y;
    line.spans.push_back(std::move(span));
    return line;
}

// A reading: `kana` centred over characters [from, to) of `base` (set by cjk_line), at half
// its size, its box touching the top of theirs.
inline converter::Line reading_over(const converter::Line& base, size_t from, size_t to,
                                    const std::u32string& kana) {
    const converter::Span& span = base.spans.front();
    const double size = span.size / 2;
    const double centre = span.char_x[from] + span.size * double(to - from) / 2;
    const double x = centre - size * double(kana.size()) / 2;
    return cjk_line(x, base.box.y0 - 0.12 * size, kana, size);
}

}  // namespace tamsel::test
