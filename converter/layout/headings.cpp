#include "converter/layout/headings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>

namespace tamsel::converter::structure {

namespace {

// Letters and digits only, ASCII case folded; other bytes of UTF-8 text are kept as they are.
std::string normalized(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x80)
            out += static_cast<char>(c);
        else if (std::isalnum(c))
            out += static_cast<char>(std::tolower(c));
    }
    return out;
}

// A letter of some script: not a digit, punctuation, an arrow or other symbol, a glyph of a
// symbol font (private use) or a glyph the PDF gives no character for. A form's "▶ 43" is no
// heading.
bool has_letter(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? lead : lead & (0x7F >> n);
        for (size_t k = 1; k < n && i + k < s.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (c < 0x80 ? std::isalpha(static_cast<int>(c)) != 0
                     : c >= 0xC0 && c != 0xD7 && c != 0xF7 && !(c >= 0x2000 && c < 0x2C00) &&
                           !(c >= 0xE000 && c < 0xF900) && !(c >= 0xFFF0 && c <= 0xFFFF))
            return true;
    }
    return false;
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
            const std::string text = normalized(p.text);
            // Titles are often shortened in the outline, or the number left out of it.
            const bool same =
                text == title ||
                (text.size() <= 3 * title.size() + 8 && text.find(title) != std::string::npos) ||
                (title.size() <= 3 * text.size() + 8 && text.size() >= 4 &&
                 title.find(text) != std::string::npos);
            if (same && p.lines <= 4) {
                levels[i] = std::clamp(entry.level, 1, kMaxHeadingLevel);
                ++matched;
                break;
            }
        }
    }
    if (matched * 2 < outline.size() || matched == 0) return {};
    return levels;
}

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

    auto short_enough = [](const HeadingCandidate& p) {
        return p.lines <= 3 && p.text.size() <= 160 && has_letter(p.text);
    };
    // The candidate classes: each size clearly above the body, and bold at the body size.
    std::map<int, size_t> class_chars;
    constexpr int kBoldClass = -1;
    auto class_of = [&](const HeadingCandidate& p) -> std::optional<int> {
        if (!short_enough(p)) return std::nullopt;
        if (p.size >= body_size * 1.15 && p.size - body_size >= 1.0) return key(p.size);
        if (p.bold && std::abs(p.size - body_size) <= body_size * 0.15 && p.lines <= 2 &&
            p.text.size() <= 100)
            return kBoldClass;
        return std::nullopt;
    };
    for (const auto& p : paragraphs)
        if (auto c = class_of(p)) class_chars[*c] += p.text.size();
    std::vector<int> ranked;
    for (const auto& [c, chars] : class_chars) {
        // A class holding a large share of the text is a second body, not headings.
        const double share = static_cast<double>(chars) / static_cast<double>(total);
        if (share <= (c == kBoldClass ? 0.10 : 0.25)) ranked.push_back(c);
    }
    // Largest size first; bold at body size last.
    std::sort(ranked.begin(), ranked.end(), [](int a, int b) { return a > b; });
    std::map<int, int> level_of;
    for (size_t i = 0; i < ranked.size(); ++i)
        level_of[ranked[i]] = std::min(static_cast<int>(i) + 1, kMaxHeadingLevel);
    for (size_t i = 0; i < paragraphs.size(); ++i)
        if (auto c = class_of(paragraphs[i]); c && level_of.count(*c)) levels[i] = level_of[*c];
    return levels;
}

}  // namespace tamsel::converter::structure
