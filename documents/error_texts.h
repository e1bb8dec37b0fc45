#pragma once
// French words for what MuPDF reports when it fails. Its messages are English and some quote
// bytes of the file, so they never reach the user as they are.

#include <string>
#include <string_view>

namespace tamsel::documents {

// What the metadata editor and the conversion both say of bytes that MuPDF cannot read as a PDF
// with pages: truncated, damaged, or no PDF at all.
inline constexpr char unreadable_pdf[] =
    "Ce fichier n'est pas un PDF lisible : aucune page n'a pu en être lue (il est peut-être "
    "tronqué ou endommagé)";

// What went wrong, in French, for the MuPDF message `message`: its known causes by name, any
// other as a failure of the PDF library.
std::string pdf_library_failure(std::string_view message);

}  // namespace tamsel::documents
