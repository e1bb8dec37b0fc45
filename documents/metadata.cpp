#include "metadata.h"

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "converter/extract/mupdf_limits.h"
#include "error_texts.h"
#include "incremental_update.h"
#include "pdf_shim.h"
#include "xmp.h"

namespace tamsel::documents {

namespace {

struct Field {
    const char* name;      // in the metadata set
    const char* info_key;  // in the Info dictionary
    const char* label;     // as the page names it
};

constexpr std::array<Field, 6> editable_fields = {{
    {"title", "Title", "Titre"},
    {"author", "Author", "Auteur"},
    {"subject", "Subject", "Sujet"},
    {"keywords", "Keywords", "Mots-clés"},
    {"creator", "Creator", "Créateur"},
    {"producer", "Producer", "Producteur"},
}};

using Values = std::array<std::string, editable_fields.size()>;

[[noreturn]] void fail(const std::string& what, fz_context* ctx = nullptr) {
    if (ctx && tamsel_memory_limit_hit(ctx))
        throw std::runtime_error(what + " : ce PDF demande plus de " +
                                 std::to_string(tamsel_memory_limit_of(ctx) >> 20) +
                                 " Mio de mémoire, la limite par document");
    throw std::runtime_error(ctx ? what + " : " + pdf_library_failure(fz_caught_message(ctx))
                                 : what);
}

// One MuPDF context and one open PDF for the length of one call.
class OpenPdf {
  public:
    explicit OpenPdf(const std::string& bytes) : ctx_(shim_new_context()) {
        if (!ctx_) fail("Mémoire insuffisante pour ouvrir le PDF");
        pdf_document* opened = nullptr;
        if (shim_open_pdf(ctx(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                          &opened)) {
            if (tamsel_memory_limit_hit(ctx())) fail("Impossible d'ouvrir le PDF", ctx());
            fail(unreadable_pdf);
        }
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
        if (pages_ <= 0) fail(unreadable_pdf);
    }
    OpenPdf(const OpenPdf&) = delete;
    OpenPdf& operator=(const OpenPdf&) = delete;

    fz_context* ctx() const { return ctx_.get(); }
    pdf_document* doc() const { return doc_.get(); }
    int pages() const { return pages_; }
    bool repaired() const { return shim_was_repaired(ctx(), doc()); }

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

    // The catalog's XMP packet, or nothing when there is none.
    std::optional<std::string> xmp() const {
        fz_buffer* packet = nullptr;
        check(shim_load_xmp(ctx(), doc(), &packet), "Impossible de lire le XMP du PDF");
        if (!packet) return std::nullopt;
        const unsigned char* data = nullptr;
        auto size = shim_buffer_data(ctx(), packet, &data);
        std::optional<std::string> text;
        try {
            text.emplace(reinterpret_cast<const char*>(data), size);
        } catch (...) {
            shim_drop_buffer(ctx(), packet);
            throw;
        }
        shim_drop_buffer(ctx(), packet);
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

std::string field_text(const Field& field) {
    return std::string("« ") + field.label + " »";
}

// UTF-8 into code points; throws on bytes that are not UTF-8 and on what a PDF cannot keep.
std::u32string code_points(const std::string& text, const Field& field) {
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
        if (valid && c >= 0xD800 && c <= 0xDFFF) {
            char code[8];
            std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(c));
            throw std::runtime_error("Le champ " + field_text(field) +
                                     " contient un demi-caractère UTF-16 isolé (U+" + code +
                                     ") : ce n'est pas un texte valide");
        }
        if (!valid || c < smallest[extra] || c > 0x10FFFF)
            throw std::runtime_error("La valeur du champ " + field_text(field) +
                                     " n'est pas un texte UTF-8 valide");
        // Readers stop a text at its first NUL: what follows would be lost to them.
        if (c == 0)
            throw std::runtime_error("Le champ " + field_text(field) +
                                     " contient un caractère nul (U+0000), qu'un PDF ne peut pas "
                                     "garder dans ses métadonnées");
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
std::string pdf_text_string(const std::string& text, const Field& field) {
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

std::string editable_value(const nlohmann::ordered_json& meta_input, const Field& field) {
    auto member = meta_input.find(field.name);
    if (member == meta_input.end() || member->is_null()) return {};
    if (!member->is_string())
        throw std::runtime_error("La valeur du champ " + field_text(field) + " doit être un texte");
    return member->get<std::string>();
}

extern "C" int append_to_string(void* opaque, const void* data, size_t len) {
    try {
        static_cast<std::string*>(opaque)->append(static_cast<const char*>(data), len);
        return 0;
    } catch (...) {
        return 1;
    }
}

// A PDF name or a text from MuPDF (a C string) as UTF-8: bytes that are not UTF-8 are read as
// Latin-1.
std::string as_utf8(std::string_view bytes) {
    try {
        code_points(std::string(bytes), editable_fields[0]);
        return std::string(bytes);
    } catch (const std::exception&) {
    }
    std::string text;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
        } else {
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

extern "C" int add_entry(void* opaque, const char* key, const char* value) {
    try {
        (*static_cast<nlohmann::ordered_json*>(opaque))[as_utf8(key)] = as_utf8(value);
        return 0;
    } catch (...) {
        return 1;
    }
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
    // The Info entries the set does not name already, for reading only.
    static constexpr const char* named[] = {"Title",   "Author",   "Subject",      "Keywords",
                                            "Creator", "Producer", "CreationDate", "ModDate"};
    auto extra = nlohmann::ordered_json::object();
    pdf.check(shim_list_info(pdf.ctx(), pdf.doc(), named, std::size(named), add_entry, &extra),
              "Impossible de lire les métadonnées du PDF");
    metadata["extra"] = std::move(extra);
    return metadata;
}

namespace {

// What one edit writes: the six values as text and as PDF strings, and the XMP packet edited
// (nothing when the PDF has no XMP, or XMP that cannot be edited soundly).
struct Edit {
    Values values;
    Values encoded;
    std::optional<std::string> xmp;
};

// MuPDF can write a file that it cannot read back (found by fuzzing: a damaged encrypted PDF
// came back asking for a password, another with its strings still enciphered under a dropped
// /Encrypt): the result goes to the page only once it opens with all its pages and gives back
// the values and the XMP packet just stored; an update appended to intact bytes must also open
// without a repair, or its cross-references were wrong.
std::string checked(std::string result, int pages, const Edit& edit, bool must_be_intact) {
    bool readable = false;
    try {
        OpenPdf reread(result);
        readable = reread.pages() == pages && !(must_be_intact && reread.repaired());
        for (size_t i = 0; readable && i < editable_fields.size(); ++i)
            readable =
                reread.lookup((std::string("info:") + editable_fields[i].info_key).c_str()) ==
                edit.values[i];
        readable = readable && (!edit.xmp || reread.xmp() == edit.xmp);
    } catch (const std::exception&) {
    }
    if (!readable) fail("Ce PDF est endommagé : sa version modifiée ne pourrait pas être relue");
    return result;
}

// The whole document written again, so that the old values are not left in the file.
std::string rewrite_whole(const OpenPdf& pdf, const Edit& edit, size_t size_hint) {
    shim_load_all_objects(pdf.ctx(), pdf.doc());  // any repair now, not in the write
    const bool repaired_before_write = pdf.repaired();
    for (size_t i = 0; i < editable_fields.size(); ++i)
        pdf.check(shim_set_info(pdf.ctx(), pdf.doc(), editable_fields[i].info_key,
                                edit.encoded[i].data(), edit.encoded[i].size()),
                  "Impossible de modifier les métadonnées du PDF");
    if (edit.xmp)
        pdf.check(shim_store_xmp(pdf.ctx(), pdf.doc(), edit.xmp->data(), edit.xmp->size()),
                  "Impossible de modifier le XMP du PDF");
    std::string out;
    out.reserve(size_hint + (1 << 16));
    pdf.check(shim_write_full(pdf.ctx(), pdf.doc(), append_to_string, &out),
              "Impossible d'écrire le PDF modifié");
    if (!repaired_before_write && pdf.repaired())
        fail("Ce PDF est endommagé : les métadonnées modifiées n'ont pas pu être enregistrées");
    return checked(std::move(out), pdf.pages(), edit, false);
}

// The edit appended to the original bytes as an incremental update: the way for a signed PDF,
// and for one whose whole rewrite failed (`rewrite_failure`), which is then what a refusal says.
std::string append_update(const OpenPdf& pdf, const std::string& pdf_bytes, const Edit& edit,
                          const std::optional<std::string>& rewrite_failure) {
    std::vector<shim_info_entry> entries;
    for (size_t i = 0; i < editable_fields.size(); ++i)
        entries.push_back(
            {editable_fields[i].info_key, edit.encoded[i].data(), edit.encoded[i].size()});
    const bool ends_with_eol =
        !pdf_bytes.empty() && (pdf_bytes.back() == '\n' || pdf_bytes.back() == '\r');
    fz_buffer* appended = nullptr;
    auto status =
        shim_append_update(pdf.ctx(), pdf.doc(), entries.data(), static_cast<int>(entries.size()),
                           edit.xmp ? edit.xmp->data() : nullptr, edit.xmp ? edit.xmp->size() : 0,
                           static_cast<int64_t>(pdf_bytes.size()), ends_with_eol, &appended);
    if (status != SHIM_UPDATE_WRITTEN) {
        if (rewrite_failure) throw std::runtime_error(*rewrite_failure);
        if (status == SHIM_UPDATE_FAILED) fail("Impossible d'écrire le PDF modifié", pdf.ctx());
        if (status == SHIM_UPDATE_NO_XREF)
            fail(
                "Ce PDF signé est endommagé : sa table des objets est illisible, et le réécrire "
                "en entier rendrait ses signatures invalides");
        fail(
            "Ce PDF signé est chiffré d'une façon que PDF Tamsel ne sait pas écrire : ses "
            "métadonnées ne peuvent pas être modifiées sans rendre ses signatures invalides");
    }
    std::string out;
    try {
        const unsigned char* data = nullptr;
        auto size = shim_buffer_data(pdf.ctx(), appended, &data);
        out.reserve(pdf_bytes.size() + size);
        out = pdf_bytes;
        out.append(reinterpret_cast<const char*>(data), size);
    } catch (...) {
        shim_drop_buffer(pdf.ctx(), appended);
        throw;
    }
    shim_drop_buffer(pdf.ctx(), appended);
    return checked(std::move(out), pdf.pages(), edit, !pdf.repaired());
}

}  // namespace

std::string set_metadata(const std::string& pdf_bytes, const nlohmann::ordered_json& meta_input) {
    if (!meta_input.is_object() && !meta_input.is_null())
        throw std::runtime_error("Les métadonnées envoyées doivent former un objet");
    Edit edit;
    for (size_t i = 0; i < editable_fields.size(); ++i) {
        if (meta_input.is_object()) edit.values[i] = editable_value(meta_input, editable_fields[i]);
        edit.encoded[i] = pdf_text_string(edit.values[i], editable_fields[i]);
        if (edit.values[i].empty()) edit.encoded[i].clear();  // an empty field has no entry
    }

    OpenPdf pdf(pdf_bytes);
    std::array<XmpField, editable_fields.size()> fields;
    for (size_t i = 0; i < editable_fields.size(); ++i) {
        auto before = pdf.lookup((std::string("info:") + editable_fields[i].info_key).c_str());
        fields[i] = {edit.values[i], edit.values[i] != before};
    }
    if (auto packet = pdf.xmp()) {
        edit.xmp =
            update_xmp(*packet, {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5],
                                 xmp_date(pdf.lookup(FZ_META_INFO_MODIFICATIONDATE))});
        // What strict XMP readers would refuse does not go out.
        if (edit.xmp && !is_well_formed_xml(*edit.xmp))
            fail("Impossible de modifier le XMP du PDF : le résultat ne serait pas du XML valide");
    }

    int is_signed = 0;
    pdf.check(shim_is_signed(pdf.ctx(), pdf.doc(), &is_signed),
              "Impossible de lire les signatures du PDF");
    // A signature covers the bytes as they are: only an update appended to them keeps it valid.
    // Where a whole rewrite fails, the update needs nothing of the objects it would have
    // rewritten.
    if (is_signed) return append_update(pdf, pdf_bytes, edit, std::nullopt);
    try {
        return rewrite_whole(pdf, edit, pdf_bytes.size());
    } catch (const std::exception& error) {
        // Opened again as it was: the failed rewrite changed, and may have repaired, its copy.
        std::string rewrite_failure = error.what();
        return append_update(OpenPdf(pdf_bytes), pdf_bytes, edit, rewrite_failure);
    }
}

}  // namespace tamsel::documents
