/*
 * Turns an English MuPDF message into a fixed French phrase, so that no byte of the message itself
 * is returned. The message is lowercased, then searched for the fragments of a table in their
 * order, then for a few words common to syntax errors; when nothing matches, a general sentence is
 * the answer.
 */
#include "error_texts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace tamsel::documents {

namespace {

// A part of MuPDF's message and what it means; the first that matches wins, so the precise
// ones come first.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> known_causes = {{
    {"out of memory", "la mémoire ne suffit pas"},
    {"malloc", "la mémoire ne suffit pas"},
    {"object stream", "un flux d'objets du fichier est incohérent"},
    {"encryption", "son chiffrement n'est pas pris en charge"},
    {"crypt", "son chiffrement n'est pas pris en charge"},
    {"password", "son chiffrement n'est pas pris en charge"},
    {"startxref", "sa table des objets est introuvable"},
    {"xref", "sa table des objets est endommagée"},
    {"trailer", "sa table des objets est endommagée"},
    {"object out of range", "il désigne des objets qui n'existent pas"},
    {"no objects found", "aucun objet PDF n'a pu y être lu"},
    {"page tree", "son arbre des pages est endommagé"},
    {"page", "son arbre des pages est endommagé"},
    {"zlib", "un de ses flux compressés est endommagé"},
    {"flate", "un de ses flux compressés est endommagé"},
    {"decode", "un de ses flux compressés est endommagé"},
    {"eof", "le fichier s'arrête avant sa fin"},
    {"truncated", "le fichier s'arrête avant sa fin"},
    {"cycle", "ses objets se désignent en boucle"},
    {"dict", "un de ses dictionnaires est mal formé"},
}};

// Tried only after known_causes because these words are vague: "invalid page tree" has to give the
// damaged page tree, not a syntax error.
constexpr std::string_view syntax_words[] = {"syntax",          "expected",   "invalid",
                                             "unknown keyword", "unexpected", "not a"};

}  // namespace

std::string pdf_library_failure(std::string_view message) {
    std::string lower(message);
    // The fragments are lowercase, so the message must be too. Taking each byte as unsigned char
    // keeps those above 0x7F from reaching tolower as negative values, which is undefined.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A fragment matches anywhere, even inside a longer word: "startxref" contains "xref", so it
    // has to stand first.
    for (auto [part, cause] : known_causes)
        if (lower.find(part) != std::string::npos) return std::string(cause);
    for (auto word : syntax_words)
        if (lower.find(word) != std::string::npos) return "sa syntaxe est invalide";
    return "la bibliothèque PDF a rencontré une erreur";
}

}  // namespace tamsel::documents
