#pragma once
// A small picture of a PDF's first page, so that the user sees which document a card holds.

#include <atomic>
#include <string>

namespace tamsel::documents {

struct Thumbnail {
    std::string png;
    int width = 0;
    int height = 0;
};

// The first page of the PDF `pdf` (its bytes) as a PNG at most `longest` pixels on its longer
// side, on white. Throws with a French message for bytes that are not a readable PDF, a PDF
// that needs a password, or when `cancel` is set meanwhile.
Thumbnail render_thumbnail(const std::string& pdf, int longest = 160,
                           const std::atomic<bool>* cancel = nullptr);

}  // namespace tamsel::documents
