#include "converter/layout/margin_notes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

#include "converter/analyse/measure.h"
#include "converter/model/characters.h"

namespace tamsel::converter::layout {
namespace {

// A note has at most this many letters (a name, a date, a few words).
constexpr size_t max_note_chars = 40;
// The strip ends this far (points) before the body's edge, at least.
constexpr double min_strip_gap = 1;
// The strip is at most this share of the body's measure wide...
constexpr double max_strip_share = 0.35;
// ... and its notes hold at most this share of the page's letters.
constexpr double max_notes_chars_share = 0.25;
// Notes level with a body line (within this, points) on more than this share of the body's
// lines are a table's first column, or a list's keys.
constexpr double level_slack = 1;
constexpr double max_level_share = 0.3;
// A number level with a body line that starts within this many of its sizes after it is that
// line's label (a section's number in the contents, a heading's hanging number, a line's
// number): the page's strip is no margin.
constexpr double label_gap_sizes = 1.5;
// A note is set at least at this share of the body's size; smaller text is a drawing's.
constexpr double min_note_size_share = 0.4;
// A page with fewer body lines than this has no measure to speak of.
constexpr size_t min_body_lines = 3;

size_t letters(const Line& line) {
    size_t n = 0;
    for (const Span& s : line.spans)
        for (char32_t c : s.text) n += is_space(c) ? 0 : 1;
    return n;
}

// The body's left edge: where the lines holding most of the page's letters start.
double body_left(const std::vector<const Line*>& lines) {
    std::map<long, size_t> at;
    for (const Line* l : lines) at[std::lround(l->box.x0)] += letters(*l);
    auto most = std::max_element(at.begin(), at.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    return static_cast<double>(most->first) - 0.5;
}

// Digits, roman numerals and the dots and brackets around them.
bool is_number(const Line& line) {
    const std::u32string_view numeral = U"0123456789.()ivxlcdmIVXLCDM";
    for (const Span& s : line.spans)
        for (char32_t c : s.text)
            if (!is_space(c) && numeral.find(c) == std::u32string_view::npos) return false;
    return true;
}

// A label ending in a colon introduces the text beside it ("NOTES:" on a form).
bool ends_with_colon(const Line& line) {
    for (auto s = line.spans.rbegin(); s != line.spans.rend(); ++s)
        for (auto c = s->text.rbegin(); c != s->text.rend(); ++c)
            if (!is_space(*c)) return *c == U':';
    return false;
}

bool beside(const Rect& note, const Rect& body) {
    const double reach = note.height();
    return body.y0 < note.y1 + reach && body.y1 > note.y0 - reach;
}

}  // namespace

std::vector<bool> find_margin_notes(const std::vector<const Line*>& candidates) {
    std::vector<bool> notes(candidates.size(), false);
    if (candidates.size() < min_body_lines + 1) return notes;
    const double left = body_left(candidates);
    Rect strip, body;
    size_t note_chars = 0, all_chars = 0;
    for (size_t i = 0; i < candidates.size(); i++) {
        const Line& l = *candidates[i];
        const size_t n = letters(l);
        all_chars += n;
        notes[i] = l.box.x1 <= left - min_strip_gap && n <= max_note_chars;
        if (notes[i]) {
            strip.include(l.box);
            note_chars += n;
        } else {
            body.include(l.box);
        }
    }
    auto none = [&] { return std::vector<bool>(candidates.size(), false); };
    if (strip.empty() || body.empty()) return none();
    // A body read from the right ends its lines on the left, and a document read from the right
    // sets its page numbers and running heads there: neither is a note in the left margin.
    size_t rtl = 0, body_letters = 0;
    for (size_t i = 0; i < candidates.size(); i++)
        for (const Span& s : candidates[i]->spans)
            for (char32_t c : s.text) {
                if (notes[i] && is_rtl(c)) return none();
                if (!notes[i]) rtl += is_rtl(c), body_letters += is_space(c) ? 0 : 1;
            }
    if (2 * rtl > body_letters) return none();
    std::vector<double> body_sizes;
    for (size_t i = 0; i < candidates.size(); i++)
        if (!notes[i]) body_sizes.push_back(line_size(*candidates[i]));
    const double body_size = median(body_sizes);
    size_t body_lines = 0, level = 0;
    for (size_t i = 0; i < candidates.size(); i++) {
        if (notes[i]) continue;
        const Line& l = *candidates[i];
        body_lines++;
        // Text of the body reaching into the strip: the strip is no margin (a column, a table).
        if (l.box.x0 < strip.x1 + min_strip_gap) return none();
    }
    for (size_t i = 0; i < candidates.size(); i++) {
        if (!notes[i]) continue;
        const Line& note = *candidates[i];
        if (line_size(note) < min_note_size_share * body_size || ends_with_colon(note))
            return none();
        bool by_body = false, level_with_body = false;
        for (size_t j = 0; j < candidates.size(); j++) {
            if (notes[j]) continue;
            const Line& l = *candidates[j];
            by_body = by_body || beside(note.box, l.box);
            if (std::fabs(l.baseline - note.baseline) > level_slack) continue;
            if (is_number(note) && l.box.x0 - note.box.x1 <= label_gap_sizes * line_size(note))
                return none();
            level_with_body = true;
        }
        if (!by_body) return none();
        level += level_with_body ? 1 : 0;
    }
    const bool narrow = strip.width() <= max_strip_share * (body.x1 - left);
    const bool few = static_cast<double>(note_chars) <= max_notes_chars_share * all_chars;
    const bool sparse = static_cast<double>(level) <= max_level_share * body_lines;
    if (body_lines < min_body_lines || !narrow || !few || !sparse) return none();
    return notes;
}

}  // namespace tamsel::converter::layout
