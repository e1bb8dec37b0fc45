#include "converter/analyse/measure.h"

#include <algorithm>

#include "converter/model/characters.h"

namespace tamsel::converter {

double line_size(const Line& line) {
    // A bullet drawn larger than its text (slides) becomes a list label: the text sets the size.
    // So does the text around a tatweel stretched to a joint's length by setting it larger.
    auto marker = [](const Span& s) {
        return std::all_of(s.text.begin(), s.text.end(), [](char32_t c) {
            return is_space(c) || is_bullet(c) || c == arabic_tatweel;
        });
    };
    double size = 0, text_size = 0;
    for (const Span& s : line.spans) {
        size = std::max(size, s.size);
        if (!marker(s)) text_size = std::max(text_size, s.size);
    }
    if (text_size > 0) size = text_size;
    return size > 0 ? size : usual_text_size;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

}  // namespace tamsel::converter
