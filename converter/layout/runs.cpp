#include "converter/layout/runs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "converter/analyse/fonts.h"
#include "converter/analyse/measure.h"
#include "converter/analyse/vocabulary.h"
#include "converter/fit/letter_spacing.h"
#include "converter/fit/word_processor.h"
#include "converter/layout/paragraphs.h"
#include "converter/layout/scripts.h"
#include "converter/model/characters.h"

namespace tamsel::converter {
namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string font_family(const std::string& pdf_name, bool serif, bool monospaced) {
    return choose_font(pdf_name, serif, monospaced).family;
}

RunStyle style_of(const Span& span) {
    RunStyle style;
    style.font = choose_font(span.font, span.serif, span.monospaced, span.carried_family).family;
    style.size = span.size;
    style.color = span.color;
    style.bold = span.bold;
    style.italic = span.italic;
    std::string name = lower(span.font);
    style.outline =
        name.find("hollow") != std::string::npos || name.find("outline") != std::string::npos;
    return style;
}

namespace layout {
namespace {

namespace wp = word_processor;

// Sizes in ems of the span's text unless said otherwise.

// A band behind a span at most this many times its height is a highlight, not a box's fill.
constexpr double highlight_height = 2.5;
// A span with at most this many other characters per CJK character is CJK text.
constexpr int others_per_cjk = 4;
// A link's area is taken this much wider on each side (points): its rectangle hugs the text.
constexpr double link_margin = 1;
// A character belongs to a link when this far into it lies in the link's area.
constexpr double link_probe = 0.3;
// A span under this share of its row's size, raised or lowered by at least these, is a
// superscript or a subscript.
constexpr double script_size_share = 0.85;
constexpr double superscript_rise = 0.15;
constexpr double subscript_drop = 0.08;
// Pieces of a row closer than this can be the parts of one line of Chinese or Japanese.
constexpr double unspaced_gap = 1;
// A line within this of a right angle (degrees) is written vertically.
constexpr double vertical_tolerance = 1;

// The colour of the band painted behind the span (a highlighter's mark), -1 for none.
int64_t highlight_of(const PageContext& ctx, const Span& span) {
    int64_t colour = -1;
    for (const PageFill* f : ctx.highlights)
        if (f->box.x0 <= span.box.cx() && span.box.cx() <= f->box.x1 &&
            f->box.y0 <= span.box.cy() && span.box.cy() <= f->box.y1 &&
            f->box.height() <= highlight_height * span.box.height())
            colour = f->color;
    return colour;
}

Script script_of(const std::u32string& text) {
    int cjk = 0, rtl = 0, other = 0;
    for (char32_t c : text) {
        if (is_cjk(c))
            cjk++;
        else if (is_rtl(c))
            rtl++;
        else if (!is_space(c))
            other++;
    }
    if (cjk > 0 && cjk >= other / others_per_cjk) return Script::cjk;
    if (rtl > other) return Script::rtl;
    return Script::latin;
}

// Underlines and strikes the span as the page's rules of those roles mark it.
void mark_rules(const PageContext& ctx, const Span& span, RunStyle& style) {
    for (size_t i = 0; i < ctx.page.rules.size(); i++) {
        const RuleRole role = ctx.rule_roles[i];
        if (role != RuleRole::underline && role != RuleRole::strike) continue;
        if (text_mark(ctx.page, ctx.page.rules[i].box, span) != role) continue;
        if (role == RuleRole::underline)
            style.underline = true;
        else
            style.strike = true;
    }
}

int link_at(const PageContext& ctx, double x, double y) {
    for (size_t i = 0; i < ctx.page.links.size(); i++) {
        const Rect& r = ctx.page.links[i].box;
        if (x >= r.x0 - link_margin && x <= r.x1 + link_margin && y >= r.y0 - link_margin &&
            y <= r.y1 + link_margin)
            return ctx.link_ids[i];
    }
    return -1;
}

void append_text(std::vector<Run>& runs, const RunStyle& style, int link, char32_t c,
                 bool tab_before = false) {
    // A run with a reading holds only the characters it reads.
    if (runs.empty() || tab_before || !(runs.back().style == style) || runs.back().link != link ||
        !runs.back().ruby.empty()) {
        runs.push_back(Run{{}, style, link, tab_before});
    }
    runs.back().text.push_back(c);
}

// A space after the text so far; after text with a reading, in a run of its own, so that it
// is not read under the reading.
void append_space(std::vector<Run>& runs) {
    if (!runs.back().ruby.empty()) {
        runs.push_back(Run{{}, runs.back().style, runs.back().link});
    }
    runs.back().text.push_back(' ');
}

// Chinese or Japanese on both sides of a narrow gap between two pieces of a row reads on without
// a space: the gap is one the characters were spread by, or a reading overhanging them made.
bool reads_on_unspaced(const std::vector<Run>& runs, const Line& before, const Line& piece) {
    const char32_t last = runs.back().text.back(), next = piece.spans.front().text.front();
    return is_written_unspaced(last) && is_written_unspaced(next) &&
           piece.box.x0 - before.box.x1 < unspaced_gap * line_size(piece);
}

bool ends_with_space(const std::vector<Run>& runs) {
    return runs.empty() || runs.back().text.empty() || is_space(runs.back().text.back());
}

// Whether a row ending in `before` and going on with `next` splits an address ("https:" then
// "//www..."): joined by a space, a word processor could not break it there and would push the
// whole address onto a line of its own; it gets a zero-width space, where the line may break.
bool splits_address(std::u32string_view before, char32_t next) {
    size_t start = before.find_last_of(U' ');
    std::u32string_view word = before.substr(start == std::u32string_view::npos ? 0 : start + 1);
    if (word.empty()) return false;
    char32_t last = word.back();
    if (next == '/') return last == ':' || last == '/';
    bool address = word.find(U"://") != std::u32string_view::npos;
    return address && (last == '/' || last == '.') &&
           ((next >= 'a' && next <= 'z') || (next >= '0' && next <= '9'));
}

}  // namespace

bool is_cjk_span(const Span& span) {
    return script_of(span.text) == Script::cjk;
}

bool is_rtl_span(const Span& span) {
    return script_of(span.text) == Script::rtl;
}

void add_line_runs(PageContext& ctx, const Line& line, double row_baseline, double row_size,
                   bool tab_before, double char_spacing, int rtl_scale, std::vector<Run>& runs) {
    bool first = true;
    for (const Span& span : line.spans) {
        RunStyle style = style_of(span);
        style.script = script_of(span.text);
        bool small = span.size < script_size_share * row_size;
        if (small && span.baseline < row_baseline - superscript_rise * row_size)
            style.vert_align = VertAlign::superscript;
        else if (small && span.baseline > row_baseline + subscript_drop * row_size)
            style.vert_align = VertAlign::subscript;
        // Written at the size that the word processor shrinks to the span's.
        if (style.vert_align != VertAlign::baseline)
            style.size = std::min(row_size, span.size / wp::script_size_ratio);
        mark_rules(ctx, span, style);
        style.shading = highlight_of(ctx, span);
        // The PDF's own font is as wide as in the PDF: only a substitute is spaced to fit.
        // Joined letters are narrowed instead.
        if (span.char_scale != 100)
            style.char_scale = span.char_scale;
        else if (fit::shown_in_substitute(span) && style.script == Script::rtl)
            style.char_scale = rtl_scale;
        else if (fit::shown_in_substitute(span))
            style.char_spacing = char_spacing;
        if (!span.ruby.empty()) {
            // Its own run, so that nothing else is read under its reading.
            runs.push_back(
                Run{{}, style, link_at(ctx, span.box.cx(), span.box.cy()), first && tab_before});
            runs.back().ruby = span.ruby;
            runs.back().ruby_size = span.ruby_size;
            runs.back().ruby_raise = span.ruby_raise;
            first = false;
        }
        for (size_t i = 0; i < span.text.size(); i++) {
            char32_t c = span.text[i];
            if (c == '\t') c = ' ';
            if (c >= 0xF000 && c <= 0xF0FF) c = 0x2022;  // symbol-font bullets have no Unicode
            if (c < 0x20) continue;
            double x =
                i < span.char_x.size() ? span.char_x[i] + link_probe * span.size : span.box.cx();
            int link = ctx.page.links.empty() ? -1 : link_at(ctx, x, span.box.cy());
            if (!span.ruby.empty()) {
                runs.back().text.push_back(c);
                continue;
            }
            append_text(runs, style, link, c, first && tab_before);
            first = false;
        }
    }
}

std::vector<Run> make_runs(PageContext& ctx, const ParagraphRows& para, double col_x0,
                           std::vector<double>& tabs, const std::vector<double>& spacing,
                           int rtl_scale, const std::vector<bool>& soft_hyphen) {
    std::vector<Run> runs;
    for (size_t r = 0; r < para.rows.size(); r++) {
        const Row& row = *para.rows[r];
        if (r > 0 && !runs.empty()) {
            char32_t last = runs.back().text.empty() ? 0 : runs.back().text.back();
            char32_t next = first_char(row);
            std::u32string& t = runs.back().text;
            bool hyphen = (is_hyphen(last) || last == 0xAD) && t.size() >= 2 &&
                          is_letter(t[t.size() - 2]) && is_letter(next);
            if (hyphen && (last == 0xAD ||
                           !keeps_line_end_hyphen(std::u32string_view(t).substr(0, t.size() - 1),
                                                  row_text(row), ctx.words))) {
                t.pop_back();
                if (r - 1 < soft_hyphen.size() && soft_hyphen[r - 1]) t.push_back(soft_hyphen_char);
            } else if (hyphen)
                ;  // a compound goes on straight after its hyphen
            else if (splits_address(t, next)) {
                if (next == '/') t.push_back(' ');  // a break before "//" needs a space as well
                t.push_back(0x200B);
            } else if (!is_space(last) && !(is_cjk(last) || is_cjk(next)))
                append_space(runs);
        }
        const RowStart start = row_start(runs);
        for (size_t p = 0; p < row.pieces.size(); p++) {
            const Line& piece = *row.pieces[p];
            bool tab = row.tabbed && tab_before_piece(row, p);
            if (tab)
                tabs.push_back(piece.box.x0 - col_x0);
            else if (p > 0 && !ends_with_space(runs) &&
                     !is_space(piece.spans.front().text.front()) &&
                     !reads_on_unspaced(runs, *row.pieces[p - 1], piece))
                append_space(runs);
            add_line_runs(ctx, piece, row.baseline, row.size, tab, spacing.at(r), rtl_scale, runs);
        }
        put_row_in_reading_order(runs, start);
    }
    while (!runs.empty() && !runs.back().text.empty() && is_space(runs.back().text.back())) {
        runs.back().text.pop_back();
        if (runs.back().text.empty()) runs.pop_back();
    }
    // Grown a character at a time, and kept until the document is written: a long document's
    // text would otherwise hold a third more than its characters.
    for (Run& run : runs) run.text.shrink_to_fit();
    runs.shrink_to_fit();
    return runs;
}

TextBox text_box_of(PageContext& ctx, const Line& line) {
    TextBox box;
    box.box = line.box;
    box.angle = line.angle;
    box.vertical = std::fabs(std::fabs(line.angle) - 90) < vertical_tolerance;
    Paragraph p;
    std::vector<Run> runs;
    add_line_runs(ctx, line, line.baseline, line_size(line), false, 0, 100, runs);
    for (Run& r : runs) r.style.vert_align = VertAlign::baseline;
    p.runs = std::move(runs);
    p.facts = facts_of(p.runs, 1);
    box.paragraphs.push_back(std::move(p));
    return box;
}

}  // namespace layout
}  // namespace tamsel::converter
