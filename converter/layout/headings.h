#pragma once
// Headings: from the PDF's outline where its titles match paragraphs, otherwise from font size
// and weight ranked against the body text; and the Word heading styles they are set in.

#include <string>
#include <vector>

#include "converter/model/page.h"

namespace tamsel::converter::structure {

struct HeadingCandidate {
    std::string text;
    double size = 0;    // the paragraph's main font size, points
    bool bold = false;  // most of its characters are bold
    int lines = 1;
    int page = 0;  // index of its page
};

constexpr int kMaxHeadingLevel = 3;

// The heading level (1..kMaxHeadingLevel) of each paragraph, 0 for body text. Outline titles are
// matched to paragraphs on their page (letters and digits compared, case folded); when most of
// them match, the outline decides alone. Otherwise a short paragraph is a heading when its size
// stands clearly above the body size, or it is bold at body size and stands alone; the largest
// sizes give the highest levels. A size that covers much of the text is body text, whatever
// its rank (slides set everything large).
std::vector<int> find_headings(const std::vector<HeadingCandidate>& paragraphs,
                               const std::vector<OutlineEntry>& outline = {});

}  // namespace tamsel::converter::structure
