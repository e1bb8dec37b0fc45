#include "converter/layout/scripts.h"

#include <mupdf/ucdn.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <variant>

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

// ---- East Asian languages ---------------------------------------------------------------------

// Japanese writes kana on every line and Korean hangul: text with less of them than this share
// of its Chinese characters quotes the language rather than being written in it.
constexpr int writing_share_tenths = 2;

// The katakana middle dot also parts the names Chinese text spells from other languages: it
// tells no language.
constexpr char32_t katakana_middle_dot = 0x30FB;

bool is_kana(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF && c != katakana_middle_dot) ||
           (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F);
}
bool is_hangul(char32_t c) {
    return (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) ||
           (c >= 0x3130 && c <= 0x318F);
}
bool is_han(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// Common characters that simplified and traditional Chinese write differently, in pairs.
constexpr std::u32string_view simplified_forms =
    U"这们说为国会时个来对发学经进动关开过还后实现体长问当两么应从样点电产种无机业于与头书见"
    U"车东门马网间让话语请读写认识记论设计议该边运达选远连济满热爱图场报农万乐亲众优传术标权"
    U"条极构视质总级红练终给组织线结统继续费资难领题类显验";
constexpr std::u32string_view traditional_forms =
    U"這們說為國會時個來對發學經進動關開過還後實現體長問當兩麼應從樣點電產種無機業於與頭書見"
    U"車東門馬網間讓話語請讀寫認識記論設計議該邊運達選遠連濟滿熱愛圖場報農萬樂親眾優傳術標權"
    U"條極構視質總級紅練終給組織線結統繼續費資難領題類顯驗";

struct CharacterCounts {
    long kana = 0, hangul = 0, han = 0, simplified = 0, traditional = 0;
    void add(const std::u32string& text) {
        for (char32_t c : text) {
            kana += is_kana(c);
            hangul += is_hangul(c);
            han += is_han(c);
            simplified += simplified_forms.find(c) != std::u32string_view::npos;
            traditional += traditional_forms.find(c) != std::u32string_view::npos;
        }
    }
};

template <typename F>
void for_each_paragraph(std::vector<Paragraph>& paragraphs, const F& f);

template <typename F>
void for_each_paragraph(Paragraph& p, const F& f) {
    f(p);
    for (TextBox& box : p.text_boxes) for_each_paragraph(box.paragraphs, f);
}

template <typename F>
void for_each_paragraph(std::vector<Paragraph>& paragraphs, const F& f) {
    for (Paragraph& p : paragraphs) for_each_paragraph(p, f);
}

template <typename F>
void for_each_paragraph(Document& document, const F& f) {
    for (Section& section : document.sections)
        for (Block& block : section.blocks) {
            if (Paragraph* p = std::get_if<Paragraph>(&block)) for_each_paragraph(*p, f);
            if (Table* t = std::get_if<Table>(&block))
                for (auto& row : t->rows)
                    for (TableCell& cell : row) for_each_paragraph(cell.paragraphs, f);
        }
    for_each_paragraph(document.header, f);
    for_each_paragraph(document.footer, f);
    for (std::vector<Paragraph>& note : document.footnotes) for_each_paragraph(note, f);
}

// Of kana and hangul, the one the document writes more of is its script; the other is quoted.
EastAsian language_of_document(const CharacterCounts& counts) {
    const bool korean = counts.hangul > counts.kana;
    const long writing = korean ? counts.hangul : counts.kana;
    if (writing > 0 && writing * 10 >= counts.han * writing_share_tenths)
        return korean ? EastAsian::korean : EastAsian::japanese;
    return counts.traditional > counts.simplified ? EastAsian::chinese_traditional
                                                  : EastAsian::chinese_simplified;
}

// Layout measures a letter it has no metrics for (an Arabic or Hebrew one) at this share of the
// font size, and condenses a line that would not fit by spacing its letters closer.
constexpr double unmeasured_letter_em = 0.6;
// Narrower than this, letters are hard to read.
constexpr int narrowest_scale = 60;

// Letters joined into words cannot be set apart or closer without breaking their joints: a line
// that layout condenses by letter spacing has its right-to-left letters narrowed instead, to
// the same width as measured.
void narrow_instead_of_condensing(RunStyle& style) {
    if (style.char_spacing < 0 && style.size > 0) {
        double scale = 100 * (1 + style.char_spacing / (unmeasured_letter_em * style.size));
        style.char_scale = std::max(narrowest_scale, static_cast<int>(std::lround(scale)));
    }
    style.char_spacing = 0;
}

}  // namespace

void tag_east_asian_languages(Document& document) {
    CharacterCounts all;
    for_each_paragraph(document, [&](Paragraph& p) {
        for (const Run& r : p.runs)
            if (r.style.script == Script::cjk) all.add(r.text);
    });
    EastAsian language = language_of_document(all);
    for_each_paragraph(document, [&](Paragraph& p) {
        for (Run& r : p.runs) {
            if (r.style.script != Script::cjk) continue;
            CharacterCounts run;
            run.add(r.text);
            r.style.east_asian = run.hangul > 0 ? EastAsian::korean
                                 : run.kana > 0 ? EastAsian::japanese
                                                : language;
        }
    });
}

RowStart row_start(const std::vector<Run>& runs) {
    if (runs.empty()) return {};
    return {runs.size() - 1, runs.back().text.size()};
}

void put_row_in_reading_order(std::vector<Run>& runs, RowStart start) {
    const size_t first_run = start.run, first_char = start.character;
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
        if (style.script == Script::rtl) narrow_instead_of_condensing(style);
        if (!runs.empty() && !tab && runs.back().style == style && runs.back().link == from.link &&
            runs.back().field == from.field) {
            runs.back().text.push_back(p.c);
            continue;
        }
        runs.push_back(Run{std::u32string(1, p.c), style, from.link, tab, from.field});
        tab = false;
    }
}

}  // namespace tamsel::converter
