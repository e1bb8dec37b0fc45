#pragma once
// A justified paragraph whose lines need different letter spacings to keep their words: the PDF
// draws its lines 325 points long in a Type 1 font with Times' widths, spreading the letters of
// the short ones and drawing one long line closer than its letters are wide.

#include <string>
#include <vector>

#include "converter/fit/metrics.h"
#include "support/pdf_fixture.h"

namespace tamsel::test {

// The lines, from the top: two loose lines, a tight one, two loose ones and the last.
inline const std::vector<std::string> loose_and_tight_lines = {
    "The old stone bridge of the town was built by a mason from the north, who",
    "came down the river with his tools and stayed for the whole of one winter.",
    "Its arches were narrow and its piers were thick, for the water rose high every spring,",
    "and the council paid him in grain, timber and iron from the mill by the gate,",
    "which he took home in a cart when the last stone was set, and the road open",
    "to the market of the next town.",
};

// The paragraph in the font `base_font` at 10 points, then a short paragraph with nothing to fit.
inline std::string loose_and_tight_lines_pdf(const std::string& base_font) {
    constexpr double size = 10, measure = 325;
    auto width = [&](char c) { return converter::advance_em("Times New Roman", false, false, c); };
    std::string content;
    const auto& lines = loose_and_tight_lines;
    for (size_t i = 0; i < lines.size(); i++) {
        double natural = 0;
        for (char c : lines[i]) natural += width(c) * size;
        // Every character is moved by Tc, the last one's too.
        const double tc = i + 1 < lines.size() ? (measure - natural) / lines[i].size() : 0;
        content += "BT /F4 10 Tf " + std::to_string(tc) + " Tc 72 " +
                   std::to_string(700 - 12 * static_cast<double>(i)) + " Td (" + lines[i] +
                   ") Tj ET\n";
    }
    content += "BT /F4 10 Tf 0 Tc 72 600 Td (Another paragraph, with nothing to fit.) Tj ET\n";
    std::string widths;
    for (int c = 32; c <= 126; c++)
        widths += std::to_string(static_cast<int>(width(static_cast<char>(c)) * 1000 + 0.5)) + " ";
    return pdf_from_objects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
         "/F4 4 0 R >> >> /Contents 5 0 R >>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /" + base_font +
             " /FirstChar 32 /LastChar 126 /Widths [" + widths + "] /Encoding /WinAnsiEncoding >>",
         stream_object(content)});
}

}  // namespace tamsel::test
