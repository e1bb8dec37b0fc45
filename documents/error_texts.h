#pragma once
// French words for what MuPDF reports when it fails. Its messages are English and some quote
// bytes of the file, so they never reach the user as they are.

#include <string>
#include <string_view>

namespace tamsel::documents {

// What went wrong, in French, for the MuPDF message `message`: its known causes by name, any
// other as a failure of the PDF library.
std::string pdf_library_failure(std::string_view message);

}  // namespace tamsel::documents
