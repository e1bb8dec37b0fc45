#include "metadata.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>

#include "converter/extract/mupdf_limits.h"
#include "pdf_shim.h"
#include "temp_file.h"
#include "xmp.h"

namespace tamsel::documents {

namespace {

struct Field {
    const char* name;      // in the metadata set
    const char* info_key;  // in the Info dictionary
};

constexpr std::array<Field, 6> editable_fields = {{
    {"title", "Title"},
    {"author", "Author"},
    {"subject", "Subject"},
    {"keywords", "Keywords"},
    {"creator", "Creator"},
    {"producer", "Producer"},
}};

[[noreturn]] void fail(const std::string& what, fz_context* ctx = nullptr) {
    if (ctx && tamsel_memory_limit_hit(ctx))
        throw std::runtime_error(what + " : ce PDF demande plus de " +
                                 std::to_string(tamsel_memory_limit_of(ctx) >> 20) +
                                 " Mio de mémoire, la limite par document");
    throw std::runtime_error(ctx ? what + " : " + fz_caught_message(ctx) : what);
}

// One MuPDF context and one open PDF for the length of one call.
class OpenPdf {
  public:
    explicit OpenPdf(const std::string& bytes) : ctx_(shim_new_context()) {
        if (!ctx_) fail("Mémoire insuffisante pour ouvrir le PDF");
        pdf_document* opened = nullptr;
        if (shim_open_pdf(ctx(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                          &opened))
            fail("Ce fichier n'est pas un PDF lisible", ctx());
        // Owned by a member from here on: a constructor that throws runs no destructor, but its
        // members' destructors do run, so a failure below still drops the document.
        doc_ = {opened, DropDocument{ctx()}};
        int locked = 0;
        check(shim_needs_password(ctx(), doc(), &locked), "Ce PDF ne peut pas être ouvert");
        // Without the password MuPDF would read undecrypted bytes as if they were text.
        if (locked)
            fail("Ce PDF est protégé par un mot de passe : il ne peut pas être lu sans lui");
        // MuPDF "repairs" truncated or foreign bytes into an empty document; rewriting that
        // would lose whatever it could not read.
        check(shim_count_pages(ctx(), doc(), &pages_), "Impossible de compter les pages du PDF");
        if (pages_ <= 0) fail("Ce fichier n'est pas un PDF lisible : aucune page n'a pu être lue");
    }
    OpenPdf(const OpenPdf&) = delete;
    OpenPdf& operator=(const OpenPdf&) = delete;

    fz_context* ctx() const { return ctx_.get(); }
    pdf_document* doc() const { return doc_.get(); }
    int pages() const { return pages_; }

    void check(int failed, const std::string& what) const {
        if (failed) fail(what, ctx());
    }

    // The text that MuPDF reports under `key`, empty when there is none.
    std::string lookup(const char* key) const {
        char* value = nullptr;
        check(shim_lookup_metadata(ctx(), doc(), key, &value),
              "Impossible de lire les métadonnées du PDF");
        if (!value) return {};
        std::string text = value;
        shim_free(ctx(), value);
        return text;
    }

  private:
    struct DropContext {
        void operator()(fz_context* ctx) const { shim_drop_context(ctx); }
    };
    struct DropDocument {
        fz_context* ctx;
        void operator()(pdf_document* doc) const { shim_drop_pdf(ctx, doc); }
    };
    // Declared in this order so that the document goes before its context.
    std::unique_ptr<fz_context, DropContext> ctx_;
    std::unique_ptr<pdf_document, DropDocument> doc_{nullptr, DropDocument{nullptr}};
    int pages_ = 0;
};

// UTF-8 into code points; throws on bytes that are not UTF-8.
std::u32string code_points(const std::string& text, const char* field) {
    constexpr std::array<unsigned char, 4> lead_bits = {0x7F, 0x1F, 0x0F, 0x07};
    constexpr std::array<char32_t, 4> smallest = {0, 0x80, 0x800, 0x10000};
    std::u32string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        auto lead = static_cast<unsigned char>(text[at]);
        size_t extra = lead < 0x80             ? 0
                       : (lead & 0xE0) == 0xC0 ? 1
                       : (lead & 0xF0) == 0xE0 ? 2
                       : (lead & 0xF8) == 0xF0 ? 3
                                               : 4;
        bool valid = extra < 4 && text.size() - at > extra;
        char32_t c = valid ? lead & lead_bits[extra] : 0;
        for (size_t i = 1; valid && i <= extra; ++i) {
            auto next = static_cast<unsigned char>(text[at + i]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid || c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            throw std::runtime_error(std::string("La valeur de « ") + field +
                                     " » n'est pas un texte UTF-8 valide");
        out.push_back(c);
        at += extra + 1;
    }
    return out;
}

// PDFDocEncoding byte for a code point, or 0 when it has none. The code points that this
// encoding shares with Latin-1, and the typographic ones that it places in 0x80-0xA0.
unsigned char pdf_doc_byte(char32_t c) {
    if (c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E) ||
        (c >= 0xA1 && c <= 0xFF && c != 0xAD))
        return static_cast<unsigned char>(c);
    static constexpr std::array<char32_t, 33> high = {
        0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
        0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
        0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0,      0x20AC};
    for (size_t i = 0; i < high.size(); ++i)
        if (high[i] == c && c != 0) return static_cast<unsigned char>(0x80 + i);
    return 0;
}

// A PDF text string holding exactly `text`: PDFDocEncoding when every character has a byte
// there, else UTF-16BE after its byte order mark.
std::string pdf_text_string(const std::string& text, const char* field) {
    auto characters = code_points(text, field);
    std::string bytes;
    bytes.reserve(characters.size());
    for (auto c : characters) {
        auto byte = pdf_doc_byte(c);
        if (!byte) break;
        bytes.push_back(static_cast<char>(byte));
    }
    // A PDFDocEncoding text that begins like a byte order mark would be read as UTF-16 or UTF-8.
    bool looks_marked = bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xEF\xBB\xBF");
    if (bytes.size() == characters.size() && !looks_marked) return bytes;

    bytes.assign("\xFE\xFF");
    auto put = [&](char32_t unit) {
        bytes.push_back(static_cast<char>(unit >> 8));
        bytes.push_back(static_cast<char>(unit & 0xFF));
    };
    for (auto c : characters) {
        if (c < 0x10000) {
            put(c);
        } else {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return bytes;
}

std::string editable_value(const nlohmann::ordered_json& meta_input, const char* field) {
    auto member = meta_input.find(field);
    if (member == meta_input.end() || member->is_null()) return {};
    if (!member->is_string())
        throw std::runtime_error(std::string("La valeur de « ") + field + " » doit être un texte");
    return member->get<std::string>();
}

// A file of the temporary directory that only this user can read, removed with the object.
class PrivateTempFile {
  public:
    std::string path() const { return file_.utf8_path(); }

    void write_all(const std::string& bytes) {
        file_.write(bytes);
        file_.close();
    }

    std::string read_all() const {
        std::ifstream in(file_.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) fail("Impossible de relire le fichier temporaire");
        return bytes;
    }

  private:
    TempFile file_{".pdf"};
};

extern "C" int append_to_string(void* opaque, const void* data, size_t len) {
    try {
        static_cast<std::string*>(opaque)->append(static_cast<const char*>(data), len);
        return 0;
    } catch (...) {
        return 1;
    }
}

void update_xmp_of(const OpenPdf& pdf, const XmpValues& values) {
    fz_buffer* packet = nullptr;
    pdf.check(shim_load_xmp(pdf.ctx(), pdf.doc(), &packet), "Impossible de lire le XMP du PDF");
    if (!packet) return;  // a PDF without XMP stays without
    const unsigned char* data = nullptr;
    auto size = shim_buffer_data(pdf.ctx(), packet, &data);
    std::optional<std::string> updated;
    try {
        updated = update_xmp({reinterpret_cast<const char*>(data), size}, values);
    } catch (...) {
        shim_drop_buffer(pdf.ctx(), packet);
        throw;
    }
    shim_drop_buffer(pdf.ctx(), packet);
    // A packet that is not XMP cannot be edited without guessing; it is left as it was.
    if (updated)
        pdf.check(shim_store_xmp(pdf.ctx(), pdf.doc(), updated->data(), updated->size()),
                  "Impossible de modifier le XMP du PDF");
}

}  // namespace

nlohmann::ordered_json get_metadata(const std::string& pdf_bytes) {
    OpenPdf pdf(pdf_bytes);
    nlohmann::ordered_json metadata;
    metadata["format"] = pdf.lookup(FZ_META_FORMAT);
    metadata["encryption"] = pdf.lookup(FZ_META_ENCRYPTION);
    for (const auto& field : editable_fields)
        metadata[field.name] = pdf.lookup((std::string("info:") + field.info_key).c_str());
    metadata["creationDate"] = pdf.lookup(FZ_META_INFO_CREATIONDATE);
    metadata["modDate"] = pdf.lookup(FZ_META_INFO_MODIFICATIONDATE);
    metadata["pageCount"] = std::to_string(pdf.pages());
    return metadata;
}

namespace {

// MuPDF can write a file that it cannot read back (found by fuzzing: a damaged encrypted PDF
// came back asking for a password, another with its strings still enciphered under a dropped
// /Encrypt): the result goes to the page only once it opens with all its pages and gives back
// the values just stored.
std::string checked_rewrite(std::string rewritten, int pages,
                            const std::array<std::string, editable_fields.size()>& values) {
    bool readable = false;
    try {
        auto reread = get_metadata(rewritten);
        readable = reread.value("pageCount", "") == std::to_string(pages);
        for (size_t i = 0; i < editable_fields.size(); ++i)
            readable = readable && reread.value(editable_fields[i].name, "") == values[i];
    } catch (const std::exception&) {
    }
    if (!readable) fail("Ce PDF est endommagé : sa version modifiée ne pourrait pas être relue");
    return rewritten;
}

}  // namespace

std::string set_metadata(const std::string& pdf_bytes, const nlohmann::ordered_json& meta_input) {
    if (!meta_input.is_object() && !meta_input.is_null())
        throw std::runtime_error("Les métadonnées envoyées doivent former un objet");
    std::array<std::string, editable_fields.size()> values;
    std::array<std::string, editable_fields.size()> encoded;
    for (size_t i = 0; i < editable_fields.size(); ++i) {
        if (meta_input.is_object()) values[i] = editable_value(meta_input, editable_fields[i].name);
        encoded[i] = pdf_text_string(values[i], editable_fields[i].name);
        if (values[i].empty()) encoded[i].clear();  // an empty field has no entry
    }

    OpenPdf pdf(pdf_bytes);
    shim_load_all_objects(pdf.ctx(), pdf.doc());  // any repair now, not in the write
    const bool repaired_before_write = shim_was_repaired(pdf.ctx(), pdf.doc());
    for (size_t i = 0; i < editable_fields.size(); ++i)
        pdf.check(shim_set_info(pdf.ctx(), pdf.doc(), editable_fields[i].info_key,
                                encoded[i].data(), encoded[i].size()),
                  "Impossible de modifier les métadonnées du PDF");
    update_xmp_of(pdf, {values[0], values[1], values[2], values[3], values[4], values[5],
                        xmp_date(pdf.lookup(FZ_META_INFO_MODIFICATIONDATE))});

    int is_signed = 0;
    pdf.check(shim_is_signed(pdf.ctx(), pdf.doc(), &is_signed),
              "Impossible de lire les signatures du PDF");
    if (!is_signed) {
        // A full rewrite, so that the old values are not left in the file.
        std::string out;
        out.reserve(pdf_bytes.size() + (1 << 16));
        pdf.check(shim_write_full(pdf.ctx(), pdf.doc(), append_to_string, &out),
                  "Impossible d'écrire le PDF modifié");
        if (!repaired_before_write && shim_was_repaired(pdf.ctx(), pdf.doc()))
            fail("Ce PDF est endommagé : les métadonnées modifiées n'ont pas pu être enregistrées");
        return checked_rewrite(std::move(out), pdf.pages(), values);
    }

    // Signatures cover the original bytes: they stay valid only under an incremental update,
    // which MuPDF can append to a file but not to memory.
    int incremental = 0;
    pdf.check(shim_can_write_incremental(pdf.ctx(), pdf.doc(), &incremental),
              "Impossible d'écrire le PDF modifié");
    if (!incremental)
        fail("Ce PDF signé est endommagé : le modifier rendrait ses signatures invalides");
    PrivateTempFile file;
    file.write_all(pdf_bytes);
    pdf.check(shim_write_incremental(pdf.ctx(), pdf.doc(), file.path().c_str()),
              "Impossible d'écrire le PDF modifié");
    return checked_rewrite(file.read_all(), pdf.pages(), values);
}

}  // namespace tamsel::documents
