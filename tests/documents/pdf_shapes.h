#pragma once
// PDFs of the shapes that a metadata edit meets, drawn object by object: classic and stream
// cross-references, object streams, signatures made with a key of the test run's own, and what
// qpdf and pdfsig say of a file.

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "metadata_support.h"

namespace tamsel::documents::test {

// Objects are numbered from 1 in the order given.
struct PdfShape {
    std::vector<std::string> objects;
    bool xref_stream = false;  // a cross-reference stream rather than a table
    std::set<int> packed;      // objects kept in an object stream (with xref_stream)
    // The cross-references place one more object in that object stream, which does not hold it.
    bool stream_lacks_an_object = false;
    std::string trailer;  // entries beyond /Size and /Root
};

inline std::string build_pdf(const PdfShape& shape) {
    const int n = static_cast<int>(shape.objects.size());
    const bool has_object_stream = !shape.packed.empty() || shape.stream_lacks_an_object;
    int next = n + 1;
    const int object_stream = has_object_stream ? next++ : 0;
    const int lacking = shape.stream_lacks_an_object ? next++ : 0;
    const int xref = shape.xref_stream ? next++ : 0;
    const int size = next;

    struct Entry {
        int type = 0;
        size_t second = 0;
        int third = 65535;
    };
    std::vector<Entry> entries(static_cast<size_t>(size));
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", heads, bodies;
    int in_stream = 0;
    for (int i = 1; i <= n; ++i) {
        const auto& body = shape.objects[static_cast<size_t>(i - 1)];
        if (shape.packed.count(i)) {
            heads += std::to_string(i) + " " + std::to_string(bodies.size()) + " ";
            bodies += body + "\n";
            entries[static_cast<size_t>(i)] = {2, static_cast<size_t>(object_stream), in_stream++};
            continue;
        }
        entries[static_cast<size_t>(i)] = {1, pdf.size(), 0};
        pdf += std::to_string(i) + " 0 obj\n" + body + "\nendobj\n";
    }
    if (has_object_stream) {
        const int listed = in_stream;
        if (lacking) entries[static_cast<size_t>(lacking)] = {2, size_t(object_stream), in_stream};
        entries[static_cast<size_t>(object_stream)] = {1, pdf.size(), 0};
        pdf += std::to_string(object_stream) + " 0 obj\n" +
               stream_object("/Type /ObjStm /N " + std::to_string(listed) + " /First " +
                                 std::to_string(heads.size()),
                             heads + bodies) +
               "\nendobj\n";
    }
    const std::string trailer = "/Size " + std::to_string(size) + " /Root 1 0 R " + shape.trailer;
    if (!xref) {
        auto at = pdf.size();
        pdf += "xref\n0 " + std::to_string(size) + "\n";
        for (const auto& entry : entries) {
            char line[32];
            std::snprintf(line, sizeof line, "%010zu %05d %c \n", entry.second, entry.third,
                          entry.type ? 'n' : 'f');
            pdf += line;
        }
        return pdf + "trailer\n<< " + trailer + " >>\nstartxref\n" + std::to_string(at) +
               "\n%%EOF\n";
    }
    entries[static_cast<size_t>(xref)] = {1, pdf.size(), 0};
    std::string rows;
    for (const auto& entry : entries) {
        rows.push_back(static_cast<char>(entry.type));
        for (int shift = 24; shift >= 0; shift -= 8)
            rows.push_back(static_cast<char>((entry.second >> shift) & 0xFF));
        int third = entry.type == 0 ? 0 : entry.third;
        rows.push_back(static_cast<char>((third >> 8) & 0xFF));
        rows.push_back(static_cast<char>(third & 0xFF));
    }
    auto at = pdf.size();
    pdf += std::to_string(xref) + " 0 obj\n" +
           stream_object("/Type /XRef /W [1 4 2] " + trailer, rows) + "\nendobj\n";
    return pdf + "startxref\n" + std::to_string(at) + "\n%%EOF\n";
}

// The entries of a signature dictionary, with room for what sign() writes into them.
inline std::string signature_entries() {
    return "/Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
           "/ByteRange [0 0000000000 0000000000 0000000000] /Contents <" +
           std::string(8192, '0') + "> /M (D:20240203101500+01'00')";
}

// A self-signed certificate and its key, made once per test run in a folder of its own.
struct TestSigner {
    ScratchDir dir;
    std::string key = (dir.path / "key.pem").string(), cert = (dir.path / "cert.pem").string();
    bool ok = false;
    TestSigner() {
        ok = run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                  "-out", cert, "-days", "2", "-subj", "/CN=Signataire de test/O=PDF Tamsel/C=FR"})
                 .status == 0;
    }
};

inline const TestSigner& test_signer() {
    static TestSigner signer;
    return signer;
}

// `pdf` with its first signature dictionary (made with signature_entries) signed over its byte
// ranges, as adbe.pkcs7.detached. Empty when openssl cannot sign.
inline std::string sign(std::string pdf) {
    const auto& signer = test_signer();
    auto range_at = pdf.find("/ByteRange [0 0000000000");
    auto contents_at = pdf.find("/Contents <000");
    if (!signer.ok || range_at == std::string::npos || contents_at == std::string::npos) return {};
    size_t a = pdf.find('<', contents_at), b = pdf.find('>', a) + 1;
    char range[64];
    std::snprintf(range, sizeof range, "/ByteRange [0 %010zu %010zu %010zu]", a, b, pdf.size() - b);
    pdf.replace(range_at, std::strlen(range), range);
    ScratchDir dir;
    write_file(dir.path / "signed-bytes", pdf.substr(0, a) + pdf.substr(b));
    auto der = (dir.path / "signature.der").string();
    if (run({"openssl", "cms", "-sign", "-binary", "-md", "sha256", "-nosmimecap", "-outform",
             "DER", "-signer", signer.cert, "-inkey", signer.key, "-in",
             (dir.path / "signed-bytes").string(), "-out", der})
            .status != 0)
        return {};
    std::string hex;
    for (unsigned char c : read_file(der)) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", c);
        hex += pair;
    }
    if (hex.size() > b - a - 2) return {};
    pdf.replace(a + 1, hex.size(), hex);
    return pdf;
}

inline bool have_program(const std::string& name) {
    return run({"sh", "-c", "command -v " + name}).status == 0;
}

// What pdfsig says of each signature field's validity, in order.
inline std::vector<std::string> signature_verdicts(const std::string& pdf) {
    ScratchDir dir;
    write_file(dir.path / "signed.pdf", pdf);
    auto said = run({"pdfsig", (dir.path / "signed.pdf").string()});
    std::vector<std::string> verdicts;
    for (size_t at = said.out.find("Signature Validation:"); at != std::string::npos;
         at = said.out.find("Signature Validation:", at + 1))
        verdicts.push_back(said.out.substr(at, said.out.find('\n', at) - at));
    return verdicts;
}

// The Info entries (as text) and the XMP packet as qpdf reads them, decrypted.
struct QpdfView {
    bool read = false;
    std::map<std::string, std::string> info;
    std::optional<std::string> xmp;
};

inline QpdfView qpdf_view(const std::string& pdf) {
    ScratchDir dir;
    auto path = (dir.path / "view.pdf").string();
    write_file(path, pdf);
    auto listed = run({"qpdf", "--json=1", "--json-key=objects", path});
    auto json = nlohmann::json::parse(listed.out, nullptr, false);
    QpdfView view;
    if (listed.status != 0 || json.is_discarded()) return view;
    const auto& objects = json["objects"];
    const auto& trailer = objects["trailer"];
    if (trailer.contains("/Info"))
        for (const auto& [key, value] : objects[trailer["/Info"].get<std::string>()].items())
            if (value.is_string()) view.info[key.substr(1)] = value.get<std::string>();
    const auto& catalog = objects[trailer["/Root"].get<std::string>()];
    if (catalog.contains("/Metadata")) {
        auto number = catalog["/Metadata"].get<std::string>();
        auto shown = run({"qpdf", "--show-object=" + number.substr(0, number.find(' ')),
                          "--filtered-stream-data", path});
        if (shown.status == 0) view.xmp = shown.out;
    }
    view.read = true;
    return view;
}

}  // namespace tamsel::documents::test
