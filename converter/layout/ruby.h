#pragma once
// Ruby (furigana): the small kana printed over kanji to give their reading, or beside them in
// vertical writing. Read as lines of their own they would make a line of readings before each
// line of text; they are kept with the characters they read instead.

#include <optional>

#include "converter/model/page.h"

namespace tamsel::converter {

// The page with its ruby lines taken out and each reading set on the span of the characters it
// reads (Span::ruby), that span cut out of its line; nullopt when the page has no ruby. A line
// of small kana goes to the text under it only when every piece of it sits tight over kanji no
// wider than itself: a line of small text that is a block of its own stays a line.
std::optional<PageModel> with_ruby_attached(const PageModel& page);

}  // namespace tamsel::converter
