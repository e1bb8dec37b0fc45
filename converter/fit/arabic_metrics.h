#pragma once
// Widths of Arabic text as the word processor shapes it: each letter in the form its neighbours
// join it in, lam and alef as their one ligature.

#include <cstddef>
#include <string_view>

namespace tamsel::converter {

// Whether `c` is in the Arabic block, whose letters are shaped by their neighbours.
bool is_arabic(char32_t c);

// Advance in em of `text[i]`, a character of the Arabic block, in the form it takes in `text`
// (in reading order); 0 for an alef that joins the lam before it into their ligature.
double arabic_advance_em(bool bold, std::u32string_view text, size_t i);

}  // namespace tamsel::converter
