/*
 * Turns the font names found in a PDF into families a word processor can show. A raw name is first
 * cut down to a bare family, then looked up in a small alias table and in a table of known
 * families; both lookups compare normalised keys, so case and spaces don't matter. The choice of
 * the family to write builds on that result: known families are settled by their table entry, the
 * others by prefixes and words in the name together with the serif and monospaced flags. The
 * tables are constant and no state is kept between calls.
 */
#include "converter/analyse/fonts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

namespace tamsel::converter {
namespace {

// A subset font's name starts with six capitals and a plus ("ABCDEF+Arial").
constexpr size_t subset_tag = 6;
// A name this short is a family's whole name, whatever it ends with.
constexpr size_t short_name = 4;

// PANOSE values as the families' own OS/2 tables give them.
const FamilyFacts families[] = {
    {"Arial", "020B0604020202020204", "swiss", false, false, "Liberation Sans", true},
    {"Arial Narrow", "020B0606020202030204", "swiss", false, false, "Liberation Sans Narrow", true},
    {"Times New Roman", "02020603050405020304", "roman", false, false, "Liberation Serif", true},
    {"Courier New", "02070309020205020404", "modern", true, false, "Liberation Mono", true},
    {"Calibri", "020F0502020204030204", "swiss", false, false, "Carlito", true},
    {"Cambria", "02040503050406030204", "roman", false, false, "Caladea", true},
    {"Carlito", "020F0502020204030204", "swiss", false, false, "Calibri", true},
    {"Caladea", "02040503050406030204", "roman", false, false, "Cambria", true},
    {"Liberation Sans", "020B0604020202020204", "swiss", false, false, "Arial", true},
    {"Liberation Sans Narrow", "020B0606020202030204", "swiss", false, false, "Arial Narrow", true},
    {"Liberation Serif", "02020603050405020304", "roman", false, false, "Times New Roman", true},
    {"Liberation Mono", "02070409020205020404", "modern", true, false, "Courier New", true},
    {"DejaVu Sans", "020B0603030804020204", "swiss", false, false, "Verdana", true},
    {"DejaVu Sans Mono", "020B0609030804020204", "modern", true, false, "Courier New", true},
    {"DejaVu Serif", "02060603050605020204", "roman", false, false, "Times New Roman", true},
    {"Segoe UI", "020B0502040204020203", "swiss", false, false, "Arial", false},
    {"Verdana", "020B0604030504040204", "swiss", false, false, "DejaVu Sans", false},
    {"Tahoma", "020B0604030504040204", "swiss", false, false, "DejaVu Sans", false},
    {"Trebuchet MS", "020B0603020202020204", "swiss", false, false, "Arial", false},
    {"Century Gothic", "020B0502020202020204", "swiss", false, false, "Arial", false},
    {"Georgia", "02040502050405020303", "roman", false, false, "Times New Roman", false},
    {"Garamond", "02020404030301010803", "roman", false, false, "Times New Roman", false},
    {"Book Antiqua", "02040602050305030304", "roman", false, false, "Times New Roman", false},
    {"Palatino Linotype", "02040502050505030304", "roman", false, false, "Times New Roman", false},
    {"Consolas", "020B0609020204030204", "modern", true, false, "Courier New", false},
    {"Symbol", "05050102010706020507", "roman", false, true, "Symbol", true},
    {"Wingdings", "05000000000000000000", "auto", false, true, "Wingdings", false},
};

// The standard PDF fonts, named by the families metric equal to them.
struct Alias {
    // Must be written as key_of gives it, lower case without spaces, since it is compared as it
    // stands.
    const char* key;
    // Returned directly, without a pass through known_family, so it needs the exact spelling used
    // in `families`.
    const char* family;
};
const Alias aliases[] = {
    {"helvetica", "Arial"},       {"arialmt", "Arial"},
    {"times", "Times New Roman"}, {"timesroman", "Times New Roman"},
    {"courier", "Courier New"},   {"couriernewps", "Courier New"},
};

std::string key_of(std::string_view name) {
    std::string key;
    // The cast to unsigned char matters for bytes of 0x80 and up: std::tolower is undefined for
    // negative values other than EOF.
    for (char c : name)
        if (c != ' ') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

}  // namespace

// Works by successive cuts, so the order counts: "ABCDEF+TimesNewRomanPS-BoldMT" loses its tag,
// then "-BoldMT", then "PS", and the key "timesnewroman" finds "Times New Roman". carry_fonts
// calls it with and without aliases and takes differing results as the sign of a standard font.
std::string family_name(const std::string& pdf_name, bool resolve_aliases) {
    std::string name = pdf_name;
    // The length test comes first: it keeps the index in range and leaves a bare "ABCDEF+" whole
    // rather than empty.
    if (name.size() > subset_tag + 1 && name[subset_tag] == '+' &&
        std::all_of(name.begin(), name.begin() + subset_tag,
                    [](char c) { return c >= 'A' && c <= 'Z'; }))
        name = name.substr(subset_tag + 1);
    // Style suffixes: "Arial-BoldMT", "TimesNewRoman,Italic", "Foo-Regular".
    if (auto cut = name.find_first_of(",-"); cut != std::string::npos) name = name.substr(0, cut);
    // "PSMT" has to be tried before "MT", which would match too and leave "PS" behind.
    for (const char* suffix : {"PSMT", "MT", "PS"})
        if (name.size() > short_name && name.ends_with(suffix)) {
            name.resize(name.size() - std::strlen(suffix));
            break;
        }
    const std::string key = key_of(name);
    // The whole key must match: "TimesTen" is not caught here but by the prefix tests of
    // choose_font.
    for (const Alias& a : aliases)
        if (resolve_aliases && key == a.key) return a.family;
    // Gives the table's spelling, spaces included, in place of the PDF's.
    if (const FamilyFacts* known = known_family(name)) return known->name;
    return name;
}

// The pointer leads into the static table, so it stays valid and is not the caller's to free.
const FamilyFacts* known_family(std::string_view family) {
    const std::string key = key_of(family);
    auto it = std::find_if(std::begin(families), std::end(families),
                           [&](const FamilyFacts& f) { return key_of(f.name) == key; });
    return it == std::end(families) ? nullptr : &*it;
}

// The first rule that applies wins. Calibri has a metric twin and is kept; Georgia has none and
// becomes Times New Roman, marked as a substitute.
FontChoice choose_font(const std::string& pdf_name, bool serif, bool monospaced,
                       const std::string& carried) {
    if (!carried.empty()) return {carried, false, ""};
    const std::string family = family_name(pdf_name);
    // A family with no twin as wide on a reader's machine rewraps there in whatever font stands
    // in for it: it is written as the usual family of its kind, whose widths are known.
    if (const FamilyFacts* known = known_family(family))
        return known->metric_twin ? FontChoice{family, false, ""}
                                  : FontChoice{known->alt_name, true, ""};
    const std::string key = key_of(family);
    // Variants of the standard families ("ArialicHollow", "TimesTen") stand in their family.
    if (key.starts_with("arial") || key.starts_with("helvetica")) return {"Arial", true, ""};
    if (key.starts_with("times")) return {"Times New Roman", true, ""};
    if (key.starts_with("courier")) return {"Courier New", true, ""};
    // Tested before the serif rule, as "cmtt10" also starts with "cm": it gets Courier New, while
    // "cmr10" goes on to Times New Roman. "nimbusmonl" needs its own prefix because it does not
    // contain "mono".
    if (monospaced || key.find("mono") != std::string::npos || key.starts_with("nimbusmon") ||
        key.starts_with("cmtt"))
        return {"Courier New", true, ""};
    if (serif || key.starts_with("cm") || key.starts_with("sfrm") ||
        key.find("roman") != std::string::npos || key.starts_with("nimbusrom") ||
        key.find("serif") != std::string::npos || key.find("mincho") != std::string::npos ||
        key.find("song") != std::string::npos)
        return {"Times New Roman", true, ""};
    return {"Arial", true, ""};
}

}  // namespace tamsel::converter
