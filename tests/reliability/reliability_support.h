#pragma once
// Small PDFs made in the test, and private temporary folders.

#include <string>
#include <vector>

#include "support/files.h"
#include "support/pdf_fixture.h"

namespace tamsel::reliability {

// A PDF whose objects are numbered from 1 in the order given; object 1 is the catalog.
inline std::string make_pdf(const std::vector<std::string>& objects, const std::string& info = {}) {
    return test::pdf_from_objects(objects, info, test::binary_pdf_header);
}

using test::stream_object;

// Two pages of French text with an Info dictionary (object 7).
inline std::string two_page_pdf() {
    const std::string font =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    auto page = [](int contents) {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 "
               "0 R >> >> /Contents " +
               std::to_string(contents) + " 0 R >>";
    };
    return make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>",
         font, page(5), stream_object("BT /F1 16 Tf 72 760 Td (Premi\xe8re page du rapport) Tj ET"),
         page(8), "<< /Title (Rapport) /Author (Zo\xe9) >>",
         stream_object("BT /F1 12 Tf 72 760 Td (Seconde page, fin du texte.) Tj ET")},
        "/Info 7 0 R");
}

// A new folder of the system's temporary directory, removed with everything in it.
class PrivateTempDir : public test::TempFolder {
  public:
    PrivateTempDir() : TempFolder("tamsel-reliability") {}
    std::vector<std::string> entries() const { return names(); }
};

}  // namespace tamsel::reliability
