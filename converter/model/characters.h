#pragma once
// Classes of characters that several passes ask about (scripts, spaces, letters and their case,
// hyphens, list bullets, glyphs of symbol fonts) and UTF-8, so that each question has one answer
// across the engine.

#include <string>
#include <string_view>

namespace tamsel::converter {

// A space between words: the space, the no-break space and the tab.
inline bool is_space(char32_t c) {
    return c == ' ' || c == 0xA0 || c == '\t';
}

// Chinese, Japanese and Korean text, which breaks after any character.
inline bool is_cjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x2FFFF);
}
// Han, kana, and the punctuation and full-width forms set among them: text written without
// spaces between its words (not hangul, which Korean writes with spaces).
inline bool is_written_unspaced(char32_t c) {
    const bool hangul = (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x3130 && c <= 0x318F);
    return is_cjk(c) && !hangul;
}
// The letter that stretches a joint of Arabic script.
constexpr char32_t arabic_tatweel = 0x0640;
// Hebrew and Arabic, written right to left.
inline bool is_rtl(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF);
}
// Case of the Latin letters, the accented ones included (Latin-1, Latin Extended-A and -B).
inline bool is_lower(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7) ||
           (c >= 0x100 && c <= 0x24F && (c & 1));
}
// A Latin letter, as around a hyphen that may split a word.
inline bool is_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0x24F);
}
inline char32_t to_lower(char32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    if (c >= 0x100 && c <= 0x24F && !(c & 1)) return c + 1;
    return c;
}
inline std::u32string lower_word(std::u32string_view word) {
    std::u32string out(word);
    for (char32_t& c : out) c = to_lower(c);
    return out;
}
inline bool is_hyphen(char32_t c) {
    return c == '-' || c == 0x2010;
}
// Where a word may break with a hyphen, shown only when it does.
inline constexpr char32_t soft_hyphen_char = 0xAD;
// Braces and brackets, their drawn pieces, and a glyph the PDF gives no character for (a form's
// brace is often one).
inline bool is_tall_bracket(char32_t c) {
    return c == '{' || c == '}' || c == '[' || c == ']' || c == '(' || c == ')' ||
           (c >= 0x239B && c <= 0x23AD) || c == 0xFFFD;
}

// How surely a glyph at the start of a paragraph marks a list item.
enum class BulletKind {
    none,    // no bullet
    strong,  // never ordinary text at a paragraph's start: "•", "▪", "►", "✓", "□"
    dash,    // the typographic dashes and the middle dot: bullets of many lists, text too
    ascii,   // the keyboard's stand-ins "-" and "*", as often text as bullets
};

// The one table of bullet glyphs, which layout (where a paragraph starts) and the list finder
// (what makes a list) both read.
BulletKind bullet_kind(char32_t c);

// A glyph that starts a list item by itself at the start of a line: every bullet but the
// keyboard's stand-ins.
bool is_bullet(char32_t c);

// A glyph of a symbol font (Symbol, Wingdings) in the private-use area that such fonts map
// their characters to; it has no Unicode meaning of its own.
inline bool is_symbol_font_glyph(char32_t c) {
    return c >= 0xF000 && c <= 0xF0FF;
}

// A letter of any script (is_letter knows Latin only): not a digit, punctuation, an arrow or
// other symbol, a glyph of a symbol font or a glyph the PDF gives no character for.
bool is_script_letter(char32_t c);

std::string to_utf8(std::u32string_view text);
void append_utf8_char(std::string& out, char32_t c);
// Malformed sequences become U+FFFD.
std::u32string from_utf8(std::string_view text);
// Characters (code points) in UTF-8 text.
size_t count_chars(std::string_view utf8);

}  // namespace tamsel::converter
