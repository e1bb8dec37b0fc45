#include "converter/analyse/page_furniture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace tamsel::converter::structure {

namespace {

constexpr double kBand = 0.12;    // share of the page height searched at top and bottom
constexpr double kSameSpot = 10;  // points: the same line may move this much between pages

// The text with each run of digits as '#' and spaces collapsed, and the numbers taken out.
std::string signature(const std::string& text, std::vector<long>* numbers) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            size_t end = i;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
            if (numbers) numbers->push_back(end - i <= 9 ? std::stol(text.substr(i, end - i)) : -1);
            out += '#';
            i = end;
        } else if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ') out += ' ';
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

struct Occurrence {
    int page, line;
    double offset;  // from the page's top (header) or bottom (footer) edge
    std::vector<long> numbers;
};

struct Group {
    bool top;
    std::string sig;
    std::vector<Occurrence> seen;
};

// Pieces of the first occurrence's text, each digit run replaced by what it stands for.
std::vector<FurniturePiece> pieces_of(const std::string& text,
                                      const std::vector<FieldKind>& kinds) {
    std::vector<FurniturePiece> out;
    size_t run = 0;
    auto literal = [&](std::string s) {
        if (!out.empty() && out.back().field == FieldKind::none)
            out.back().text += s;
        else
            out.push_back({std::move(s), FieldKind::none});
    };
    for (size_t i = 0; i < text.size();) {
        if (text[i] >= '0' && text[i] <= '9') {
            size_t end = i;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
            const FieldKind k = run < kinds.size() ? kinds[run] : FieldKind::none;
            if (k == FieldKind::none)
                literal(text.substr(i, end - i));
            else
                out.push_back({"", k});
            ++run;
            i = end;
        } else {
            literal(std::string(1, text[i]));
            ++i;
        }
    }
    return out;
}

// The lines near the top or bottom of the pages, grouped with those that read the same (digits
// aside) at about the same place, each group seen at most once per page.
std::vector<Group> repeated_lines(const std::vector<FurnitureInput>& pages) {
    std::vector<Group> groups;
    for (int p = 0; p < static_cast<int>(pages.size()); ++p) {
        const FurnitureInput& page = pages[p];
        for (int l = 0; l < static_cast<int>(page.lines.size()); ++l) {
            const auto& line = page.lines[l];
            const bool top = line.box.y1 <= page.height * kBand;
            const bool bottom = line.box.y0 >= page.height * (1 - kBand);
            if (!top && !bottom) continue;
            Occurrence occ{p, l, top ? line.box.y0 : page.height - line.box.y1, {}};
            const std::string sig = signature(line.text, &occ.numbers);
            if (sig.empty()) continue;
            auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
                return g.top == top && g.sig == sig &&
                       std::abs(g.seen.front().offset - occ.offset) <= kSameSpot;
            });
            if (same == groups.end())
                groups.push_back({top, sig, {occ}});
            else if (same->seen.back().page != p)
                same->seen.push_back(occ);
        }
    }
    return groups;
}

// A header must be the topmost thing on its pages and a footer the lowest (a logo beside a
// slide's number keeps the number in the page), the other repeated lines aside: at most one
// page in this many may have something beyond it.
constexpr int kCrowdedPagesOneIn = 5;
bool outermost(const Group& g, const std::vector<FurnitureInput>& pages,
               const std::set<std::pair<int, int>>& repeated) {
    int crowded = 0;
    for (const Occurrence& o : g.seen) {
        const Rect& b = pages[o.page].lines[o.line].box;
        const auto& lines = pages[o.page].lines;
        for (int l = 0; l < static_cast<int>(lines.size()); ++l) {
            if (repeated.count({o.page, l})) continue;
            const Rect& other = lines[l].box;
            if (g.top ? other.y0 < b.y1 - 1 : other.y1 > b.y0 + 1) {
                ++crowded;
                break;
            }
        }
    }
    return crowded * kCrowdedPagesOneIn <= static_cast<int>(g.seen.size());
}

// Four occurrences in five must agree that a number counts the pages: a page or two may show
// another one (a title page, a page numbered by hand).
constexpr int kAgreeingOccurrences = 4;
constexpr int kOfOccurrences = 5;

// What the k-th number of a group's text stands for: the page number when it varies and four
// occurrences in five agree that it counts the pages (value minus page index constant; that
// constant, the first page's number, goes to `first_number`), the page count when it never varies
// and always equals it, else itself.
FieldKind number_kind(const Group& g, size_t k, int page_count, long* first_number) {
    const Occurrence& first = g.seen.front();
    const size_t runs = first.numbers.size();
    std::map<long, int> offsets;
    int count_matches = 0;
    for (const Occurrence& o : g.seen) {
        if (o.numbers.size() != runs) continue;
        ++offsets[o.numbers[k] - o.page];
        if (o.numbers[k] == page_count) ++count_matches;
    }
    const auto best = std::max_element(offsets.begin(), offsets.end(),
                                       [](auto& a, auto& b) { return a.second < b.second; });
    const int n = static_cast<int>(g.seen.size());
    const bool varies = std::any_of(g.seen.begin(), g.seen.end(), [&](const Occurrence& o) {
        return o.numbers.size() == runs && o.numbers[k] != first.numbers[k];
    });
    if (varies && best->second * kOfOccurrences >= n * kAgreeingOccurrences) {
        *first_number = best->first;
        return FieldKind::page;
    }
    if (!varies && count_matches == n) return FieldKind::num_pages;
    return FieldKind::none;
}

}  // namespace

Furniture find_furniture(const std::vector<FurnitureInput>& pages) {
    Furniture result;
    result.removed.resize(pages.size());
    for (size_t p = 0; p < pages.size(); ++p)
        result.removed[p].assign(pages[p].lines.size(), false);
    const int page_count = static_cast<int>(pages.size());
    const int needed = std::max(2, (page_count + 1) / 2);
    if (page_count < 2) return result;

    const std::vector<Group> groups = repeated_lines(pages);
    std::set<std::pair<int, int>> repeated;
    for (const Group& g : groups)
        if (static_cast<int>(g.seen.size()) >= needed)
            for (const Occurrence& o : g.seen) repeated.insert({o.page, o.line});

    bool page_number_set = false;
    std::set<int> pages_with_furniture;
    for (const Group& g : groups) {
        if (static_cast<int>(g.seen.size()) < needed || !outermost(g, pages, repeated)) continue;
        const Occurrence& first = g.seen.front();
        std::vector<FieldKind> kinds;
        for (size_t k = 0; k < first.numbers.size(); ++k) {
            long first_number = 0;
            kinds.push_back(number_kind(g, k, page_count, &first_number));
            if (kinds.back() == FieldKind::page && !page_number_set) {
                result.first_page_number = static_cast<int>(first_number);
                page_number_set = true;
            }
        }
        FurnitureLine line;
        line.pieces = pieces_of(pages[first.page].lines[first.line].text, kinds);
        line.page = first.page;
        line.line = first.line;
        line.box = pages[first.page].lines[first.line].box;
        (g.top ? result.header : result.footer).push_back(std::move(line));
        for (const Occurrence& o : g.seen) {
            result.removed[o.page][o.line] = true;
            pages_with_furniture.insert(o.page);
        }
    }
    // Lines this close in height (points) stand on one row, read left to right.
    constexpr double kSameRow = 2;
    auto order = [](const FurnitureLine& a, const FurnitureLine& b) {
        return a.box.y0 < b.box.y0 - kSameRow ||
               (std::abs(a.box.y0 - b.box.y0) <= kSameRow && a.box.x0 < b.box.x0);
    };
    std::sort(result.header.begin(), result.header.end(), order);
    std::sort(result.footer.begin(), result.footer.end(), order);
    result.first_page_differs = !pages_with_furniture.empty() && !pages_with_furniture.count(0);
    return result;
}

}  // namespace tamsel::converter::structure
