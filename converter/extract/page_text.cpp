#include "converter/extract/page_text.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <numbers>
#include <string>
#include <unordered_map>

#include "converter/extract/handles.h"
#include "converter/extract/text_mapping.h"
#include "converter/model/characters.h"

namespace tamsel::converter {
namespace {

// A line rising less than this (the sine of its angle) is level.
constexpr double level_line_rise = 0.02;
// Characters at least this share of the line's largest set its baseline (not a superscript).
constexpr float baseline_char_share = 0.95f;
// Sizes closer than this (points) are one size, written once per span.
constexpr double same_size = 0.05;
// A letter whose baseline lies this share of its size (or the one's before, if larger) below
// the letter before, and that starts no further right than it, starts a line of its own: letters
// stacked one under the other that the PDF draws as one line of text. (A subscript goes on to
// the right of its letter, and an accent set under a letter is no letter itself.)
constexpr double stacked_line_drop = 0.5;
constexpr double stacked_line_indent = 1;  // points
// Reading a page turned costs a second run: only pages with this much text are worth it, and
// only when this share of their characters runs down (cos of the angle past which a line does).
constexpr size_t turned_page_min_chars = 20;
constexpr float runs_down_cos = 0.98f;
constexpr size_t turned_share_tenths = 7;
// A font whose matrix scales its glyphs far down from its size (TeX's Hebrew fonts) has glyphs
// that advance by less than this share of the size it says: the size that shows is the one its
// glyphs' advances tell, text advancing by about half its size on average. Taken over the page's
// glyphs of one font and size (a table may hold one glyph a cell); fewer glyphs, or glyphs too
// narrow to read, tell nothing.
constexpr double implausible_advance = 0.1;
constexpr double usual_advance = 0.5;
constexpr size_t advances_min = 3;
constexpr double readable_advance = 2;  // points

// What a font says of its characters' style. Names tell what flags often do not (a subset font
// of a bold face carries no bold flag).
struct FontStyle {
    std::string name;
    bool bold = false, italic = false, serif = false, monospaced = false;
};

bool name_says(const std::string& name, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (name.find(w) != std::string::npos) return true;
    return false;
}

FontStyle style_of(fz_context* ctx, fz_font* font) {
    FontStyle style;
    if (!font) return style;
    style.name = fz_font_name(ctx, font);
    style.bold =
        fz_font_is_bold(ctx, font) ||
        name_says(style.name, {"Bold", "bold", "Black", "Heavy", "Semibold", "Demi", "CMBX"});
    style.italic = fz_font_is_italic(ctx, font) ||
                   name_says(style.name, {"Italic", "italic", "Oblique", "-It", "CMTI", "CMSL"});
    style.serif = fz_font_is_serif(ctx, font);
    style.monospaced = fz_font_is_monospaced(ctx, font);
    return style;
}

// The styles of a page's fonts, worked out once each. Every font is kept while it is a key, so
// that its address cannot be taken by another font while the cache lives.
class FontStyles {
  public:
    explicit FontStyles(fz_context* ctx) : ctx_(ctx) {}
    const FontStyle& of(fz_font* font) {
        auto it = styles_.find(font);
        if (it == styles_.end())
            it = styles_
                     .emplace(font, Entry{mupdf::OwnedFont(ctx_, fz_keep_font(ctx_, font)),
                                          style_of(ctx_, font)})
                     .first;
        return it->second.style;
    }

  private:
    struct Entry {
        mupdf::OwnedFont kept;
        FontStyle style;
    };
    fz_context* ctx_;
    std::unordered_map<fz_font*, Entry> styles_;
};

// The baseline of the line: that of its largest characters.
double baseline_of(const fz_stext_line* src) {
    float largest = 0;
    for (const fz_stext_char* ch = src->first_char; ch; ch = ch->next)
        largest = std::max(largest, ch->size);
    for (const fz_stext_char* ch = src->first_char; ch; ch = ch->next)
        if (ch->size >= largest * baseline_char_share && ch->c != ' ') return ch->origin.y;
    return src->first_char ? src->first_char->origin.y : src->bbox.y1;
}

// The baseline of a piece: that of its largest characters.
double baseline_of(const LinePiece& piece) {
    float largest = 0;
    for (const LineChar& ch : piece.chars) largest = std::max(largest, ch.source->size);
    for (const LineChar& ch : piece.chars)
        if (ch.source->size >= largest * baseline_char_share && ch.c != ' ')
            return ch.source->origin.y;
    return piece.box.y1;
}

// A level line whose characters step down the page, each under the one before (a word set
// letter above letter), as the lines it shows: the piece split where a character starts a lower
// line. Other pieces stay whole.
std::vector<LinePiece> stacked_lines(const fz_stext_line* line, LinePiece piece) {
    std::vector<LinePiece> lines;
    if (std::fabs(line->dir.y) >= level_line_rise || line->dir.x <= 0 || line->wmode) {
        lines.push_back(std::move(piece));
        return lines;
    }
    const LineChar* before = nullptr;
    for (const LineChar& ch : piece.chars) {
        const bool lower =
            before && is_letter(ch.c) && is_letter(before->c) &&
            ch.source->origin.y - before->source->origin.y >
                stacked_line_drop * std::max(ch.source->size, before->source->size) &&
            ch.box.x0 <= before->box.x0 + stacked_line_indent;
        if (lines.empty() || lower) {
            if (lower && lines.back().chars.back().c == ' ') lines.back().chars.pop_back();
            lines.emplace_back();
            lines.back().whole_line = false;
            lines.back().box = ch.box;
        }
        if (ch.c == ' ' && lines.back().chars.empty()) continue;
        lines.back().chars.push_back(ch);
        if (ch.c != ' ') lines.back().box.include(ch.box);
        if (ch.c != ' ') before = &ch;
    }
    if (lines.size() == 1) {
        lines.clear();
        lines.push_back(std::move(piece));
    }
    return lines;
}

Span span_from(const fz_stext_char* ch, const FontStyle& style, const Rect& box) {
    Span span;
    span.size = ch->size;
    span.font = style.name;
    span.bold = style.bold;
    span.italic = style.italic;
    span.serif = style.serif;
    span.monospaced = style.monospaced;
    span.color = (uint32_t)ch->color & 0xffffff;
    span.baseline = ch->origin.y;
    span.box = box;
    return span;
}

double median(std::vector<double> values) {
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The advances of a page's glyphs, by font and size.
using Advances = std::map<std::pair<std::string, double>, std::vector<double>>;

// The size of the page's spans, as their glyphs' advances show it where their font's says too
// much.
void size_from_advances(std::vector<Line>& lines, Advances& advances) {
    std::map<std::pair<std::string, double>, double> sizes;
    for (auto& [key, of_font] : advances) {
        if (of_font.size() < advances_min) continue;
        const double typical = median(std::move(of_font));
        if (typical < implausible_advance * key.second && typical >= readable_advance)
            sizes[key] = typical / usual_advance;
    }
    if (sizes.empty()) return;
    for (Line& line : lines)
        for (Span& span : line.spans)
            if (auto it = sizes.find({span.font, span.size}); it != sizes.end())
                span.size = it->second;
}

Line convert_line(const fz_stext_line* src, const LinePiece& piece, bool stacked, FontStyles& fonts,
                  Advances& advances) {
    Line line;
    line.box = piece.whole_line ? mupdf::rect_of(src->bbox) : piece.box;
    // Vertical writing counts too: on a page read turned, its columns run left to right.
    line.horizontal = std::fabs(src->dir.y) < level_line_rise && src->dir.x > 0;
    line.angle = std::atan2(-src->dir.y, src->dir.x) * 180 / std::numbers::pi;
    if (src->wmode && !line.horizontal) line.angle = -90;
    line.baseline = stacked ? baseline_of(piece) : baseline_of(src);

    const fz_font* span_font = nullptr;
    for (const LineChar& mapped : piece.chars) {
        const fz_stext_char* ch = mapped.source;
        const FontStyle& style = fonts.of(ch->font);
        Rect box = mapped.box;
        bool space = mapped.c == ' ';
        Span* span = line.spans.empty() ? nullptr : &line.spans.back();
        // Spaces join whatever span they follow, so a style change never splits at a space.
        const int scale = std::max(1, 100 / mapped.stacked);
        bool same =
            span &&
            (space || (ch->font == span_font && std::fabs(ch->size - span->size) < same_size &&
                       (uint32_t)ch->color == span->color && scale == span->char_scale));
        if (!same) {
            span = &line.spans.emplace_back(span_from(ch, style, box));
            span->char_scale = scale;
            span_font = ch->font;
        }
        span->text.push_back(mapped.c);
        span->char_x.push_back(line.horizontal ? box.x0 : mapped.origin_x);
        if (!space) {
            span->box.include(box);
            if (line.horizontal) advances[{span->font, span->size}].push_back(box.width());
        }
    }
    return line;
}

}  // namespace

void drop_spread_spaces(Line& line) {
    struct At {
        size_t span, index;
    };
    std::vector<At> chars;
    for (size_t s = 0; s < line.spans.size(); s++)
        for (size_t i = 0; i < line.spans[s].text.size(); i++) chars.push_back({s, i});
    const auto c = [&](size_t k) { return line.spans[chars[k].span].text[chars[k].index]; };
    std::vector<std::vector<bool>> dropped(line.spans.size());
    for (size_t s = 0; s < line.spans.size(); s++) dropped[s].resize(line.spans[s].text.size());
    bool any = false;
    for (size_t k = 1; k + 1 < chars.size(); k++)
        if (c(k) == ' ' && is_written_unspaced(c(k - 1)) && is_written_unspaced(c(k + 1))) {
            dropped[chars[k].span][chars[k].index] = true;
            any = true;
        }
    if (!any) return;
    for (size_t s = 0; s < line.spans.size(); s++) {
        Span& span = line.spans[s];
        std::u32string text;
        std::vector<double> xs;
        for (size_t i = 0; i < span.text.size(); i++) {
            if (dropped[s][i]) continue;
            text.push_back(span.text[i]);
            if (i < span.char_x.size()) xs.push_back(span.char_x[i]);
        }
        span.text = std::move(text);
        span.char_x = std::move(xs);
    }
    std::erase_if(line.spans, [](const Span& s) { return s.text.empty(); });
}

std::vector<Line> read_lines(fz_context* ctx, const fz_stext_page* text) {
    FontStyles fonts(ctx);
    Advances advances;
    std::vector<Line> lines;
    for (const fz_stext_block* block = text->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (const fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            if (!line->first_char) continue;
            for (LinePiece& piece : line_pieces(line)) {
                const std::vector<LinePiece> shown = stacked_lines(line, std::move(piece));
                for (const LinePiece& part : shown) {
                    Line converted = convert_line(line, part, shown.size() > 1, fonts, advances);
                    drop_spread_spaces(converted);
                    if (!converted.spans.empty()) lines.push_back(std::move(converted));
                }
            }
        }
    }
    size_from_advances(lines, advances);
    return lines;
}

bool text_runs_down(const fz_stext_page* text) {
    size_t down = 0, all = 0;
    for (const fz_stext_block* block = text->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (const fz_stext_line* line = block->u.t.first_line; line; line = line->next)
            for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                if (ch->c == ' ') continue;
                all++;
                if (line->dir.y > runs_down_cos) down++;
            }
    }
    return all >= turned_page_min_chars && down * 10 >= all * turned_share_tenths;
}

}  // namespace tamsel::converter
