#include "converter/analyse/page_furniture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string_view>

namespace tamsel::converter::structure {

namespace {

constexpr double kBand = 0.12;    // share of the page height searched at top and bottom
constexpr double kSameSpot = 10;  // points: the same line may move this much between pages

// A number in a line's text: a run of digits, or a roman numeral that is the line's only word
// ("xii", "- iv -"; in "Part II" the numeral names a part, though it counts as well).
struct NumberToken {
    size_t begin = 0, end = 0;  // bytes of the text
    long value = -1;            // -1: too long to be a page number
    NumberStyle style = NumberStyle::arabic;
};

bool ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The value of a roman numeral written the usual way (in one case), else 0.
long roman_value(std::string_view word) {
    if (word.empty() || word.size() > 12) return 0;
    const bool lower = word[0] >= 'a';
    static const std::pair<int, const char*> steps[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string lowered;
    for (char c : word) {
        if ((c >= 'a') != lower) return 0;
        lowered += static_cast<char>(lower ? c : c - 'A' + 'a');
    }
    long value = 0;
    size_t at = 0;
    for (const auto& [amount, letters] : steps) {
        const std::string_view l(letters);
        while (lowered.compare(at, l.size(), l) == 0 && at < lowered.size()) {
            value += amount;
            at += l.size();
        }
    }
    // Canonical only: what the value writes back as ("iiii" and "mix" read as words).
    if (at != lowered.size()) return 0;
    std::string again;
    long rest = value;
    for (const auto& [amount, letters] : steps)
        while (rest >= amount) again += letters, rest -= amount;
    return again == lowered && value < 100 ? value : 0;
}

std::vector<NumberToken> number_tokens(const std::string& text) {
    std::vector<NumberToken> out;
    size_t words = 0;
    NumberToken roman;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        size_t end = i;
        if (c >= '0' && c <= '9') {
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
            out.push_back({i, end, end - i <= 9 ? std::stol(text.substr(i, end - i)) : -1});
        } else if (ascii_letter(c) || static_cast<unsigned char>(c) >= 0x80) {
            while (end < text.size() &&
                   (ascii_letter(text[end]) || static_cast<unsigned char>(text[end]) >= 0x80))
                ++end;
            ++words;
            if (const long value = roman_value(std::string_view(text).substr(i, end - i)))
                roman = {i, end, value,
                         c >= 'a' ? NumberStyle::lower_roman : NumberStyle::upper_roman};
        } else {
            ++end;
        }
        i = end;
    }
    if (words == 1 && roman.end > 0) {
        out.push_back(roman);
        std::sort(out.begin(), out.end(),
                  [](const NumberToken& a, const NumberToken& b) { return a.begin < b.begin; });
    }
    return out;
}

// The text with each number as '#' and spaces collapsed, and the numbers taken out.
std::string signature(const std::string& text, std::vector<NumberToken>* numbers) {
    const std::vector<NumberToken> tokens = number_tokens(text);
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < text.size();) {
        if (next < tokens.size() && tokens[next].begin == i) {
            out += '#';
            i = tokens[next++].end;
            continue;
        }
        const char c = text[i++];
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (numbers) *numbers = tokens;
    return out;
}

struct Occurrence {
    int page, line;
    double offset;  // from the page's top (header) or bottom (footer) edge
    std::vector<NumberToken> numbers;
};

struct Group {
    bool top;
    std::string sig;
    std::vector<Occurrence> seen;
};

// Pieces of the first occurrence's text, each number replaced by what it stands for.
std::vector<FurniturePiece> pieces_of(const std::string& text,
                                      const std::vector<FieldKind>& kinds) {
    std::vector<FurniturePiece> out;
    auto literal = [&](std::string_view s) {
        if (s.empty()) return;
        if (!out.empty() && out.back().field == FieldKind::none)
            out.back().text += s;
        else
            out.push_back({std::string(s), FieldKind::none});
    };
    const std::vector<NumberToken> tokens = number_tokens(text);
    size_t at = 0;
    for (size_t k = 0; k < tokens.size(); ++k) {
        literal(std::string_view(text).substr(at, tokens[k].begin - at));
        const FieldKind kind = k < kinds.size() ? kinds[k] : FieldKind::none;
        if (kind == FieldKind::none)
            literal(
                std::string_view(text).substr(tokens[k].begin, tokens[k].end - tokens[k].begin));
        else
            out.push_back({"", kind});
        at = tokens[k].end;
    }
    literal(std::string_view(text).substr(at));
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
// slide's number, reaching lower, keeps the number in the page), the other repeated lines
// aside: at most one
// page in this many may have something beyond it.
constexpr int kCrowdedPagesOneIn = 5;
bool outermost(const Group& g, const std::vector<FurnitureInput>& pages,
               const std::set<std::pair<int, int>>& repeated, bool page_number) {
    int crowded = 0;
    for (const Occurrence& o : g.seen) {
        const Rect& b = pages[o.page].lines[o.line].box;
        const auto& lines = pages[o.page].lines;
        for (int l = 0; l < static_cast<int>(lines.size()); ++l) {
            if (repeated.count({o.page, l})) continue;
            const Rect& other = lines[l].box;
            // Beside a page number at the top on its row is not beyond it (a running head next
            // to it). At the bottom it still is: the notes of the page end there, and they must
            // keep the page's text in order above them.
            const bool beyond = page_number && g.top ? other.y0 < b.y0 - 1
                                : g.top              ? other.y0 < b.y1 - 1
                                                     : other.y1 > b.y0 + 1;
            if (beyond) {
                ++crowded;
                break;
            }
        }
    }
    return crowded * kCrowdedPagesOneIn <= static_cast<int>(g.seen.size());
}

constexpr double kNextLine = 0.5;  // lines of a cell are closer than this share of their height

// Whether the line stands in a row of a table that runs on into the page's body (its heading row,
// repeated on each page): a vertical rule crosses the row between its first and last pieces (the
// lines beside it, and those of its cells' other lines) and leaves the band of furniture.
bool ruled_into_body(const FurnitureInput& page, int l, bool top) {
    const Rect& b = page.lines[l].box;
    double x0 = b.x0, x1 = b.x1;
    for (const FurnitureInput::Line& other : page.lines)
        if (!other.text.empty() && other.box.y0 < b.y1 + kNextLine * b.height() &&
            other.box.y1 > b.y0 - kNextLine * b.height())
            x0 = std::min(x0, other.box.x0), x1 = std::max(x1, other.box.x1);
    const double band = page.height * (top ? kBand : 1 - kBand);
    for (const Rect& r : page.vertical_rules)
        if (r.cx() > x0 && r.cx() < x1 && r.y0 <= b.cy() && r.y1 >= b.cy() &&
            (top ? r.y1 > band : r.y0 < band))
            return true;
    return false;
}

// A group is a table's row where more than half its occurrences are.
bool in_table(const Group& g, const std::vector<FurnitureInput>& pages) {
    size_t ruled = 0;
    for (const Occurrence& o : g.seen) ruled += ruled_into_body(pages[o.page], o.line, g.top);
    return 2 * ruled > g.seen.size();
}

// Four occurrences in five must agree that a number counts the pages: a page or two may show
// another one (a title page, a page numbered by hand).
constexpr int kAgreeingOccurrences = 4;
constexpr int kOfOccurrences = 5;

// Occurrences in a row whose k-th number counts with the page in one style: value minus page
// index constant.
struct CountingRun {
    int first_page = 0, last_page = 0;
    long offset = 0;
    NumberStyle style = NumberStyle::arabic;
    int seen = 0;
};

std::vector<CountingRun> counting_runs(const Group& g, size_t k) {
    std::vector<CountingRun> runs;
    const size_t count = g.seen.front().numbers.size();
    for (const Occurrence& o : g.seen) {
        if (o.numbers.size() != count || o.numbers[k].value < 0) continue;
        const long offset = o.numbers[k].value - o.page;
        const NumberStyle style = o.numbers[k].style;
        if (!runs.empty() && runs.back().offset == offset && runs.back().style == style) {
            runs.back().last_page = o.page;
            ++runs.back().seen;
        } else {
            runs.push_back({o.page, o.page, offset, style, 1});
        }
    }
    return runs;
}

// Where the numbering of `runs` starts again: each run of two occurrences or more from the page
// after the run before it ends, unless it only goes on with that run; no start below 0 (the
// pages before show numbers the PDF does not, as the word processor counts them from 1).
std::vector<NumberingRestart> restarts_of(const std::vector<CountingRun>& runs) {
    std::vector<NumberingRestart> out;
    const CountingRun* previous = nullptr;
    for (const CountingRun& run : runs) {
        if (run.seen < 2) continue;
        if (previous && previous->offset == run.offset && previous->style == run.style) {
            previous = &run;
            continue;
        }
        int page = previous ? previous->last_page + 1 : 0;
        if (run.offset + page < 1)
            page = std::min(run.first_page, static_cast<int>(1 - run.offset));
        out.push_back({page, static_cast<int>(run.offset + page), run.style});
        previous = &run;
    }
    return out;
}

// What the k-th number of a group's text stands for: the page number when it varies and four
// occurrences in five agree that it counts the pages, in runs of two or more that may start
// again (their restarts go to `restarts`), the page count when it never varies and always
// equals it, else itself.
FieldKind number_kind(const Group& g, size_t k, int page_count,
                      std::vector<NumberingRestart>* restarts) {
    const Occurrence& first = g.seen.front();
    const size_t count = first.numbers.size();
    const int n = static_cast<int>(g.seen.size());
    const bool varies = std::any_of(g.seen.begin(), g.seen.end(), [&](const Occurrence& o) {
        return o.numbers.size() == count && o.numbers[k].value != first.numbers[k].value;
    });
    const std::vector<CountingRun> runs = counting_runs(g, k);
    int counted = 0;
    for (const CountingRun& run : runs)
        if (run.seen >= 2) counted += run.seen;
    if (varies && counted * kOfOccurrences >= n * kAgreeingOccurrences) {
        *restarts = restarts_of(runs);
        return FieldKind::page;
    }
    const bool arabic = first.numbers[k].style == NumberStyle::arabic;
    const bool all_count = std::all_of(g.seen.begin(), g.seen.end(), [&](const Occurrence& o) {
        return o.numbers.size() == count && o.numbers[k].value == page_count;
    });
    if (!varies && arabic && all_count) return FieldKind::num_pages;
    return FieldKind::none;
}

struct NumberedLine {
    int page, line;
    bool top;
};

// A running head is words: numbers beside the page number are a form's fields or a table's.
constexpr int kHeadLetters = 3;
bool worded(const std::string& text) {
    int letters = 0;
    for (unsigned char c : text) letters += ascii_letter(static_cast<char>(c)) || c >= 0xC0;
    return letters >= kHeadLetters;
}

// Whether `box` stands on the row of `number`: their middles this close (a share of the
// taller one's height), their heights alike.
constexpr double kRowCentres = 0.25;
constexpr double kRowHeights = 1.6;
bool on_row_of(const Rect& box, const Rect& number) {
    const double taller = std::max(box.height(), number.height());
    const double lower = std::min(box.height(), number.height());
    return lower > 0 && taller <= kRowHeights * lower &&
           std::abs(box.cy() - number.cy()) <= kRowCentres * taller;
}

// Whether line `l` is the topmost (or lowest) thing on its page, furniture aside: a footnote
// or the last line of the text beside the page number is not.
bool outermost_line(const FurnitureInput& page, int l, bool top, const std::vector<bool>& removed) {
    const Rect& b = page.lines[l].box;
    for (int o = 0; o < static_cast<int>(page.lines.size()); ++o) {
        if (o == l || removed[o]) continue;
        const Rect& other = page.lines[o].box;
        if (top ? other.y0 < b.y0 - 1 : other.y1 > b.y1 + 1) return false;
    }
    return true;
}

// Running heads: a line that shares its row with a page number at the top of a page is
// furniture too, though its text changes from chapter to chapter. Each page keeps its own
// furniture lines, running heads included, for a header or footer of its own where the common
// one would show it something else.
void take_running_heads(const std::vector<FurnitureInput>& pages,
                        const std::vector<NumberedLine>& numbered, Furniture& result,
                        std::vector<std::vector<FurnitureLine>> own_header,
                        std::vector<std::vector<FurnitureLine>> own_footer) {
    for (const NumberedLine& n : numbered) {
        if (!n.top) continue;  // see outermost(): at the bottom a line beside it stays
        const FurnitureInput& page = pages[n.page];
        const Rect& number = page.lines[n.line].box;
        // The whole row goes, or none of it: a row that keeps other things (a form's fields)
        // is part of the page.
        std::vector<int> heads;
        bool whole_row = true;
        for (int l = 0; l < static_cast<int>(page.lines.size()); ++l) {
            const FurnitureInput::Line& line = page.lines[l];
            if (result.removed[n.page][l] || !on_row_of(line.box, number)) continue;
            if (worded(line.text) && outermost_line(page, l, n.top, result.removed[n.page]))
                heads.push_back(l);
            else
                whole_row = false;
        }
        if (!whole_row) continue;
        for (int l : heads) {
            result.removed[n.page][l] = true;
            own_header[n.page].push_back(
                {{{page.lines[l].text, FieldKind::none}}, n.page, l, page.lines[l].box});
        }
    }
    result.page_header = std::move(own_header);
    result.page_footer = std::move(own_footer);
}

// Whether the text opens with a number of a few digits and a space: a note's mark.
constexpr size_t kLongestNoteMark = 3;
bool opens_with_mark(const std::string& text) {
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return false;
    const size_t end = text.find_first_not_of("0123456789", start);
    return end != start && end != std::string::npos && end - start <= kLongestNoteMark &&
           text[end] == ' ';
}

// A page alone repeats nothing: its footer is the lowest line, by itself on its row near the
// foot of the page, words and no number alone nor a note's mark, set apart from everything
// above by more than its own height (a last line of text is closer).
void take_lone_footer(const FurnitureInput& page, Furniture& result) {
    int lowest = -1;
    for (int l = 0; l < static_cast<int>(page.lines.size()); ++l)
        if (lowest < 0 || page.lines[l].box.y1 > page.lines[lowest].box.y1) lowest = l;
    if (lowest < 0) return;
    const FurnitureInput::Line& footer = page.lines[lowest];
    if (footer.box.y0 < page.height * (1 - kBand) || !worded(footer.text) ||
        opens_with_mark(footer.text))
        return;
    for (int l = 0; l < static_cast<int>(page.lines.size()); ++l) {
        const Rect& other = page.lines[l].box;
        if (l != lowest && other.y1 > footer.box.y0 - footer.box.height()) return;
    }
    FurnitureLine line{{{footer.text, FieldKind::none}}, 0, lowest, footer.box};
    result.removed[0][lowest] = true;
    result.footer.push_back(line);
    result.page_footer.assign(1, {line});
}

}  // namespace

bool on_one_row(const Rect& a, const Rect& b) {
    constexpr double kSameRow = 2;     // points between the middles, at least...
    constexpr double kRowShare = 0.3;  // ... or this share of the taller line's height
    return std::abs(a.cy() - b.cy()) <=
           std::max(kSameRow, kRowShare * std::max(a.height(), b.height()));
}

void leave_lines_furniture_ignores(FurnitureInput& page) {
    auto unclear = [](const FurnitureInput::Line& line) {
        return !(std::isfinite(line.box.y0) && std::isfinite(line.box.y1) &&
                 line.box.y0 <= line.box.y1);
    };
    if (std::any_of(page.lines.begin(), page.lines.end(), unclear)) return;
    // A repeated line lies within a band; a line beyond one (outermost), on its row
    // (take_running_heads, on_row_of) or above a running head (outermost_line) reaches into
    // it; the lines beside one (ruled_into_body) may reach a share of its height past it.
    const double top = page.height * kBand, bottom = page.height * (1 - kBand);
    double reach_top = top, reach_bottom = bottom;
    for (const FurnitureInput::Line& line : page.lines) {
        if (line.text.empty()) continue;
        if (line.box.y1 <= top)
            reach_top = std::max(reach_top, line.box.y1 + kNextLine * line.box.height());
        if (line.box.y0 >= bottom)
            reach_bottom = std::min(reach_bottom, line.box.y0 - kNextLine * line.box.height());
    }
    std::erase_if(page.lines, [&](const FurnitureInput::Line& line) {
        return line.box.y0 > reach_top && line.box.y1 < reach_bottom;
    });
    page.lines.shrink_to_fit();  // held until every page is read
}

namespace {

// The search on the lines given, numbered as they are given.
Furniture find_in(const std::vector<FurnitureInput>& pages) {
    Furniture result;
    result.removed.resize(pages.size());
    for (size_t p = 0; p < pages.size(); ++p)
        result.removed[p].assign(pages[p].lines.size(), false);
    const int page_count = static_cast<int>(pages.size());
    const int needed = std::max(2, (page_count + 1) / 2);
    if (page_count == 1) take_lone_footer(pages.front(), result);
    if (page_count < 2) return result;

    const std::vector<Group> groups = repeated_lines(pages);
    std::set<std::pair<int, int>> repeated;
    for (const Group& g : groups)
        if (static_cast<int>(g.seen.size()) >= needed)
            for (const Occurrence& o : g.seen) repeated.insert({o.page, o.line});

    bool page_number_set = false;
    std::set<int> pages_with_furniture;
    // Each page's own furniture lines, and where its page numbers stand.
    std::vector<std::vector<FurnitureLine>> own_header(pages.size()), own_footer(pages.size());
    std::vector<NumberedLine> numbered;
    for (const Group& g : groups) {
        if (static_cast<int>(g.seen.size()) < needed) continue;
        const Occurrence& first = g.seen.front();
        std::vector<FieldKind> kinds;
        std::vector<NumberingRestart> restarts, found;
        for (size_t k = 0; k < first.numbers.size(); ++k) {
            kinds.push_back(number_kind(g, k, page_count, &found));
            if (kinds.back() == FieldKind::page && restarts.empty()) restarts = std::move(found);
        }
        const bool counts = std::find(kinds.begin(), kinds.end(), FieldKind::page) != kinds.end();
        if (!outermost(g, pages, repeated, counts) || in_table(g, pages)) continue;
        if (counts && !page_number_set) {
            result.numbering = std::move(restarts);
            if (!result.numbering.empty() && result.numbering.front().page == 0)
                result.first_page_number = result.numbering.front().start;
            page_number_set = true;
        }
        auto line_of = [&](const Occurrence& o) {
            return FurnitureLine{pieces_of(pages[o.page].lines[o.line].text, kinds), o.page, o.line,
                                 pages[o.page].lines[o.line].box};
        };
        (g.top ? result.header : result.footer).push_back(line_of(first));
        for (const Occurrence& o : g.seen) {
            result.removed[o.page][o.line] = true;
            pages_with_furniture.insert(o.page);
            (g.top ? own_header : own_footer)[o.page].push_back(line_of(o));
            if (counts) numbered.push_back({o.page, o.line, g.top});
        }
    }
    take_running_heads(pages, numbered, result, own_header, own_footer);
    // Rows top to bottom, each read left to right.
    auto order = [](const FurnitureLine& a, const FurnitureLine& b) {
        return on_one_row(a.box, b.box) ? a.box.x0 < b.box.x0 : a.box.cy() < b.box.cy();
    };
    std::sort(result.header.begin(), result.header.end(), order);
    std::sort(result.footer.begin(), result.footer.end(), order);
    for (auto* own : {&result.page_header, &result.page_footer})
        for (auto& lines : *own) std::sort(lines.begin(), lines.end(), order);
    result.first_page_differs = !pages_with_furniture.empty() && !pages_with_furniture.count(0);
    return result;
}

}  // namespace

Furniture find_furniture(const std::vector<FurnitureInput>& pages) {
    Furniture result = find_in(pages);
    // Back to each line's place among all of its page's.
    for (size_t p = 0; p < pages.size(); ++p) {
        std::vector<bool> removed(static_cast<size_t>(pages[p].count), false);
        for (size_t l = 0; l < result.removed[p].size(); ++l)
            if (result.removed[p][l]) removed[static_cast<size_t>(pages[p].lines[l].index)] = true;
        result.removed[p] = std::move(removed);
    }
    auto renumber = [&](std::vector<FurnitureLine>& lines) {
        for (FurnitureLine& line : lines)
            line.line =
                pages[static_cast<size_t>(line.page)].lines[static_cast<size_t>(line.line)].index;
    };
    renumber(result.header);
    renumber(result.footer);
    for (auto* own : {&result.page_header, &result.page_footer})
        for (auto& lines : *own) renumber(lines);
    return result;
}

}  // namespace tamsel::converter::structure
