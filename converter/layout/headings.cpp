#include "converter/layout/headings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>

#include "converter/model/characters.h"
#include "converter/model/list_markers.h"

namespace tamsel::converter::structure {

namespace {

// Letters and digits only, ASCII case folded; other bytes of UTF-8 text are kept as they are,
// but for soft hyphens, which the title does not show.
std::string normalized(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xAD)
            i++;
        else if (c >= 0x80)
            out += static_cast<char>(c);
        else if (std::isalnum(c))
            out += static_cast<char>(std::tolower(c));
    }
    return out;
}

// Whether the text holds a letter of some script, not only digits, punctuation and symbols: a
// form's "▶ 43" is no heading.
bool has_letter(const std::string& s) {
    const std::u32string text = from_utf8(s);
    return std::any_of(text.begin(), text.end(), is_script_letter);
}

// Whether the paragraph opens with a bullet: beside another such, a list's item, however large
// or bold (the key points under a report's title).
bool starts_with_bullet(const std::string& s) {
    const std::optional<ListMarker> m = parse_list_marker(s);
    if (!m || m->kind != ListKind::bullet) return false;
    const std::u32string glyph = from_utf8(m->glyph);
    return glyph.size() == 1 && bullet_kind(glyph[0]) == BulletKind::strong;
}

// Titles are often shortened in the outline, or the number left out of it: a paragraph matches
// a title that holds it or that it holds, being at most this many times as long and a few
// characters more, and no shorter than a word.
constexpr size_t kOutlineLengthRatio = 3;
constexpr size_t kOutlineLengthSlack = 8;
constexpr size_t kShortestOutlineMatch = 4;
// A paragraph of more lines is running text that happens to start with a title's words.
constexpr int kMostOutlineHeadingLines = 4;

// Whether the paragraph's text (letters and digits) is the outline's title.
bool same_title(const std::string& text, const std::string& title) {
    return text == title ||
           (text.size() <= kOutlineLengthRatio * title.size() + kOutlineLengthSlack &&
            text.find(title) != std::string::npos) ||
           (title.size() <= kOutlineLengthRatio * text.size() + kOutlineLengthSlack &&
            text.size() >= kShortestOutlineMatch && title.find(text) != std::string::npos);
}

std::vector<int> from_outline(const std::vector<HeadingCandidate>& paragraphs,
                              const std::vector<OutlineEntry>& outline) {
    std::vector<int> levels(paragraphs.size(), 0);
    size_t matched = 0;
    for (const OutlineEntry& entry : outline) {
        const std::string title = normalized(entry.title);
        if (title.empty()) continue;
        for (size_t i = 0; i < paragraphs.size(); ++i) {
            const HeadingCandidate& p = paragraphs[i];
            if (levels[i] != 0 || (entry.page >= 0 && p.page != entry.page)) continue;
            if (same_title(normalized(p.text), title) && p.lines <= kMostOutlineHeadingLines) {
                levels[i] = std::clamp(entry.level, 1, kMaxHeadingLevel);
                ++matched;
                break;
            }
        }
    }
    if (matched * 2 < outline.size() || matched == 0) return {};
    return levels;
}

// A heading is short: a few lines, a few words, some letters.
constexpr int kMostHeadingLines = 3;
constexpr size_t kMostHeadingBytes = 160;
// A size clearly above the body's: by this share and by a point at least.
constexpr double kLargerShare = 1.15;
constexpr double kLargerPt = 1.0;
// Bold text within this share of the body's size, alone on a line or two and shorter still, is a
// heading at the body's size.
constexpr double kBodySizeShare = 0.15;
constexpr int kMostBoldHeadingLines = 2;
constexpr size_t kMostBoldHeadingBytes = 100;
// A class of candidates holding more of the text than this is a second body, not headings.
constexpr double kMostBoldShare = 0.10;
constexpr double kMostLargerShare = 0.25;

}  // namespace

std::vector<int> find_headings(const std::vector<HeadingCandidate>& paragraphs,
                               const std::vector<OutlineEntry>& outline) {
    if (!outline.empty()) {
        std::vector<int> levels = from_outline(paragraphs, outline);
        if (!levels.empty()) return levels;
    }
    std::vector<int> levels(paragraphs.size(), 0);
    // Sizes to the half point, weighted by the characters set in them.
    auto key = [](double size) { return static_cast<int>(std::lround(size * 2)); };
    std::map<int, size_t> chars_by_size;
    size_t total = 0;
    for (const auto& p : paragraphs) {
        chars_by_size[key(p.size)] += p.text.size();
        total += p.text.size();
    }
    if (total == 0) return levels;
    const int body =
        std::max_element(chars_by_size.begin(), chars_by_size.end(), [](auto& a, auto& b) {
            return a.second < b.second;
        })->first;
    const double body_size = body / 2.0;

    // Paragraphs after a bullet beside another such paragraph: items of a list (one alone after
    // a square may be a heading, as Japanese documents mark them).
    std::vector<bool> bulleted(paragraphs.size()), listed(paragraphs.size());
    for (size_t i = 0; i < paragraphs.size(); ++i)
        bulleted[i] = starts_with_bullet(paragraphs[i].text);
    for (size_t i = 0; i < paragraphs.size(); ++i)
        listed[i] = bulleted[i] &&
                    ((i > 0 && bulleted[i - 1]) || (i + 1 < paragraphs.size() && bulleted[i + 1]));
    auto short_enough = [](const HeadingCandidate& p) {
        return p.lines <= kMostHeadingLines && p.text.size() <= kMostHeadingBytes &&
               has_letter(p.text);
    };
    // The candidate classes: each size clearly above the body, and bold at the body size.
    std::map<int, size_t> class_chars;
    constexpr int kBoldClass = -1;
    auto class_of = [&](size_t i) -> std::optional<int> {
        const HeadingCandidate& p = paragraphs[i];
        if (!short_enough(p) || listed[i]) return std::nullopt;
        if (p.size >= body_size * kLargerShare && p.size - body_size >= kLargerPt)
            return key(p.size);
        if (p.bold && std::abs(p.size - body_size) <= body_size * kBodySizeShare &&
            p.lines <= kMostBoldHeadingLines && p.text.size() <= kMostBoldHeadingBytes)
            return kBoldClass;
        return std::nullopt;
    };
    for (size_t i = 0; i < paragraphs.size(); ++i)
        if (auto c = class_of(i)) class_chars[*c] += paragraphs[i].text.size();
    std::vector<int> ranked;
    for (const auto& [c, chars] : class_chars) {
        const double share = static_cast<double>(chars) / static_cast<double>(total);
        if (share <= (c == kBoldClass ? kMostBoldShare : kMostLargerShare)) ranked.push_back(c);
    }
    // Largest size first; bold at body size last.
    std::sort(ranked.begin(), ranked.end(), [](int a, int b) { return a > b; });
    std::map<int, int> level_of;
    for (size_t i = 0; i < ranked.size(); ++i)
        level_of[ranked[i]] = std::min(static_cast<int>(i) + 1, kMaxHeadingLevel);
    for (size_t i = 0; i < paragraphs.size(); ++i)
        if (auto c = class_of(i); c && level_of.count(*c)) levels[i] = level_of[*c];
    return levels;
}

}  // namespace tamsel::converter::structure
