#pragma once
// The password step of a conversion: the PDF as the engine can read it.

#include <string>

namespace tamsel::documents {

// `pdf` unchanged when it needs no password, else rewritten without its encryption once
// `password` opened it (kept in memory, never written or logged). Throws ConversionError,
// NeedsPassword or WrongPassword, naming `filename`. Bytes MuPDF cannot open are given back as
// they are: the engine says why it cannot read them.
std::string readable_pdf(const std::string& pdf, const std::string& filename,
                         const std::string& password);

}  // namespace tamsel::documents
