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

}  // namespace

Furniture find_furniture(const std::vector<FurnitureInput>& pages) {
    Furniture result;
    result.removed.resize(pages.size());
    for (size_t p = 0; p < pages.size(); ++p)
        result.removed[p].assign(pages[p].lines.size(), false);
    const int page_count = static_cast<int>(pages.size());
    const int needed = std::max(2, (page_count + 1) / 2);
    if (page_count < 2) return result;

    std::vector<Group> groups;
    for (int p = 0; p < page_count; ++p) {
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
            else if (same->seen.back().page != p)  // once per page
                same->seen.push_back(occ);
        }
    }

    // A header must be the topmost thing on its pages and a footer the lowest (a logo beside a
    // slide's number keeps the number in the page), the other repeated lines aside.
    std::set<std::pair<int, int>> repeated;
    for (const Group& g : groups)
        if (static_cast<int>(g.seen.size()) >= needed)
            for (const Occurrence& o : g.seen) repeated.insert({o.page, o.line});
    auto outermost = [&](const Group& g) {
        int crowded = 0;
        for (const Occurrence& o : g.seen) {
            const Box& b = pages[o.page].lines[o.line].box;
            const auto& lines = pages[o.page].lines;
            for (int l = 0; l < static_cast<int>(lines.size()); ++l) {
                if (repeated.count({o.page, l})) continue;
                const Box& other = lines[l].box;
                if (g.top ? other.y0 < b.y1 - 1 : other.y1 > b.y0 + 1) {
                    ++crowded;
                    break;
                }
            }
        }
        return crowded * 5 <= static_cast<int>(g.seen.size());
    };

    bool page_number_set = false;
    std::set<int> pages_with_furniture;
    for (const Group& g : groups) {
        if (static_cast<int>(g.seen.size()) < needed || !outermost(g)) continue;
        const Occurrence& first = g.seen.front();
        const size_t runs = first.numbers.size();
        std::vector<FieldKind> kinds(runs, FieldKind::none);
        for (size_t k = 0; k < runs; ++k) {
            // Which of the occurrences agree that this number counts pages (value - index
            // constant), or that it is the page count.
            std::map<long, int> offsets;
            int count_matches = 0;
            for (const Occurrence& o : g.seen) {
                if (o.numbers.size() != runs) continue;
                ++offsets[o.numbers[k] - o.page];
                if (o.numbers[k] == page_count) ++count_matches;
            }
            const auto best =
                std::max_element(offsets.begin(), offsets.end(),
                                 [](auto& a, auto& b) { return a.second < b.second; });
            const int n = static_cast<int>(g.seen.size());
            const bool varies = std::any_of(g.seen.begin(), g.seen.end(), [&](const Occurrence& o) {
                return o.numbers.size() == runs && o.numbers[k] != first.numbers[k];
            });
            if (varies && best->second * 5 >= n * 4) {
                kinds[k] = FieldKind::page;
                if (!page_number_set) {
                    result.first_page_number = static_cast<int>(best->first);
                    page_number_set = true;
                }
            } else if (!varies && count_matches == n) {
                kinds[k] = FieldKind::num_pages;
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
    auto order = [](const FurnitureLine& a, const FurnitureLine& b) {
        return a.box.y0 < b.box.y0 - 2 ||
               (std::abs(a.box.y0 - b.box.y0) <= 2 && a.box.x0 < b.box.x0);
    };
    std::sort(result.header.begin(), result.header.end(), order);
    std::sort(result.footer.begin(), result.footer.end(), order);
    result.first_page_differs = !pages_with_furniture.empty() && !pages_with_furniture.count(0);
    return result;
}

}  // namespace tamsel::converter::structure
