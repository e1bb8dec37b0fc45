#pragma once
// Classes of characters that several passes ask about (spaces, list bullets, letters, glyphs of
// symbol fonts) and UTF-8, so that each question has one answer across the engine.

#include <string>
#include <string_view>

namespace tamsel::converter {

// A space between words: the space, the no-break space and the tab.
bool is_space(char32_t c);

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
bool is_symbol_font_glyph(char32_t c);

// A letter of some script: not a digit, punctuation, an arrow or other symbol, a glyph of a
// symbol font or a glyph the PDF gives no character for.
bool is_script_letter(char32_t c);

std::string to_utf8(std::u32string_view text);
void append_utf8_char(std::string& out, char32_t c);
// Malformed sequences become U+FFFD.
std::u32string from_utf8(std::string_view text);
// Characters (code points) in UTF-8 text.
size_t count_chars(std::string_view utf8);

}  // namespace tamsel::converter
