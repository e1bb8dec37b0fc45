#pragma once
// Small PDFs made in the test, and private temporary folders.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tamsel::reliability {

// A PDF whose objects are numbered from 1 in the order given; object 1 is the catalog.
inline std::string make_pdf(const std::vector<std::string>& objects, const std::string& info = {}) {
    std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        std::string number = std::to_string(offset);
        out += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + info +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

inline std::string stream_object(const std::string& content) {
    return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// Two pages of French text with an Info dictionary (object 7).
inline std::string two_page_pdf() {
    const std::string font =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    auto page = [](int contents) {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 "
               "0 R >> >> /Contents " +
               std::to_string(contents) + " 0 R >>";
    };
    return make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>",
                     font, page(5),
                     stream_object("BT /F1 16 Tf 72 760 Td (Premi\xe8re page du rapport) Tj ET"), page(8),
                     "<< /Title (Rapport) /Author (Zo\xe9) >>",
                     stream_object("BT /F1 12 Tf 72 760 Td (Seconde page, fin du texte.) Tj ET")},
                    "/Info 7 0 R");
}

// A new folder of the system's temporary directory, removed with everything in it.
class PrivateTempDir {
public:
    PrivateTempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tamsel-reliability-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~PrivateTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

    // What is in the folder now, by name.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    std::filesystem::path path_;
};

}  // namespace tamsel::reliability
