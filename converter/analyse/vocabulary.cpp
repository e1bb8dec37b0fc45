#include "converter/analyse/vocabulary.h"

#include "converter/model/characters.h"

namespace tamsel::converter {
namespace {

// Both pieces of a compound are words of this many letters at least: shorter ones ("co", "re")
// are prefixes as often as words.
constexpr size_t min_compound_piece = 3;

std::u32string line_text(const Line& line) {
    std::u32string text;
    for (const Span& s : line.spans) text += s.text;
    while (!text.empty() && is_space(text.back())) text.pop_back();
    return text;
}

// Adds the words of one line. `after_hyphen`: the line before ended with a hyphen, so this
// one's first word is a piece of a word. The line's own last word before a hyphen is one too.
void add_words(const std::u32string& text, bool after_hyphen, DocumentWords& found) {
    std::u32string previous;  // the word before a hyphen inside the line
    for (size_t i = 0; i < text.size();) {
        if (!is_letter(text[i])) {
            if (!is_hyphen(text[i]) || i == 0 || !is_letter(text[i - 1])) previous.clear();
            i++;
            continue;
        }
        size_t j = i;
        while (j < text.size() && is_letter(text[j])) j++;
        std::u32string word = lower_word(std::u32string_view(text).substr(i, j - i));
        bool piece = (i == 0 && after_hyphen) || (j + 1 == text.size() && is_hyphen(text[j]));
        if (!piece) found.words[word]++;
        if (!previous.empty() && i > 0 && is_hyphen(text[i - 1]))
            found.compounds.insert(previous + U'-' + word);
        previous = word;
        i = j;
    }
}

}  // namespace

void collect_page_words(const PageModel& page, const std::vector<bool>* left_out,
                        DocumentWords& found) {
    bool after_hyphen = false;
    for (size_t i = 0; i < page.lines.size(); i++) {
        if (left_out && i < left_out->size() && (*left_out)[i]) continue;
        const std::u32string text = line_text(page.lines[i]);
        add_words(text, after_hyphen, found);
        after_hyphen =
            text.size() >= 2 && is_hyphen(text.back()) && is_letter(text[text.size() - 2]);
    }
}

DocumentWords collect_words(const std::vector<PageModel>& pages) {
    DocumentWords found;
    for (const PageModel& page : pages) collect_page_words(page, nullptr, found);
    return found;
}

bool keeps_line_end_hyphen(std::u32string_view before, std::u32string_view after,
                           const DocumentWords* words) {
    size_t start = before.size();
    while (start > 0 && is_letter(before[start - 1])) start--;
    std::u32string_view head = before.substr(start);
    size_t end = 0;
    while (end < after.size() && is_letter(after[end])) end++;
    std::u32string_view tail = after.substr(0, end);
    if (head.empty() || tail.empty() || !is_lower(tail.front())) return true;
    if (head.size() == 1 || (start > 0 && is_hyphen(before[start - 1]))) return true;
    if (end < after.size() && is_hyphen(after[end])) return true;
    if (!words) return false;
    std::u32string first = lower_word(head), second = lower_word(tail);
    if (words->words.count(first + second)) return false;
    if (words->compounds.count(first + U'-' + second)) return true;
    return first.size() >= min_compound_piece && second.size() >= min_compound_piece &&
           words->words.count(first) && words->words.count(second);
}

}  // namespace tamsel::converter
