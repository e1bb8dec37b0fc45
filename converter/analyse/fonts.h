#pragma once
// The families a PDF's fonts belong to, and what a word processor needs to know of each to show
// it or a sensible stand-in.

#include <string>
#include <string_view>

namespace tamsel::converter {

// A family found on the machines of those who read the documents (Office's and LibreOffice's
// fonts, their metric twins): what the font table says of it.
struct FamilyFacts {
    const char* name;
    const char* panose;    // the ten PANOSE bytes, in hexadecimal
    const char* kind;      // w:family: roman, swiss, modern, script, decorative
    bool fixed_pitch;      // every glyph as wide
    bool symbol;           // a symbol font (charset 02), not text
    const char* alt_name;  // the family shown where this one is missing
    bool metric_twin;      // readers lacking it have a twin as wide (Carlito for Calibri...)
};

// The family of a PDF font name: subset prefix ("ABCDEF+") and style ("-Bold", ",Italic",
// "MT", "PS") removed, the standard PDF names (Helvetica, Times, Courier) by the families metric
// equal to them.
// `resolve_aliases`: false keeps a standard name as the family (Helvetica).
std::string family_name(const std::string& pdf_name, bool resolve_aliases = true);

// The facts of a family readers have, or null.
const FamilyFacts* known_family(std::string_view family);

// The family a run is written in: the PDF's own where readers have it or the document carries
// its font file (`carried`, that file's family), else the usual family of its kind (sans,
// serif, monospaced), marked as a substitute.
struct FontChoice {
    std::string family;
    bool substitute = false;  // the reader sees other glyphs than the PDF's
    // A family readers may lack, with no twin as wide, is fitted as its stand-in would be.
    std::string stand_in;  // empty where readers see the family's own glyphs
    bool fitted() const { return substitute || !stand_in.empty(); }
    const std::string& measured_as() const { return stand_in.empty() ? family : stand_in; }
};
FontChoice choose_font(const std::string& pdf_name, bool serif, bool monospaced,
                       const std::string& carried = {});

}  // namespace tamsel::converter
