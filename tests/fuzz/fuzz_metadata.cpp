// get_metadata and set_metadata through Api, on any bytes given as the PDF: every call answers a
// well-formed result record, and a successful edit reads back what it stored.

#include <cstdint>
#include <string>

#include "app/api.h"
#include "app/payload.h"
#include "fuzz_check.h"

using namespace tamsel;

namespace {

// Non-ASCII, quotes, brackets and one empty field: what escaping in the Info dictionary meets.
const Json kEdit = {{"title", "Rapport d'été — « version 2 » (brouillon)"},
                    {"author", "Zoé Lefèvre\\Équipe"},
                    {"subject", ""},
                    {"keywords", "pdf, métadonnées, ( ) < > [ ] { } / %"},
                    {"creator", "PDF Tamsel"},
                    {"producer", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"}};

}  // namespace

// Reads the input, edits it, then reads the edited copy. Refusing the input is a valid answer to
// the first two calls, but once an edit succeeds its result must be readable. A broken promise
// aborts inside check, so returning 0 means that all held.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Api api;
    const std::string payload = encode_base64({reinterpret_cast<const char*>(data), size});

    const Json read = api.get_metadata(payload);
    fuzz::check_record_shape(read);
    if (read["success"].get<bool>()) {
        fuzz::check(read["metadata"].is_object(), "metadata is an object", fuzz::shown(read));
        // Each field is text except "extra", which holds a nested object whose own values must be
        // text.
        for (const auto& [field, value] : read["metadata"].items()) {
            if (field != "extra") {
                fuzz::check(value.is_string(), "every metadata value is text", field);
                continue;
            }
            fuzz::check(value.is_object(), "the extra Info entries are an object", field);
            for (const auto& [key, text] : value.items())
                fuzz::check(text.is_string(), "every extra Info entry is text", key);
        }
    }

    // Tried even when the read above failed: the edit must give a well-formed record for
    // unreadable input too.
    const Json edited = api.set_metadata(payload, "fuzz.pdf", kEdit);
    fuzz::check_record_shape(edited);
    if (!edited["success"].get<bool>()) return 0;
    fuzz::check(edited["filename"] == "fuzz.pdf", "the filename comes back unchanged");

    // The record's file is already base64, so it goes back in as a payload without encoding it
    // again.
    const Json reread = api.get_metadata(edited["file"].get<std::string>());
    fuzz::check_record_shape(reread);
    // Checked before the loop, which needs the metadata that a failure record does not have.
    fuzz::check(reread["success"].get<bool>(), "the rewritten PDF can be read",
                fuzz::shown(reread));
    for (const auto& [field, value] : kEdit.items()) {
        // Skips the empty subject: how an empty field reads back is left open here.
        if (value.get<std::string>().empty()) continue;
        // A field absent from the metadata falls back to "", which differs from the non-empty
        // value expected, so a lost edit is reported through check rather than by a JSON
        // exception.
        fuzz::check(reread["metadata"].value(field, "") == value, "an edit reads back",
                    field + ": " + fuzz::shown(reread["metadata"]));
    }
    return 0;
}
