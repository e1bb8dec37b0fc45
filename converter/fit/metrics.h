#pragma once
// Advance widths of the families Word and LibreOffice substitute metric twins for (Times New
// Roman, Arial, Courier New), so layout can tell whether a PDF line still fits once rewrapped.

namespace tamsel::converter {

// Advance of character `c` in em (multiply by the size in points), in the metric twin of
// `family` ("Times New Roman", "Arial", "Courier New"; other families measure as Arial).
double advance_em(const char* family, bool bold, bool italic, char32_t c);

}  // namespace tamsel::converter
