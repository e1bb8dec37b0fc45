#include "converter/layout/lists.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace tamsel::converter::structure {

namespace {

struct BulletGlyph {
    std::string_view utf8;
    bool strong;  // a glyph that is never ordinary text at a paragraph start
};

constexpr std::array<BulletGlyph, 22> kBullets{{
    {"\u2022", true}, {"\u25E6", true}, {"\u25AA", true},  {"\u25AB", true},  {"\u25A0", true},
    {"\u25A1", true}, {"\u25CF", true}, {"\u25CB", true},  {"\u2023", true},  {"\u2043", true},
    {"\u2219", true}, {"\u27A2", true}, {"\u25BA", true},  {"\u25B8", true},  {"\u2713", true},
    {"\uF0B7", true}, {"\uF0A7", true}, {"\u00B7", false}, {"\u2013", false}, {"\u2014", false},
    {"-", false},     {"*", false},
}};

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

bool is_weak_bullet(const std::string& glyph) {
    for (const auto& b : kBullets)
        if (b.utf8 == glyph) return !b.strong;
    return true;
}

bool is_number_kind(ListKind k) {
    return k != ListKind::bullet;
}

// What the marker reads as when it stands where `level` expects a marker; nullopt if it fits
// no such reading.
std::optional<int> value_as(const ListMarker& m, const ListLevel& level) {
    if (m.prefix != level.prefix || m.suffix != level.suffix) return std::nullopt;
    if (m.kind == level.kind) return m.kind == ListKind::bullet ? 0 : m.value;
    const bool letter_read =
        m.letter_value > 0 &&
        ((m.kind == ListKind::lower_roman && level.kind == ListKind::lower_letter) ||
         (m.kind == ListKind::upper_roman && level.kind == ListKind::upper_letter));
    if (letter_read) return m.letter_value;
    return std::nullopt;
}

ListLevel level_from(const ListMarker& m, const ListParagraph& p) {
    ListLevel level;
    level.kind = m.kind;
    level.prefix = m.prefix;
    level.suffix = m.suffix;
    level.start = m.value;
    // A lone letter that is also a numeral ("v.", "x)") starts a lettered list unless it is "i".
    if (m.letter_value > 0 && m.value != 1) {
        level.kind =
            m.kind == ListKind::lower_roman ? ListKind::lower_letter : ListKind::upper_letter;
        level.start = m.letter_value;
    }
    if (m.kind == ListKind::bullet) {
        level.glyph = m.glyph;
        level.start = 1;
    }
    level.indent = p.text_left >= 0 ? p.text_left : p.left + 18;
    level.hanging = std::max(0.0, level.indent - p.left);
    return level;
}

}  // namespace

std::optional<ListMarker> parse_list_marker(std::string_view text) {
    size_t pos = spaces_at(text, 0);
    ListMarker m;
    for (const auto& b : kBullets) {
        if (text.compare(pos, b.utf8.size(), b.utf8) != 0) continue;
        const size_t after = pos + b.utf8.size();
        const size_t gap = spaces_at(text, after);
        if ((gap == 0 && !b.strong) || after + gap >= text.size()) return std::nullopt;
        m.kind = ListKind::bullet;
        m.glyph = std::string(b.utf8);
        m.length = after + gap;
        return m;
    }
    if (pos < text.size() && text[pos] == '(') m.prefix = "(", ++pos;
    size_t end = pos;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
    const std::string_view body = text.substr(pos, end - pos);
    if (body.empty() || end >= text.size()) return std::nullopt;
    const char suffix = text[end];
    if (suffix != '.' && suffix != ')') return std::nullopt;
    if (!m.prefix.empty() && suffix != ')') return std::nullopt;
    m.suffix = std::string(1, suffix);
    const size_t gap = spaces_at(text, end + 1);
    if (gap == 0 || end + 1 + gap >= text.size()) return std::nullopt;
    m.length = end + 1 + gap;

    const bool digits =
        std::all_of(body.begin(), body.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool lower =
        std::all_of(body.begin(), body.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    const bool upper =
        std::all_of(body.begin(), body.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (digits) {
        if (body.size() > 3) return std::nullopt;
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

ListAnalysis find_lists(const std::vector<ListParagraph>& paragraphs) {
    constexpr double kIndentTolerance = 4;
    ListAnalysis out;
    out.items.resize(paragraphs.size());

    int current = -1;           // list being built
    std::vector<double> lefts;  // marker position of each of its levels
    std::vector<int> last;      // last value seen at each level
    auto start_list = [&](const ListMarker& m, const ListParagraph& p) {
        out.lists.push_back({{level_from(m, p)}});
        current = static_cast<int>(out.lists.size()) - 1;
        lefts = {p.left};
        last = {out.lists.back().levels[0].start};
    };

    for (size_t i = 0; i < paragraphs.size(); ++i) {
        const ListParagraph& p = paragraphs[i];
        const std::optional<ListMarker> m = parse_list_marker(p.text);
        if (!m) {
            // Indented to the items' text: a further paragraph of the item above.
            if (current >= 0 && p.left < out.lists[current].levels[0].indent - kIndentTolerance)
                current = -1;
            continue;
        }
        if (current < 0) {
            start_list(*m, p);
            out.items[i] = {current, 0, m->length};
            continue;
        }
        ListDefinition& list = out.lists[current];
        int level = -1;
        for (size_t l = 0; l < lefts.size(); ++l)
            if (std::abs(p.left - lefts[l]) <= kIndentTolerance) level = static_cast<int>(l);
        if (level < 0 && p.left > lefts.back() && lefts.size() < 9) {
            // A deeper level: the one defined before at that depth if the marker fits it,
            // otherwise defined anew by this item.
            const size_t depth = lefts.size();
            std::optional<int> again;
            if (depth < list.levels.size()) again = value_as(*m, list.levels[depth]);
            if (!again) {
                list.levels.resize(depth);
                list.levels.push_back(level_from(*m, p));
                again = list.levels.back().start;
            }
            lefts.push_back(p.left);
            last.push_back(*again);
            out.items[i] = {current, static_cast<int>(lefts.size()) - 1, m->length};
            continue;
        }
        std::optional<int> value;
        if (level >= 0) value = value_as(*m, list.levels[level]);
        const bool follows =
            value && (!is_number_kind(list.levels[level].kind) || *value == last[level] + 1);
        if (!follows) {
            start_list(*m, p);
            out.items[i] = {current, 0, m->length};
            continue;
        }
        last[level] = *value;
        lefts.resize(level + 1);  // deeper levels start afresh after this item
        last.resize(level + 1);
        out.items[i] = {current, level, m->length};
    }

    // A lone number or dash at a paragraph start is ordinary text; drop such lists and number
    // the rest in order.
    std::vector<int> count(out.lists.size()), renumber(out.lists.size(), -1);
    for (const ListItem& item : out.items)
        if (item.list >= 0) ++count[item.list];
    std::vector<ListDefinition> kept;
    for (size_t l = 0; l < out.lists.size(); ++l) {
        const ListLevel& first = out.lists[l].levels[0];
        const bool strong = first.kind == ListKind::bullet && !is_weak_bullet(first.glyph);
        if (count[l] >= 2 || strong) {
            renumber[l] = static_cast<int>(kept.size());
            kept.push_back(std::move(out.lists[l]));
        }
    }
    for (ListItem& item : out.items)
        if (item.list >= 0 && (item.list = renumber[item.list]) < 0) item = {};
    out.lists = std::move(kept);
    return out;
}

}  // namespace tamsel::converter::structure
