#pragma once
// The document's vocabulary: the words it writes whole, which decide the hyphens at line ends.

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "converter/model/page.h"

namespace tamsel::converter {

// The words written whole inside lines across the document (lower case), and the compounds
// among them ("well-known"): they tell a hyphen that splits a word at a line end from one that
// belongs to a compound or a command-line option, which stays.
struct DocumentWords {
    std::unordered_map<std::u32string, int> words;
    std::unordered_set<std::u32string> compounds;
};
DocumentWords collect_words(const std::vector<PageModel>& pages);
// Adds the words of one page, but for its lines marked in `left_out` (when given).
void collect_page_words(const PageModel& page, const std::vector<bool>* left_out,
                        DocumentWords& found);

// Whether the hyphen ending `before` stays when the line goes on with `after`: it does in a
// compound ("x-axis", "one-to-one", "--no-save", "well-known" when the document writes it so or
// has both words but not the joined one), and goes when it only splits a word for the line end.
// Without `words`, only what the two pieces show decides.
bool keeps_line_end_hyphen(std::u32string_view before, std::u32string_view after,
                           const DocumentWords* words);

}  // namespace tamsel::converter
