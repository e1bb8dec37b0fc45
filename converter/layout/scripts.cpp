#include "converter/layout/scripts.h"

#include <mupdf/ucdn.h>

#include <algorithm>

namespace tamsel::converter {
namespace {

enum class Direction { right_to_left, left_to_right, number, neutral };

Direction direction_of(char32_t c) {
    switch (ucdn_get_bidi_class(c)) {
        case UCDN_BIDI_CLASS_R:
        case UCDN_BIDI_CLASS_AL:
            return Direction::right_to_left;
        case UCDN_BIDI_CLASS_L:
            return Direction::left_to_right;
        case UCDN_BIDI_CLASS_EN:
        case UCDN_BIDI_CLASS_AN:
            return Direction::number;
        default:
            return Direction::neutral;
    }
}

// A character of the row and the run it comes from; `tab`: the tab before that run.
struct Piece {
    char32_t c;
    size_t run;
    bool tab;
};

bool reads_left_to_right(const Piece& p) {
    if (p.tab) return false;
    Direction d = direction_of(p.c);
    return d == Direction::left_to_right || d == Direction::number;
}

bool is_right_to_left(const Piece& p) {
    return !p.tab && direction_of(p.c) == Direction::right_to_left;
}

// Pieces [begin, end) hold right-to-left text reversed into reading order: the left-to-right
// stretches in it (words, numbers, what lies between them) go back to their own order, and
// the signs that show mirrored in right-to-left text are the ones they show as.
void restore_left_to_right(std::vector<Piece>& pieces, size_t begin, size_t end) {
    for (size_t i = begin; i < end;) {
        if (!reads_left_to_right(pieces[i])) {
            if (!pieces[i].tab) pieces[i].c = ucdn_mirror(pieces[i].c);
            i++;
            continue;
        }
        size_t last = i;
        for (size_t j = i; j < end && !is_right_to_left(pieces[j]); j++)
            if (reads_left_to_right(pieces[j])) last = j;
        std::reverse(pieces.begin() + static_cast<std::ptrdiff_t>(i),
                     pieces.begin() + static_cast<std::ptrdiff_t>(last + 1));
        i = last + 1;
    }
}

void to_reading_order(std::vector<Piece>& pieces, bool from_right) {
    if (from_right) {
        std::reverse(pieces.begin(), pieces.end());
        restore_left_to_right(pieces, 0, pieces.size());
        return;
    }
    // Each stretch of right-to-left text (with what lies between its letters) reads reversed.
    for (size_t i = 0; i < pieces.size();) {
        if (!is_right_to_left(pieces[i])) {
            i++;
            continue;
        }
        size_t last = i;
        for (size_t j = i; j < pieces.size(); j++) {
            if (!pieces[j].tab && direction_of(pieces[j].c) == Direction::left_to_right) break;
            if (is_right_to_left(pieces[j])) last = j;
        }
        std::reverse(pieces.begin() + static_cast<std::ptrdiff_t>(i),
                     pieces.begin() + static_cast<std::ptrdiff_t>(last + 1));
        restore_left_to_right(pieces, i, last + 1);
        i = last + 1;
    }
}

}  // namespace

void put_row_in_reading_order(std::vector<Run>& runs, size_t first_run, size_t first_char) {
    if (first_run >= runs.size()) return;
    std::vector<Piece> pieces;
    int right_to_left = 0, left_to_right = 0;
    for (size_t r = first_run; r < runs.size(); r++) {
        size_t from = r == first_run ? std::min(first_char, runs[r].text.size()) : 0;
        if (runs[r].tab_before && from == 0) pieces.push_back(Piece{'\t', r, true});
        for (size_t i = from; i < runs[r].text.size(); i++) {
            char32_t c = runs[r].text[i];
            pieces.push_back(Piece{c, r, false});
            right_to_left += direction_of(c) == Direction::right_to_left;
            left_to_right += direction_of(c) == Direction::left_to_right;
        }
    }
    if (right_to_left == 0) return;
    to_reading_order(pieces, right_to_left > left_to_right);

    std::vector<Run> source(runs.begin() + static_cast<std::ptrdiff_t>(first_run), runs.end());
    runs.resize(first_run);
    if (first_char > 0) {  // the row goes on from a run the row before began
        runs.push_back(source.front());
        runs.back().text.resize(std::min(first_char, runs.back().text.size()));
    }
    bool tab = false;
    for (const Piece& p : pieces) {
        if (p.tab) {
            tab = true;
            continue;
        }
        const Run& from = source[p.run - first_run];
        RunStyle style = from.style;
        if (style.script == Script::rtl) style.char_spacing = 0;
        if (runs.size() > first_run && !tab && runs.back().style == style &&
            runs.back().link == from.link && runs.back().field == from.field) {
            runs.back().text.push_back(p.c);
            continue;
        }
        runs.push_back(Run{std::u32string(1, p.c), style, from.link, tab, from.field});
        tab = false;
    }
}

}  // namespace tamsel::converter
