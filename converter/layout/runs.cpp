#include "converter/layout/runs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "converter/analyse/measure.h"
#include "converter/analyse/vocabulary.h"
#include "converter/layout/paragraphs.h"
#include "converter/model/characters.h"

namespace tamsel::converter {
namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Families whose metrics every Word and LibreOffice installation has (the latter through
// metric twins): text set in them rewraps as in the PDF. Other fonts fall back to one of them.
const char* const usual_families[] = {"Arial", "Times New Roman", "Courier New"};

}  // namespace

std::string font_family(const std::string& pdf_name, bool serif, bool monospaced) {
    std::string name = pdf_name;
    if (name.size() > 7 && name[6] == '+' &&
        std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        name = name.substr(7);
    // Style suffixes: "Arial-BoldMT", "TimesNewRoman,Italic", "Foo-Regular".
    if (auto cut = name.find_first_of(",-"); cut != std::string::npos) name = name.substr(0, cut);
    for (const char* suffix : {"MT", "PS", "PSMT"})
        if (name.size() > 4 && name.ends_with(suffix))
            name.resize(name.size() - std::strlen(suffix));
    std::string key = lower(name);
    std::erase(key, ' ');
    if (key.starts_with("times")) return "Times New Roman";
    if (key.starts_with("arialnarrow")) return "Arial Narrow";
    if (key.starts_with("helvetica") || key.starts_with("arial")) return "Arial";
    if (key.starts_with("courier")) return "Courier New";
    if (key == "liberationserif") return "Times New Roman";
    if (key == "liberationsans") return "Arial";
    if (key == "liberationmono") return "Courier New";
    for (const char* family : usual_families) {
        std::string f = lower(family);
        std::erase(f, ' ');
        if (key == f) return family;
    }
    if (monospaced || key.find("mono") != std::string::npos || key.starts_with("cmtt"))
        return "Courier New";
    if (serif || key.starts_with("cm") || key.starts_with("sfrm") ||
        key.find("roman") != std::string::npos || key.find("serif") != std::string::npos ||
        key.find("mincho") != std::string::npos || key.find("song") != std::string::npos)
        return "Times New Roman";
    return "Arial";
}

RunStyle style_of(const Span& span) {
    RunStyle style;
    style.font = font_family(span.font, span.serif, span.monospaced);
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

// The colour of the band painted behind the span (a highlighter's mark), -1 for none.
int64_t highlight_of(const PageContext& ctx, const Span& span) {
    int64_t colour = -1;
    for (const PageFill* f : ctx.highlights)
        if (f->box.x0 <= span.box.cx() && span.box.cx() <= f->box.x1 &&
            f->box.y0 <= span.box.cy() && span.box.cy() <= f->box.y1 &&
            f->box.height() <= 2.5 * span.box.height())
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
    if (cjk > 0 && cjk >= other / 4) return Script::cjk;
    if (rtl > other) return Script::rtl;
    return Script::latin;
}

// A rule with a shorter line centred right under it divides a fraction.
bool is_fraction_bar(const PageModel& page, const Rect& r) {
    for (const Line& l : page.lines) {
        double gap = l.box.y0 - r.y1;
        if (gap > -1 && gap < 0.5 * l.box.height() && l.box.width() < 0.9 * r.width() &&
            std::fabs(l.box.cx() - r.cx()) < 0.1 * r.width())
            return true;
    }
    return false;
}

void mark_rules(PageContext& ctx, const Span& span, RunStyle& style) {
    for (size_t i = 0; i < ctx.page.rules.size(); i++) {
        const Rect& r = ctx.page.rules[i].box;
        if (i < ctx.rule_in_table.size() && ctx.rule_in_table[i]) continue;
        if (r.height() > std::max(1.5, 0.15 * span.size)) continue;
        double overlap = std::min(r.x1, span.box.x1) - std::max(r.x0, span.box.x0);
        if (overlap < 0.6 * span.box.width() || r.width() > 3 * span.box.width() + 20) continue;
        double y = r.cy() - span.baseline;
        if (y > -0.05 * span.size && y < 0.35 * span.size && !is_fraction_bar(ctx.page, r)) {
            style.underline = true;
            ctx.rule_used[i] = true;
        } else if (y < -0.15 * span.size && y > -0.5 * span.size) {
            style.strike = true;
            ctx.rule_used[i] = true;
        }
    }
}

int link_at(const PageContext& ctx, double x, double y) {
    for (size_t i = 0; i < ctx.page.links.size(); i++) {
        const Rect& r = ctx.page.links[i].box;
        if (x >= r.x0 - 1 && x <= r.x1 + 1 && y >= r.y0 - 1 && y <= r.y1 + 1)
            return ctx.link_ids[i];
    }
    return -1;
}

void append_text(std::vector<Run>& runs, const RunStyle& style, int link, char32_t c,
                 bool tab_before = false) {
    if (runs.empty() || tab_before || !(runs.back().style == style) || runs.back().link != link) {
        runs.push_back(Run{{}, style, link, tab_before});
    }
    runs.back().text.push_back(c);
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

void add_line_runs(PageContext& ctx, const Line& line, double row_baseline, double row_size,
                   bool tab_before, double char_spacing, std::vector<Run>& runs) {
    bool first = true;
    for (const Span& span : line.spans) {
        RunStyle style = style_of(span);
        style.script = script_of(span.text);
        if (span.size < 0.85 * row_size && span.baseline < row_baseline - 0.15 * row_size)
            style.vert_align = VertAlign::superscript;
        else if (span.size < 0.85 * row_size && span.baseline > row_baseline + 0.08 * row_size)
            style.vert_align = VertAlign::subscript;
        if (style.vert_align != VertAlign::baseline)
            style.size = std::min(row_size, span.size / 0.65);
        mark_rules(ctx, span, style);
        style.shading = highlight_of(ctx, span);
        style.char_spacing = char_spacing;
        for (size_t i = 0; i < span.text.size(); i++) {
            char32_t c = span.text[i];
            if (c == '\t') c = ' ';
            if (c >= 0xF000 && c <= 0xF0FF) c = 0x2022;  // symbol-font bullets have no Unicode
            if (c < 0x20) continue;
            double x = i < span.char_x.size() ? span.char_x[i] + 0.3 * span.size : span.box.cx();
            int link = ctx.page.links.empty() ? -1 : link_at(ctx, x, span.box.cy());
            append_text(runs, style, link, c, first && tab_before);
            first = false;
        }
    }
}

std::vector<Run> make_runs(PageContext& ctx, const ParagraphRows& para, double col_x0,
                           std::vector<double>& tabs, const std::vector<double>& spacing) {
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
                                                  row_text(row), ctx.words)))
                t.pop_back();
            else if (hyphen)
                ;  // a compound goes on straight after its hyphen
            else if (splits_address(t, next)) {
                if (next == '/') t.push_back(' ');  // a break before "//" needs a space as well
                t.push_back(0x200B);
            } else if (!is_space(last) && !(is_cjk(last) || is_cjk(next)))
                runs.back().text.push_back(' ');
        }
        for (size_t p = 0; p < row.pieces.size(); p++) {
            const Line& piece = *row.pieces[p];
            bool tab =
                row.tabbed && p > 0 && piece.box.x0 - row.pieces[p - 1]->box.x1 > 1.5 * row.size;
            if (tab)
                tabs.push_back(piece.box.x0 - col_x0);
            else if (p > 0 && !ends_with_space(runs) && !is_space(piece.spans.front().text.front()))
                runs.back().text.push_back(' ');
            add_line_runs(ctx, piece, row.baseline, row.size, tab,
                          r < spacing.size() ? spacing[r] : 0, runs);
        }
    }
    while (!runs.empty() && !runs.back().text.empty() && is_space(runs.back().text.back())) {
        runs.back().text.pop_back();
        if (runs.back().text.empty()) runs.pop_back();
    }
    return runs;
}

void to_logical_order(Paragraph& p) {
    for (Run& r : p.runs)
        if (r.style.script == Script::rtl) std::reverse(r.text.begin(), r.text.end());
    std::reverse(p.runs.begin(), p.runs.end());
}

TextBox text_box_of(PageContext& ctx, const Line& line) {
    TextBox box;
    box.box = line.box;
    box.angle = line.angle;
    box.vertical = std::fabs(std::fabs(line.angle) - 90) < 1;
    Paragraph p;
    std::vector<Run> runs;
    add_line_runs(ctx, line, line.baseline, line_size(line), false, 0, runs);
    for (Run& r : runs) r.style.vert_align = VertAlign::baseline;
    p.runs = std::move(runs);
    p.facts = facts_of(p.runs, 1);
    box.paragraphs.push_back(std::move(p));
    return box;
}

}  // namespace layout
}  // namespace tamsel::converter
