#include "converter/layout/ruby.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <vector>

#include "converter/analyse/measure.h"
#include "converter/model/characters.h"

namespace tamsel::converter {
namespace {

// In ems of the text under the reading unless said otherwise.

// Ruby is set at about half the size of the text it reads.
constexpr double ruby_size_min = 0.3;
constexpr double ruby_size_max = 0.7;
// A reading touches its characters: their boxes are at most this far apart (or this far into
// each other).
constexpr double ruby_gap = 0.3;
// A reading longer than its characters overhangs them by half a character on either side at
// most (the characters under a longer reading are spread); a wider one is text of its own.
constexpr double ruby_overhang = 1.05;
// A reading is centred on its characters, within this, or starts or ends with them, within that.
constexpr double ruby_offset = 0.5;
constexpr double ruby_aligned = 0.25;
// Kana of a reading line this far apart (in ems of the reading) are the readings of different
// words.
constexpr double reading_break = 0.5;
// Kana set close together are cut into the readings of several words only up to this many.
constexpr size_t max_reading = 16;

bool is_kana(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF && c != 0x30FB) || (c >= 0x31F0 && c <= 0x31FF);
}

// Kanji, and the marks that repeat or stand for one: the characters readings are given for.
bool is_kanji(char32_t c) {
    return c == 0x3005 || c == 0x3006 || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x2FFFF);
}

// A character of a line and where it stands across.
struct Glyph {
    size_t span = 0, index = 0;
    double x0 = 0, x1 = 0;
    double cx() const { return (x0 + x1) / 2; }
};

// The line's characters left to right; empty when its spans do not say where they stand.
std::vector<Glyph> glyphs_of(const Line& line) {
    std::vector<Glyph> out;
    for (size_t s = 0; s < line.spans.size(); s++) {
        const Span& span = line.spans[s];
        if (span.char_x.size() != span.text.size()) return {};
        for (size_t i = 0; i < span.text.size(); i++) {
            double x0 = span.char_x[i];
            double end = i + 1 < span.text.size() ? span.char_x[i + 1] : span.box.x1;
            out.push_back(Glyph{s, i, x0, std::max(x0, std::min(end, x0 + span.size))});
        }
    }
    return out;
}

bool is_reading_line(const Line& line) {
    bool kana = false;
    for (const Span& span : line.spans)
        for (char32_t c : span.text) {
            if (is_space(c)) continue;
            if (!is_kana(c)) return false;
            kana = true;
        }
    return kana && line.horizontal;
}

// A reading and the characters it reads: span `span` of line `line`, characters [from, to).
struct Reading {
    size_t line = 0, span = 0, from = 0, to = 0;
    std::u32string text;
    double size = 0, raise = 0;
    double offset = 0;  // of the reading's centre from its characters', in their ems
};

// The characters under the reading over [x0, x1] that it reads as ruby does: the line under it
// that it touches, kanji among the characters, all of one span, the reading centred on them and
// not much wider.
std::optional<Reading> read_characters(const PageModel& page, size_t r, double x0, double x1) {
    const Line& reading_line = page.lines[r];
    const double reading_size = line_size(reading_line);
    std::optional<Reading> best;
    double best_gap = std::numeric_limits<double>::max();
    for (size_t b = 0; b < page.lines.size(); b++) {
        const Line& base = page.lines[b];
        if (b == r || !base.horizontal || base.box.x1 <= x0 || base.box.x0 >= x1) continue;
        const double size = line_size(base);
        if (reading_size < ruby_size_min * size || reading_size > ruby_size_max * size) continue;
        const double gap = std::fabs(base.box.y0 - reading_line.box.y1);
        if (gap > ruby_gap * size || gap >= best_gap) continue;
        std::vector<Glyph> under;
        for (const Glyph& g : glyphs_of(base))
            if (g.cx() > x0 && g.cx() < x1) under.push_back(g);
        if (under.empty() || under.front().span != under.back().span) continue;
        const Span& span = base.spans[under.front().span];
        bool kanji = false;
        for (const Glyph& g : under) kanji = kanji || is_kanji(span.text[g.index]);
        const double from = under.front().x0, to = under.back().x1;
        const double offset = std::fabs((x0 + x1) / 2 - (from + to) / 2);
        const bool placed = offset <= ruby_offset * size ||
                            std::fabs(x0 - from) <= ruby_aligned * size ||
                            std::fabs(x1 - to) <= ruby_aligned * size;
        if (!kanji || x1 - x0 > to - from + ruby_overhang * size || !placed) continue;
        best = Reading{b,
                       under.front().span,
                       under.front().index,
                       under.back().index + 1,
                       {},
                       reading_size,
                       base.baseline - reading_line.baseline,
                       offset / size};
        best_gap = gap;
    }
    return best;
}

// The readings of glyphs [from, to) of line `r` (kana set close together): one reading, or else
// several side by side (the readings of neighbouring words touch), cut where they sit best on
// the characters under them; empty when no way reads them all.
std::vector<Reading> readings_of(const PageModel& page, size_t r, const std::vector<Glyph>& glyphs,
                                 size_t from, size_t to) {
    const auto text_of = [&](size_t a, size_t b) {
        std::u32string text;
        for (size_t g = a; g < b; g++) {
            char32_t c = page.lines[r].spans[glyphs[g].span].text[glyphs[g].index];
            if (!is_space(c)) text.push_back(c);
        }
        return text;
    };
    const auto offsets = [](const std::vector<Reading>& readings) {
        double sum = 0;
        for (const Reading& reading : readings) sum += reading.offset;
        return sum;
    };
    std::vector<Reading> best;
    if (std::optional<Reading> whole =
            read_characters(page, r, glyphs[from].x0, glyphs[to - 1].x1)) {
        whole->text = text_of(from, to);
        best.push_back(std::move(*whole));
        return best;
    }
    if (to - from > max_reading) return best;
    for (size_t cut = from + 1; cut < to; cut++) {
        std::optional<Reading> first =
            read_characters(page, r, glyphs[from].x0, glyphs[cut - 1].x1);
        if (!first) continue;
        std::vector<Reading> rest = readings_of(page, r, glyphs, cut, to);
        if (rest.empty()) continue;
        first->text = text_of(from, cut);
        rest.insert(rest.begin(), std::move(*first));
        if (best.empty() || offsets(rest) < offsets(best)) best = std::move(rest);
    }
    return best;
}

// The readings of line `r`, each with the characters it reads; empty unless every piece of the
// line reads characters under it.
std::vector<Reading> readings_of(const PageModel& page, size_t r) {
    const std::vector<Glyph> glyphs = glyphs_of(page.lines[r]);
    const double size = line_size(page.lines[r]);
    std::vector<Reading> out;
    for (size_t start = 0; start < glyphs.size();) {
        size_t end = start + 1;
        while (end < glyphs.size() && glyphs[end].x0 - glyphs[end - 1].x1 <= reading_break * size)
            end++;
        std::vector<Reading> piece = readings_of(page, r, glyphs, start, end);
        if (piece.empty()) return {};
        for (Reading& reading : piece) out.push_back(std::move(reading));
        start = end;
    }
    return out;
}

Span part_of(const Span& span, size_t from, size_t to) {
    Span part = span;
    part.text = span.text.substr(from, to - from);
    part.char_x.assign(span.char_x.begin() + static_cast<std::ptrdiff_t>(from),
                       span.char_x.begin() + static_cast<std::ptrdiff_t>(to));
    part.box.x0 = span.char_x[from];
    part.box.x1 = to < span.text.size() ? span.char_x[to] : span.box.x1;
    return part;
}

// The span cut at the readings over it (sorted by their first character), each read part a
// span of its own carrying its reading.
void cut_at_readings(const Span& span, const std::vector<const Reading*>& readings,
                     std::vector<Span>& out) {
    size_t at = 0;
    for (const Reading* r : readings) {
        if (r->from > at) out.push_back(part_of(span, at, r->from));
        Span read = part_of(span, r->from, r->to);
        read.ruby = r->text;
        read.ruby_size = r->size;
        read.ruby_raise = r->raise;
        out.push_back(std::move(read));
        at = r->to;
    }
    if (at < span.text.size()) out.push_back(part_of(span, at, span.text.size()));
}

}  // namespace

std::optional<PageModel> with_ruby_attached(const PageModel& page) {
    std::deque<Reading> readings;  // stays put as it grows: by_span points into it
    std::vector<bool> reading_line(page.lines.size(), false);
    // line, span → the readings over it by their first character.
    std::map<std::pair<size_t, size_t>, std::map<size_t, const Reading*>> by_span;
    const auto taken = [&](const Reading& r) {
        auto found = by_span.find({r.line, r.span});
        if (found == by_span.end()) return false;
        for (const auto& [from, other] : found->second)
            if (from < r.to && other->to > r.from) return true;
        return false;
    };
    for (size_t r = 0; r < page.lines.size(); r++) {
        if (!is_reading_line(page.lines[r])) continue;
        std::vector<Reading> found = readings_of(page, r);
        // Characters another line reads already: this line is text, not their reading.
        if (found.empty() || std::any_of(found.begin(), found.end(), taken)) continue;
        reading_line[r] = true;
        for (Reading& f : found) {
            readings.push_back(std::move(f));
            by_span[{readings.back().line, readings.back().span}][readings.back().from] =
                &readings.back();
        }
    }
    if (readings.empty()) return std::nullopt;
    PageModel out = page;
    out.lines.clear();
    for (size_t l = 0; l < page.lines.size(); l++) {
        if (reading_line[l]) continue;
        Line line = page.lines[l];
        std::vector<Span> spans;
        for (size_t s = 0; s < line.spans.size(); s++) {
            auto found = by_span.find({l, s});
            std::vector<const Reading*> over;
            if (found != by_span.end())
                for (const auto& [from, r] : found->second) over.push_back(r);
            if (over.empty())
                spans.push_back(std::move(line.spans[s]));
            else
                cut_at_readings(line.spans[s], over, spans);
        }
        line.spans = std::move(spans);
        out.lines.push_back(std::move(line));
    }
    return out;
}

}  // namespace tamsel::converter
