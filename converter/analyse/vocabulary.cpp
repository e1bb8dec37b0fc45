#include "converter/analyse/vocabulary.h"

#include "converter/model/characters.h"

namespace tamsel::converter {

DocumentWords collect_words(const std::vector<PageModel>& pages) {
    DocumentWords found;
    for (const PageModel& page : pages) {
        bool after_hyphen =
            false;  // the line before ended with a hyphen: this one's first word is a piece
        for (const Line& line : page.lines) {
            std::u32string text;
            for (const Span& s : line.spans) text += s.text;
            while (!text.empty() && is_space(text.back())) text.pop_back();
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
                bool piece =
                    (i == 0 && after_hyphen) || (j + 1 == text.size() && is_hyphen(text[j]));
                if (!piece) found.words[word]++;
                if (!previous.empty() && i > 0 && is_hyphen(text[i - 1]))
                    found.compounds.insert(previous + U'-' + word);
                previous = word;
                i = j;
            }
            after_hyphen =
                text.size() >= 2 && is_hyphen(text.back()) && is_letter(text[text.size() - 2]);
        }
    }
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
    return first.size() >= 3 && second.size() >= 3 && words->words.count(first) &&
           words->words.count(second);
}

}  // namespace tamsel::converter
