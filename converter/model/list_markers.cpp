#include "converter/model/list_markers.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "converter/model/characters.h"

namespace tamsel::converter::structure {

namespace {

bool is_space(std::string_view s, size_t i, size_t* width) {
    if (i < s.size() && (s[i] == ' ' || s[i] == '\t')) return *width = 1, true;
    if (s.substr(i, 2) == "\u00A0") return *width = 2, true;
    return false;
}

// Bytes of spaces from i on.
size_t spaces_at(std::string_view s, size_t i) {
    size_t n = 0, w = 0;
    while (is_space(s, i + n, &w)) n += w;
    return n;
}

int roman_value(std::string_view s) {
    static constexpr std::array<std::pair<std::string_view, int>, 13> kTable{{{"m", 1000},
                                                                              {"cm", 900},
                                                                              {"d", 500},
                                                                              {"cd", 400},
                                                                              {"c", 100},
                                                                              {"xc", 90},
                                                                              {"l", 50},
                                                                              {"xl", 40},
                                                                              {"x", 10},
                                                                              {"ix", 9},
                                                                              {"v", 5},
                                                                              {"iv", 4},
                                                                              {"i", 1}}};
    std::string lower(s);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int value = 0;
    size_t i = 0;
    for (const auto& [numeral, v] : kTable) {
        int repeats = 0;
        while (lower.compare(i, numeral.size(), numeral) == 0 && repeats < 3)
            value += v, i += numeral.size(), ++repeats;
    }
    return i == lower.size() && value > 0 && value < 40 ? value : 0;
}

// The bullet at `pos` of the text, if one starts there: its UTF-8 bytes and kind.
std::optional<std::pair<std::string_view, BulletKind>> bullet_at(std::string_view text,
                                                                 size_t pos) {
    if (pos >= text.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[pos]);
    const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string_view glyph = text.substr(pos, len);
    const std::u32string c = from_utf8(glyph);
    const BulletKind kind = c.size() == 1 ? bullet_kind(c[0]) : BulletKind::none;
    if (kind == BulletKind::none) return std::nullopt;
    return std::pair(glyph, kind);
}

// Whether a strong bullet starts at `pos`: glued to another, a glyph of a row of them ("◆◆◆",
// "□□□"), not an item's marker ("•-v", "•2017-02-08", "•*.tfm" are items).
bool strong_bullet_at(std::string_view text, size_t pos) {
    const std::u32string c = from_utf8(text.substr(pos, 4));
    return !c.empty() && bullet_kind(c[0]) == BulletKind::strong;
}

// Whether a capitalised word starts at `pos`: after a wide number ("10.", "11."), the tab a word
// processor sets between the number and the text may shrink to nothing. A lone capital ("1.L."
// in running text) is no item's text.
bool word_at(std::string_view text, size_t pos) {
    const std::u32string c = from_utf8(text.substr(pos, 8));
    return c.size() >= 2 && is_letter(c[0]) && !is_lower(c[0]) && is_lower(c[1]);
}

// A longer number at a paragraph's start is a year, an amount or a code, not an item's number.
constexpr size_t kMostNumberDigits = 3;

}  // namespace

std::optional<ListMarker> parse_list_marker(std::string_view text) {
    size_t pos = spaces_at(text, 0);
    ListMarker m;
    if (const auto bullet = bullet_at(text, pos)) {
        const auto [glyph, kind] = *bullet;
        const size_t after = pos + glyph.size();
        const size_t gap = spaces_at(text, after);
        if (after + gap >= text.size()) return std::nullopt;
        // Glued to its text, only a strong bullet is one, and not before another.
        if (gap == 0 && (kind != BulletKind::strong || strong_bullet_at(text, after)))
            return std::nullopt;
        m.kind = ListKind::bullet;
        m.glyph = std::string(glyph);
        m.length = after + gap;
        return m;
    }
    if (pos < text.size() && text[pos] == '(') m.prefix.push_back('('), ++pos;
    size_t end = pos;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
    const std::string_view body = text.substr(pos, end - pos);
    if (body.empty() || end >= text.size()) return std::nullopt;
    const char suffix = text[end];
    if (suffix != '.' && suffix != ')') return std::nullopt;
    if (!m.prefix.empty() && suffix != ')') return std::nullopt;
    m.suffix = std::string(1, suffix);
    const bool digits =
        std::all_of(body.begin(), body.end(), [](char c) { return c >= '0' && c <= '9'; });
    const size_t gap = spaces_at(text, end + 1);
    if (end + 1 + gap >= text.size()) return std::nullopt;
    if (gap == 0 && !(digits && word_at(text, end + 1))) return std::nullopt;
    m.length = end + 1 + gap;

    const bool lower =
        std::all_of(body.begin(), body.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    const bool upper =
        std::all_of(body.begin(), body.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (digits) {
        if (body.size() > kMostNumberDigits) return std::nullopt;
        m.kind = ListKind::decimal;
        m.value = std::stoi(std::string(body));
        return m;
    }
    if (!lower && !upper) return std::nullopt;
    if (const int r = roman_value(body)) {
        m.kind = lower ? ListKind::lower_roman : ListKind::upper_roman;
        m.value = r;
        if (body.size() == 1) m.letter_value = std::tolower(body[0]) - 'a' + 1;
        return m;
    }
    if (body.size() != 1) return std::nullopt;
    m.kind = lower ? ListKind::lower_letter : ListKind::upper_letter;
    m.value = std::tolower(body[0]) - 'a' + 1;
    return m;
}

}  // namespace tamsel::converter::structure
