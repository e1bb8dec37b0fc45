#include "converter/extract/text_mapping.h"

#include <mupdf/ucdn.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "converter/extract/handles.h"

namespace tamsel::converter {
namespace {

constexpr char32_t replacement_character = 0xFFFD;
// A gap between glyphs of this share of the font size is a space, as MuPDF has it for text
// that runs left to right. The letters of a right-to-left word join, and touch: a justified
// line sets its words apart by far less.
constexpr double space_gap = 0.15;
constexpr double right_to_left_space_gap = 0.03;
// A letter that never joins the one after it (alef, dal, reh, waw...) stands apart from it
// inside a word by its side bearings: a word ends there only at a gap of this share of the
// line's word spaces, those after a letter drawn in its final form.
constexpr double unjoined_share_of_word_gap = 0.5;
// A gap of this share of the font size parts a line, as MuPDF parts left-to-right text.
constexpr double piece_gap = 0.8;
// Marks where add_word_spaces parts a line.
constexpr char32_t piece_break = 0;
// A glyph that moves less than this (points) along the line has not moved.
constexpr double same_place = 0.01;
// A line whose direction has a cosine this close to 1 runs left to right.
constexpr double level_line_cos = 0.98;
// A stroke drawn as one glyph repeated, each copy moved along the line (and across it) by less
// than this share of the font size (a kashida or a leader stretched glyph by glyph): at least this
// many copies in a row draw one stroke, which shown as text sets every copy a glyph's width apart.
constexpr double stacked_glyph_step = 0.05;
constexpr size_t stacked_glyphs_min = 3;
// About the width of a tatweel, as a share of the font size: a stretched joint of right-to-left
// text becomes as many tatweels as it is long.
constexpr double tatweel_share = 0.25;
constexpr char32_t tatweel = 0x0640;

// Initial and medial presentation forms: a letter drawn so that it joins the next one, which
// no space can follow.
constexpr std::pair<char32_t, char32_t> joining_forms[] = {
    {0xFB54, 0xFB55}, {0xFB58, 0xFB59}, {0xFB5C, 0xFB5D}, {0xFB60, 0xFB61}, {0xFB64, 0xFB65},
    {0xFB68, 0xFB69}, {0xFB6C, 0xFB6D}, {0xFB70, 0xFB71}, {0xFB74, 0xFB75}, {0xFB78, 0xFB79},
    {0xFB7C, 0xFB7D}, {0xFB80, 0xFB81}, {0xFB90, 0xFB91}, {0xFB94, 0xFB95}, {0xFB98, 0xFB99},
    {0xFB9C, 0xFB9D}, {0xFBA2, 0xFBA3}, {0xFBA8, 0xFBA9}, {0xFBAC, 0xFBAD}, {0xFBD5, 0xFBD6},
    {0xFBE6, 0xFBE9}, {0xFBF8, 0xFBF8}, {0xFBFB, 0xFBFB}, {0xFBFE, 0xFBFF}, {0xFC97, 0xFCF4},
    {0xFD2D, 0xFD3B}, {0xFD50, 0xFD50}, {0xFD52, 0xFD57}, {0xFD59, 0xFD59}, {0xFD5C, 0xFD5D},
    {0xFD60, 0xFD61}, {0xFD63, 0xFD63}, {0xFD65, 0xFD65}, {0xFD68, 0xFD68}, {0xFD6B, 0xFD6B},
    {0xFD6D, 0xFD6D}, {0xFD70, 0xFD70}, {0xFD72, 0xFD73}, {0xFD77, 0xFD77}, {0xFD7D, 0xFD7D},
    {0xFD83, 0xFD83}, {0xFD86, 0xFD86}, {0xFD88, 0xFD8A}, {0xFD8C, 0xFD8F}, {0xFD92, 0xFD95},
    {0xFD98, 0xFD98}, {0xFD9D, 0xFD9D}, {0xFDB4, 0xFDB5}, {0xFDB8, 0xFDB8}, {0xFDBA, 0xFDBA},
    {0xFDC3, 0xFDC5}, {0xFE71, 0xFE71}, {0xFE77, 0xFE77}, {0xFE79, 0xFE79}, {0xFE7B, 0xFE7B},
    {0xFE7D, 0xFE7D}, {0xFE7F, 0xFE7F}, {0xFE8B, 0xFE8C}, {0xFE91, 0xFE92}, {0xFE97, 0xFE98},
    {0xFE9B, 0xFE9C}, {0xFE9F, 0xFEA0}, {0xFEA3, 0xFEA4}, {0xFEA7, 0xFEA8}, {0xFEB3, 0xFEB4},
    {0xFEB7, 0xFEB8}, {0xFEBB, 0xFEBC}, {0xFEBF, 0xFEC0}, {0xFEC3, 0xFEC4}, {0xFEC7, 0xFEC8},
    {0xFECB, 0xFECC}, {0xFECF, 0xFED0}, {0xFED3, 0xFED4}, {0xFED7, 0xFED8}, {0xFEDB, 0xFEDC},
    {0xFEDF, 0xFEE0}, {0xFEE3, 0xFEE4}, {0xFEE7, 0xFEE8}, {0xFEEB, 0xFEEC}, {0xFEF3, 0xFEF4},
};

bool joins_next_letter(char32_t c) {
    if (c == 0x0640) return true;  // the tatweel that stretches a joint
    return std::any_of(std::begin(joining_forms), std::end(joining_forms),
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

// Arabic letters that join the letter before them but never the one after.
bool never_joins_next(char32_t c) {
    static const std::pair<char32_t, char32_t> right_joining[] = {
        {0x0622, 0x0625}, {0x0627, 0x0627}, {0x0629, 0x0629}, {0x062F, 0x0632}, {0x0648, 0x0648},
        {0x0671, 0x0673}, {0x0675, 0x0677}, {0x0688, 0x0699}, {0x06C0, 0x06C0}, {0x06C3, 0x06CB},
        {0x06CD, 0x06CD}, {0x06CF, 0x06CF}, {0x06D2, 0x06D3}, {0x06D5, 0x06D5}, {0x06EE, 0x06EF},
    };
    return std::any_of(std::begin(right_joining), std::end(right_joining),
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

bool is_presentation_form(char32_t c) {
    return (c >= 0xFB00 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}
// Forms of punctuation for vertical writing: the word processor turns the plain ones itself.
bool is_vertical_form(char32_t c) {
    return (c >= 0xFE10 && c <= 0xFE19) || (c >= 0xFE30 && c <= 0xFE48);
}
bool is_right_to_left(char32_t c) {
    int bidi = ucdn_get_bidi_class(c);
    return bidi == UCDN_BIDI_CLASS_R || bidi == UCDN_BIDI_CLASS_AL;
}
bool is_mark(char32_t c) {
    int category = ucdn_get_general_category(c);
    return category == UCDN_GENERAL_CATEGORY_MN || category == UCDN_GENERAL_CATEGORY_ME;
}
// A glyph of its own: no mark set over another, no character sharing the glyph before it.
bool is_base(const LineChar& ch) {
    return !is_mark(ch.c) && ch.box.width() > same_place;
}

// The glyph nearest to chars[at] (not counting it) in direction `step`, space and marks passed
// over; nullptr at the line's end.
const LineChar* nearest_base(const std::vector<LineChar>& chars, size_t at, int step) {
    for (size_t i = at + static_cast<size_t>(step); i < chars.size();
         i += static_cast<size_t>(step))
        if (chars[i].c != ' ' && is_base(chars[i])) return &chars[i];
    return nullptr;
}

bool same_box(const Rect& a, const Rect& b) {
    return std::fabs(a.x0 - b.x0) <= same_place && std::fabs(a.x1 - b.x1) <= same_place &&
           std::fabs(a.y0 - b.y0) <= same_place && std::fabs(a.y1 - b.y1) <= same_place;
}

// Whether glyphs a and b touch: no gap between them that parts words of right-to-left text.
bool touching(const LineChar& a, const LineChar& b) {
    double gap = b.box.x0 >= a.box.x0 ? b.box.x0 - a.box.x1 : a.box.x0 - b.box.x1;
    return gap <= right_to_left_space_gap * a.source->size;
}

// A stroke drawn as copies of one glyph, stacked closer than their width, in right-to-left text
// (its glyph, or a glyph beside it, right to left) is a stretched joint: tatweels as long as the
// stroke, which join the letters on both sides as the stroke does. The spaces MuPDF puts beside
// such a stroke, where the copies' advances do not meet the letters they touch, go. Elsewhere
// the copies stay, each marked with the size of its stack.
void join_stacked_glyphs(std::vector<LineChar>& chars) {
    std::vector<LineChar> joined;
    joined.reserve(chars.size());
    for (size_t i = 0; i < chars.size();) {
        const double step = stacked_glyph_step * chars[i].source->size;
        size_t end = i + 1;
        if (chars[i].c != ' ' && !is_mark(chars[i].c))
            // Characters that share a glyph (an ellipsis read as three dots) share its box, or
            // have no width.
            while (end < chars.size() && chars[end].c == chars[i].c && is_base(chars[end]) &&
                   is_base(chars[i]) && !same_box(chars[end].box, chars[end - 1].box) &&
                   std::fabs(chars[end].origin_x - chars[end - 1].origin_x) < step &&
                   std::fabs(chars[end].source->origin.y - chars[end - 1].source->origin.y) < step)
                end++;
        const LineChar *before = nearest_base(chars, i, -1),
                       *after = nearest_base(chars, end - 1, 1);
        bool stretched = end - i >= stacked_glyphs_min &&
                         (is_right_to_left(chars[i].c) || (before && is_right_to_left(before->c)) ||
                          (after && is_right_to_left(after->c)));
        if (!stretched) {
            const int stacked = end - i >= stacked_glyphs_min ? static_cast<int>(end - i) : 1;
            for (size_t k = i; k < end; k++) {
                joined.push_back(chars[k]);
                joined.back().stacked = stacked;
            }
            i = end;
            continue;
        }
        while (!joined.empty() && joined.back().c == ' ' && before && touching(*before, chars[i]))
            joined.pop_back();
        Rect stroke = chars[i].box;
        for (size_t k = i + 1; k < end; k++) stroke.include(chars[k].box);
        // The copies' advances may reach over the letters beside: the stroke lies between them.
        Rect between = stroke;
        for (const LineChar* letter : {before, after}) {
            if (!letter) continue;
            if (letter->box.x0 >= stroke.x0)
                between.x1 = std::min(between.x1, letter->box.x0);
            else
                between.x0 = std::max(between.x0, letter->box.x1);
        }
        if (between.x1 > between.x0) stroke = between;
        const double size = chars[i].source->size;
        const long copies = std::max(1L, std::lround(stroke.width() / (tatweel_share * size)));
        const double width = stroke.width() / static_cast<double>(copies);
        // In the order the stroke was drawn, so that the line's order stays the PDF's.
        const bool leftwards = chars[end - 1].origin_x < chars[i].origin_x;
        for (long k = 0; k < copies; k++) {
            LineChar t = chars[i];
            t.c = tatweel;
            double x0 = leftwards ? stroke.x1 - static_cast<double>(k + 1) * width
                                  : stroke.x0 + static_cast<double>(k) * width;
            t.box = Rect{x0, stroke.y0, x0 + width, stroke.y1};
            t.origin_x = x0;
            joined.push_back(t);
        }
        while (end < chars.size() && chars[end].c == ' ' && after &&
               touching(chars[end - 1], *after))
            end++;
        i = end;
    }
    chars = std::move(joined);
}

// MuPDF finds spaces in right-to-left text where its glyphs' advances do not meet (XeTeX's
// stretched joints, a letter set against the next): a space after a letter drawn to join the
// next one, read from the right, parts no words.
void drop_spaces_inside_words(std::vector<LineChar>& chars) {
    std::vector<LineChar> kept;
    kept.reserve(chars.size());
    for (size_t i = 0; i < chars.size(); i++) {
        if (chars[i].c == ' ') {
            const LineChar *before = nearest_base(chars, i, -1), *after = nearest_base(chars, i, 1);
            const LineChar* right =
                before && after ? (after->box.x0 >= before->box.x0 ? after : before) : nullptr;
            if (right && is_right_to_left(right->c) && joins_next_letter(right->c)) continue;
        }
        kept.push_back(chars[i]);
    }
    chars = std::move(kept);
}

// Whether the line's right-to-left letters follow one another leftwards: the PDF drew them in
// reading order.
bool drawn_right_to_left(const std::vector<LineChar>& chars) {
    int leftwards = 0, rightwards = 0;
    const LineChar* last = nullptr;
    for (const LineChar& ch : chars) {
        if (!is_right_to_left(ch.c) || !is_base(ch)) continue;
        if (last && ch.origin_x < last->origin_x - same_place) leftwards++;
        if (last && ch.origin_x > last->origin_x + same_place) rightwards++;
        last = &ch;
    }
    return leftwards > rightwards;
}

// Glyphs in the order they show from left to right, each with the marks and characters that
// follow it in reading order; right-to-left ones with those put before it, as a page drawn
// left to right holds them.
void put_in_drawing_order(std::vector<LineChar>& chars) {
    std::vector<std::vector<LineChar>> clusters;
    for (const LineChar& ch : chars) {
        if (clusters.empty() || is_base(ch)) clusters.emplace_back();
        clusters.back().push_back(ch);
    }
    std::stable_sort(clusters.begin(), clusters.end(), [](const auto& a, const auto& b) {
        return a.front().box.x0 < b.front().box.x0;
    });
    chars.clear();
    for (auto& cluster : clusters) {
        if (is_right_to_left(cluster.front().c)) std::reverse(cluster.begin(), cluster.end());
        chars.insert(chars.end(), cluster.begin(), cluster.end());
    }
}

// Puts the right-to-left stretches of chars [begin, end) (from a right-to-left letter to the
// last right-to-left letter or mark before the next left-to-right letter) in drawing order.
void reverse_right_to_left_stretches(std::vector<LineChar>& chars, size_t begin, size_t end) {
    for (size_t i = begin; i < end;) {
        if (!is_right_to_left(chars[i].c)) {
            i++;
            continue;
        }
        size_t last = i, k = i + 1;
        for (; k < end && ucdn_get_bidi_class(chars[k].c) != UCDN_BIDI_CLASS_L; k++)
            if (is_right_to_left(chars[k].c) || is_mark(chars[k].c)) last = k;
        std::reverse(chars.begin() + static_cast<std::ptrdiff_t>(i),
                     chars.begin() + static_cast<std::ptrdiff_t>(last + 1));
        i = k;
    }
}

// A glyph that stands for several characters (a ligature, a word the PDF maps as one) gives
// them in reading order, each after the first with no width where the glyph ends: a
// right-to-left one's go before it, as for glyphs drawn one by one. A glyph that maps to
// left-to-right letters too (a word the PDF maps to the glyph beside it) has its right-to-left
// words turned alone.
void reverse_shared_glyphs(std::vector<LineChar>& chars) {
    for (size_t i = 0; i < chars.size();) {
        size_t end = i + 1;
        while (end < chars.size() && chars[end].box.width() <= same_place &&
               std::fabs(chars[end].origin_x - chars[i].box.x1) <= same_place)
            end++;
        bool left_to_right = std::any_of(
            chars.begin() + static_cast<std::ptrdiff_t>(i),
            chars.begin() + static_cast<std::ptrdiff_t>(end),
            [](const LineChar& ch) { return ucdn_get_bidi_class(ch.c) == UCDN_BIDI_CLASS_L; });
        if (end - i > 1 && left_to_right)
            reverse_right_to_left_stretches(chars, i, end);
        else if (end - i > 1 && is_right_to_left(chars[i].c))
            std::reverse(chars.begin() + static_cast<std::ptrdiff_t>(i),
                         chars.begin() + static_cast<std::ptrdiff_t>(end));
        i = end;
    }
}

// The spaces between words of right-to-left text, where glyphs stand apart.
// The least gap (ems) that ends a word after a letter that never joins the next.
double unjoined_word_gap(const std::vector<LineChar>& chars) {
    std::vector<double> word_gaps;
    const LineChar* last = nullptr;
    for (const LineChar& ch : chars) {
        if (ch.c == ' ') {
            last = nullptr;
        } else if (is_base(ch)) {
            if (last && is_right_to_left(ch.c) && is_right_to_left(last->c) &&
                !joins_next_letter(ch.c) && !never_joins_next(ch.c)) {
                const double gap = (ch.box.x0 - last->box.x1) / ch.source->size;
                if (gap > right_to_left_space_gap && gap < piece_gap) word_gaps.push_back(gap);
            }
            last = &ch;
        }
    }
    if (word_gaps.empty()) return right_to_left_space_gap;
    auto middle = word_gaps.begin() + static_cast<std::ptrdiff_t>(word_gaps.size() / 2);
    std::nth_element(word_gaps.begin(), middle, word_gaps.end());
    return std::max(right_to_left_space_gap, unjoined_share_of_word_gap * *middle);
}

void add_word_spaces(std::vector<LineChar>& chars) {
    const double after_unjoined = unjoined_word_gap(chars);
    std::vector<LineChar> spaced;
    spaced.reserve(chars.size());
    const LineChar* last = nullptr;  // the last glyph of its own, no space since
    size_t after_last = 0;           // where a space after it goes
    for (const LineChar& ch : chars) {
        if (ch.c == ' ') {
            last = nullptr;
        } else if (is_base(ch)) {
            double gap = ch.box.x0 - (last ? last->box.x1 : ch.box.x0);
            bool joining = last && (is_right_to_left(ch.c) || is_right_to_left(last->c));
            const double least = !joining ? space_gap
                                 : never_joins_next(ch.c) && is_right_to_left(last->c)
                                     ? after_unjoined
                                     : right_to_left_space_gap;
            // Read from the right, the glyph on the right comes first: joined to the next, it
            // ends no word (a stretched joint leaves a gap).
            if (last && gap > least * ch.source->size && !joins_next_letter(ch.c)) {
                // Marks before a right-to-left glyph are its own.
                size_t at = is_right_to_left(ch.c) ? after_last : spaced.size();
                bool apart = joining && gap > piece_gap * ch.source->size;
                LineChar space{apart ? piece_break : U' ', ch.source,
                               Rect{last->box.x1, ch.box.y0, ch.box.x0, ch.box.y1}, last->box.x1};
                spaced.insert(spaced.begin() + static_cast<std::ptrdiff_t>(at), space);
            }
            spaced.push_back(ch);
            last = &ch;
            after_last = spaced.size();
            continue;
        }
        spaced.push_back(ch);
    }
    chars = std::move(spaced);
}

// Presentation forms as the letters they stand for; a right-to-left form's letters reversed,
// drawn as one glyph of a line held left to right.
void use_plain_letters(std::vector<LineChar>& chars) {
    std::vector<LineChar> plain;
    plain.reserve(chars.size());
    for (const LineChar& ch : chars) {
        if (!is_presentation_form(ch.c) && !is_vertical_form(ch.c)) {
            plain.push_back(ch);
            continue;
        }
        std::u32string letters = plain_characters(ch.c);
        if (is_right_to_left(ch.c)) std::reverse(letters.begin(), letters.end());
        for (char32_t c : letters) {
            plain.push_back(ch);
            plain.back().c = c;
        }
    }
    chars = std::move(plain);
}

}  // namespace

std::u32string plain_characters(char32_t c) {
    uint32_t decomposed[18];
    if (is_vertical_form(c)) {  // one step: the vertical ellipsis is the ellipsis, no dots
        int n = ucdn_compat_decompose(c, decomposed);
        return n == 1 ? std::u32string(1, decomposed[0]) : std::u32string(1, c);
    }
    if (!is_presentation_form(c)) return {c};
    switch (c) {
        case 0xFD3E:
            return U"(";  // ornate parentheses, which no bidi mirroring turns
        case 0xFD3F:
            return U")";
        case 0xFDFD:
            return U"\u0628\u0633\u0645 \u0627\u0644\u0644\u0647 "
                   U"\u0627\u0644\u0631\u062D\u0645\u0646 \u0627\u0644\u0631\u062D\u064A\u0645";
        default:
            break;
    }
    int n = ucdn_compat_decompose(c, decomposed);
    if (n <= 0) return {};  // a noncharacter, a byte order mark, a lone mark of no letter
    std::u32string full;
    for (int i = 0; i < n; i++) {
        uint32_t deeper[18];
        int m = ucdn_compat_decompose(decomposed[i], deeper);
        if (m > 0)
            full.append(deeper, deeper + m);
        else
            full.push_back(decomposed[i]);
    }
    std::u32string composed;
    for (char32_t x : full) {
        uint32_t both = 0;
        if (!composed.empty() && ucdn_compose(&both, composed.back(), x))
            composed.back() = both;
        else
            composed.push_back(x);
    }
    // An isolated vowel sign comes as a space and the mark: the mark alone goes with its letter.
    if (composed.size() > 1 && composed.front() == ' ' && is_mark(composed[1]))
        composed.erase(0, 1);
    return composed;
}

namespace {

// A bitmap font that TeX's drivers write as a Type 3 font names its glyphs by their codes, which
// MuPDF reads as characters: 136, a control character, is the bullet of textcomp's encoding,
// the one TeX encoding whose sign there stands alone at the start of a line, in a font that
// holds that glyph alone (a font of more glyphs that reads so has an encoding of its own).
constexpr char32_t textcomp_bullet = 0x88;
constexpr int type3_codes = 256;

bool is_textcomp_bullet(const std::vector<LineChar>& chars) {
    if (chars.empty() || chars[0].c != textcomp_bullet) return false;
    if (chars.size() > 1 && chars[1].c != ' ') return false;
    const fz_font* font = chars[0].source->font;
    if (!font || !font->t3procs) return false;
    int glyphs = 0;
    for (int code = 0; code < type3_codes; code++) glyphs += font->t3procs[code] != nullptr;
    return glyphs == 1;
}

std::vector<LineChar> line_characters(const fz_stext_line* line) {
    std::vector<LineChar> chars;
    bool right_to_left = false, forms = false, replaced = false;
    for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
        char32_t c = static_cast<char32_t>(ch->c);
        chars.push_back(LineChar{c, ch, mupdf::rect_of(fz_rect_from_quad(ch->quad)), ch->origin.x});
        right_to_left = right_to_left || is_right_to_left(c);
        forms = forms || is_presentation_form(c) || is_vertical_form(c);
        replaced = replaced || c == replacement_character;
    }
    if (replaced) {
        std::erase_if(chars, [](const LineChar& ch) { return ch.c == replacement_character; });
        // What is left of a line of glyphs that were no text is no line.
        if (std::all_of(chars.begin(), chars.end(), [](const LineChar& ch) { return ch.c == ' '; }))
            chars.clear();
    }
    const bool level = line->wmode == 0 && line->dir.x > level_line_cos;
    if (level) join_stacked_glyphs(chars);
    if (right_to_left && level) {
        drop_spaces_inside_words(chars);
        if (drawn_right_to_left(chars))
            put_in_drawing_order(chars);
        else
            reverse_shared_glyphs(chars);
        add_word_spaces(chars);
    }
    if (forms) use_plain_letters(chars);
    if (is_textcomp_bullet(chars)) chars[0].c = 0x2022;
    return chars;
}

}  // namespace

std::vector<LinePiece> line_pieces(const fz_stext_line* line) {
    std::vector<LineChar> chars = line_characters(line);
    if (std::none_of(chars.begin(), chars.end(),
                     [](const LineChar& ch) { return ch.c == piece_break; }))
        return {LinePiece{std::move(chars), mupdf::rect_of(line->bbox), true}};
    std::vector<LinePiece> pieces(1);
    for (const LineChar& ch : chars) {
        if (ch.c == piece_break) {
            pieces.emplace_back();
            continue;
        }
        LinePiece& piece = pieces.back();
        if (piece.chars.empty())
            piece.box = ch.box;
        else
            piece.box.include(ch.box);
        piece.chars.push_back(ch);
    }
    for (LinePiece& piece : pieces) piece.whole_line = false;
    return pieces;
}

}  // namespace tamsel::converter
