/*
 * Sorts code points into bullets and script letters and converts text between UTF-32 and UTF-8.
 * Both bullet questions are answered from one constant table, is_bullet by way of bullet_kind, so
 * a glyph added there reaches both. to_utf8 builds its result through append_utf8_char, and
 * from_utf8 goes the other way, replacing what it cannot decode instead of failing. No function
 * keeps state between calls.
 */
#include "converter/model/characters.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tamsel::converter {

namespace {

// The size must follow the entries: too many do not compile, and too few leave zeroed pairs that
// match U+0000 with kind none. Order is free, as the lookup is a linear search by code point.
constexpr std::array<std::pair<char32_t, BulletKind>, 25> kBullets{{
    {0x2022, BulletKind::strong},  // •
    {0x25E6, BulletKind::strong},  // ◦
    {0x25AA, BulletKind::strong},  // ▪
    {0x25AB, BulletKind::strong},  // ▫
    {0x25A0, BulletKind::strong},  // ■
    {0x25A1, BulletKind::strong},  // □
    {0x25CF, BulletKind::strong},  // ●
    {0x25CB, BulletKind::strong},  // ○
    {0x2023, BulletKind::strong},  // ‣
    {0x2043, BulletKind::strong},  // ⁃
    {0x2219, BulletKind::strong},  // ∙
    {0x27A2, BulletKind::strong},  // ➢
    {0x25BA, BulletKind::strong},  // ►
    {0x25B8, BulletKind::strong},  // ▸
    {0x2713, BulletKind::strong},  // ✓
    {0x25C6, BulletKind::strong},  // ◆
    {0x2756, BulletKind::strong},  // ❖
    {0x27A4, BulletKind::strong},  // ➤
    {0xF0B7, BulletKind::strong},  // Symbol's bullet
    {0xF0A7, BulletKind::strong},  // Wingdings' square
    {0x00B7, BulletKind::dash},    // ·
    {0x2013, BulletKind::dash},    // –
    {0x2014, BulletKind::dash},    // —
    {U'-', BulletKind::ascii},    {U'*', BulletKind::ascii},
}};

}  // namespace

BulletKind bullet_kind(char32_t c) {
    const auto* it = std::find_if(kBullets.begin(), kBullets.end(),
                                  [c](const auto& bullet) { return bullet.first == c; });
    return it == kBullets.end() ? BulletKind::none : it->second;
}

bool is_bullet(char32_t c) {
    const BulletKind kind = bullet_kind(c);
    return kind == BulletKind::strong || kind == BulletKind::dash;
}

// Works by exclusion above ASCII: what falls in none of the four ranges below counts as a letter,
// so scripts need no listing.
bool is_script_letter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool latin1_sign = c < 0xC0 || c == 0xD7 || c == 0xF7;
    const bool punctuation_or_symbol = c >= 0x2000 && c < 0x2C00;
    const bool private_use = c >= 0xE000 && c < 0xF900;
    const bool specials = c >= 0xFFF0 && c <= 0xFFFF;  // U+FFFD: a glyph without a character
    return !latin1_sign && !punctuation_or_symbol && !private_use && !specials;
}

void append_utf8_char(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+2022 becomes E2 80 A2.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) append_utf8_char(out, c);
    return out;
}

std::u32string from_utf8(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the length; 0 marks a continuation byte or a lead of F8
        // and above.
        const size_t len = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
        // Checked before the loop so that a sequence cut off by the end is never read past it.
        bool ok = len > 0 && i + len <= s.size();
        // The shift drops the length bits: for three bytes 0x7F >> 3 is 0x0F.
        char32_t c = len == 1 ? lead : lead & (0x7F >> len);
        for (size_t k = 1; ok && k < len; k++) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            ok = (next >> 6) == 2;
            c = (c << 6) | (next & 0x3F);
        }
        out.push_back(ok ? c : 0xFFFD);
        // A failure skips one byte only, so decoding resumes at the next possible lead; a
        // truncated E2 80 gives two U+FFFD.
        i += ok ? len : 1;
    }
    return out;
}

// Counts the bytes that are not continuations (10xxxxxx), so C3 A9 is one. In malformed text the
// count can differ from from_utf8's length, where a stray continuation byte becomes a character.
size_t count_chars(std::string_view utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace tamsel::converter
