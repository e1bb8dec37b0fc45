#pragma once
// Classes of characters the passes after extraction tell apart: scripts, spaces, letters and
// their case, hyphens, bullets.

#include <string>
#include <string_view>

namespace tamsel::converter {

inline bool is_cjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x2FFFF);
}
inline bool is_rtl(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF);
}
inline bool is_space(char32_t c) {
    return c == ' ' || c == 0xA0 || c == '\t';
}
inline bool is_lower(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7) ||
           (c >= 0x100 && c <= 0x24F && (c & 1));
}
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
inline bool is_bullet(char32_t c) {
    return c == 0x2022 || c == 0x25CF || c == 0x25AA || c == 0x25A0 || c == 0x2013 || c == 0x2014 ||
           c == 0x25E6 || c == 0x2023 || c == 0x2043 || c == 0x00B7 || c == 0xF0B7 || c == 0x27A2 ||
           c == 0x25B8;
}
// Braces and brackets, their drawn pieces, and a glyph the PDF gives no character for (a form's
// brace is often one).
inline bool is_tall_bracket(char32_t c) {
    return c == '{' || c == '}' || c == '[' || c == ']' || c == '(' || c == ')' ||
           (c >= 0x239B && c <= 0x23AD) || c == 0xFFFD;
}

}  // namespace tamsel::converter
