#include "converter/layout/page_items.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "converter/analyse/measure.h"
#include "converter/layout/drawings.h"
#include "converter/model/characters.h"

namespace tamsel::converter::layout {
namespace {

// A line of at most this many characters beside a table is a label of the page (a slide's
// number), and at most this many such lines stay at their place.
constexpr size_t short_line_chars = 6;
constexpr size_t max_lines_beside_table = 2;
// A drawing covering more than this share of its area is a ruled table's grid.
constexpr double table_cover = 0.8;
// A line of one or two bracket glyphs taller than this many body sizes spans several rows.
constexpr size_t max_bracket_glyphs = 2;
constexpr double tall_bracket = 2.5;
// Copies of a line drawn over one another less than this share of its size apart are one
// text drawn thickened or with a shadow.
constexpr double copy_offset = 0.1;
// At most this many glyphs to a line, this many body sizes large, with boxes overlapping one
// another by this share of the smaller one: a picture drawn with characters, not rows of text.
constexpr size_t max_art_glyphs = 3;
constexpr double art_size = 3;
constexpr double art_overlap = 0.2;
// On a landscape page, at least this many lines within this share of its width from an edge,
// set at most this share of the other lines' size and clear of them: a slide's navigation
// column, not text of the slide.
constexpr size_t min_side_lines = 8;
constexpr double side_share = 0.2;
constexpr double side_size_share = 0.6;
// A line inside a figure, within this margin of it (points), narrower than this share of it
// is one of its labels.
constexpr double label_margin = 2;
constexpr double label_width_share = 0.5;
// A picture's blank edge is trimmed clear of the next column's text by a gutter and this much
// more (points), unless less than this share of the picture would be left.
constexpr double picture_clearance = 3;
constexpr double min_kept_share = 0.5;
// A picture over more than this share of the page is its background.
constexpr double background_share = 0.5;

bool centre_inside(const Rect& r, const Rect& area) {
    return r.cx() > area.x0 && r.cx() < area.x1 && r.cy() > area.y0 && r.cy() < area.y1;
}

// Level with a table and to its side.
bool beside_table(const Rect& r, const Rect& table) {
    return r.cy() > table.y0 && r.cy() < table.y1 && (r.x0 > table.x1 || r.x1 < table.x0);
}

bool line_in_table(const PageModel& page, const PageTables& tables, const Line& line) {
    return tables.line_used[static_cast<size_t>(&line - page.lines.data())];
}

// A short line or two beside a table (a slide's number) would come after the table in the
// flow and push the page's end down: they keep their place in a text box.
std::vector<const Line*> lines_beside_tables(const PageModel& page, const PageTables& tables) {
    auto short_text = [](const Line* line) {
        size_t chars = 0;
        for (const Span& s : line->spans) chars += s.text.size();
        return chars <= short_line_chars;
    };
    std::vector<const Line*> beside;
    for (const PageTable& t : tables.tables) {
        std::vector<const Line*> lone;
        for (const Line& line : page.lines)
            if (!line_in_table(page, tables, line) && beside_table(line.box, t.grid.box))
                lone.push_back(&line);
        if (!std::all_of(lone.begin(), lone.end(), short_text)) continue;
        if (lone.size() <= max_lines_beside_table)
            beside.insert(beside.end(), lone.begin(), lone.end());
    }
    return beside;
}

// A ruled table's grid is no drawing: a short table with sparse rows looks like one.
bool in_ruled_table(const Rect& r, const PageTables& tables) {
    return std::any_of(tables.tables.begin(), tables.tables.end(), [&](const PageTable& t) {
        const Rect& b = t.grid.box;
        double w = std::min(r.x1, b.x1) - std::max(r.x0, b.x0),
               h = std::min(r.y1, b.y1) - std::max(r.y0, b.y0);
        return t.ruled && w > 0 && h > 0 && w * h > table_cover * r.width() * r.height();
    });
}

// The size most of the page's text is set at.
double body_size(const PageModel& page) {
    std::vector<double> sizes;
    for (const Line& line : page.lines)
        if (line.horizontal) sizes.push_back(line_size(line));
    return sizes.empty() ? usual_text_size : median(sizes);
}

// A brace or bracket drawn over several rows of text (a form's "}" beside two choices) would
// set the height of the row it joins and push the page down: it keeps its place in a text box.
bool is_tall_bracket_line(const Line& line, double body_size) {
    size_t glyphs = 0;
    for (const Span& s : line.spans)
        for (char32_t c : s.text) {
            if (is_space(c)) continue;
            if (!is_tall_bracket(c)) return false;
            glyphs++;
        }
    return glyphs > 0 && glyphs <= max_bracket_glyphs &&
           line.box.height() > tall_bracket * body_size;
}

bool is_blank(const Line& line) {
    bool blank = true;
    for (const Span& s : line.spans)
        for (char32_t c : s.text) blank = blank && is_space(c);
    return blank;
}

// A short line inside a drawn figure: a label of the figure, not running text.
bool is_figure_label(const Line& line, const std::vector<Rect>& figures) {
    for (const Rect& f : figures)
        if (line.box.cx() > f.x0 && line.box.cx() < f.x1 && line.box.cy() > f.y0 - label_margin &&
            line.box.cy() < f.y1 + label_margin && line.box.width() < label_width_share * f.width())
            return true;
    return false;
}

std::u32string text_of(const Line& line) {
    std::u32string text;
    for (const Span& s : line.spans) text += s.text;
    return text;
}

// The lines that a later line repeats at nearly the same place (a shadow drawn as copies of
// the text a little apart, letters thickened by overprinting): the text reads once, as the
// copy drawn last.
std::vector<bool> repeated_lines(const PageModel& page) {
    std::unordered_map<std::u32string, std::vector<size_t>> by_text;
    for (size_t i = 0; i < page.lines.size(); i++)
        if (page.lines[i].horizontal) by_text[text_of(page.lines[i])].push_back(i);
    std::vector<bool> repeated(page.lines.size(), false);
    for (const auto& [text, lines] : by_text)
        for (size_t a = 0; a + 1 < lines.size(); a++) {
            const Line& first = page.lines[lines[a]];
            const double size = line_size(first), near = copy_offset * size;
            for (size_t b = a + 1; b < lines.size() && !repeated[lines[a]]; b++) {
                const Line& later = page.lines[lines[b]];
                repeated[lines[a]] = std::fabs(line_size(later) - size) < near &&
                                     std::fabs(later.box.x0 - first.box.x0) <= near &&
                                     std::fabs(later.box.x1 - first.box.x1) <= near &&
                                     std::fabs(later.box.y0 - first.box.y0) <= near &&
                                     std::fabs(later.box.y1 - first.box.y1) <= near;
            }
        }
    return repeated;
}

bool overlap(const Rect& p, const Rect& q) {
    const double w = std::min(p.x1, q.x1) - std::max(p.x0, q.x0),
                 h = std::min(p.y1, q.y1) - std::max(p.y0, q.y0);
    const double smaller = std::min(p.width() * p.height(), q.width() * q.height());
    return w > 0 && h > 0 && w * h > art_overlap * smaller;
}

// Glyphs far larger than the page's text, a few to a line, set inside another such glyph (a
// question mark made of question marks), that glyph, and the large glyphs drawn over them: a
// picture set in characters, which rows of the flow would stack down the page. Their lines keep
// their place in text boxes. Large letters stacked one under the other (a word set downwards) are
// no picture: none stands inside another.
std::vector<bool> glyph_art(const PageModel& page, const std::vector<bool>& repeated) {
    std::vector<double> sizes;  // of the text as it reads, copies left out
    for (size_t i = 0; i < page.lines.size(); i++)
        if (!repeated[i] && page.lines[i].horizontal) sizes.push_back(line_size(page.lines[i]));
    const double body = sizes.empty() ? usual_text_size : median(sizes);
    struct Glyphs {
        size_t line;
        Rect box;
        bool inside = false;
    };
    std::vector<Glyphs> large;
    for (size_t i = 0; i < page.lines.size(); i++) {
        const Line& line = page.lines[i];
        if (repeated[i] || !line.horizontal) continue;
        size_t glyphs = 0;
        for (char32_t c : text_of(line)) glyphs += is_space(c) ? 0 : 1;
        if (glyphs == 0 || glyphs > max_art_glyphs) continue;
        for (const Span& s : line.spans)
            if (s.size >= art_size * body) large.push_back({i, s.box});
    }
    auto set_in = [&](const Glyphs& g, const Glyphs& around) {
        return &g != &around && overlap(g.box, around.box) && centre_inside(g.box, around.box);
    };
    for (Glyphs& g : large)
        for (const Glyphs& around : large) g.inside = g.inside || set_in(g, around);
    // The picture: glyphs set inside another and the glyphs around them.
    std::vector<const Glyphs*> picture;
    for (const Glyphs& g : large)
        if (g.inside || std::any_of(large.begin(), large.end(),
                                    [&](const Glyphs& in) { return in.inside && set_in(in, g); }))
            picture.push_back(&g);
    std::vector<bool> art(page.lines.size(), false);
    for (const Glyphs& g : large)
        for (const Glyphs* p : picture)
            if (&g == p || overlap(g.box, p->box)) art[g.line] = true;
    return art;
}

// The lines of a slide's navigation column (the outline of the talk at its side, in small
// type): joined row by row to the slide's text they would read into it and push its end down.
// They keep their place in text boxes.
std::vector<bool> side_column(const PageModel& page) {
    std::vector<bool> side(page.lines.size(), false);
    if (page.width <= page.height) return side;
    for (bool right : {false, true}) {
        std::vector<size_t> strip;
        std::vector<double> others;
        double strip_edge = right ? page.width : 0, others_edge = right ? 0 : page.width;
        for (size_t i = 0; i < page.lines.size(); i++) {
            const Line& line = page.lines[i];
            if (!line.horizontal || is_blank(line)) continue;
            const bool in_strip = right ? line.box.x0 >= (1 - side_share) * page.width
                                        : line.box.x1 <= side_share * page.width;
            if (in_strip) {
                strip.push_back(i);
                strip_edge =
                    right ? std::min(strip_edge, line.box.x0) : std::max(strip_edge, line.box.x1);
            } else {
                others.push_back(line_size(line));
                others_edge =
                    right ? std::max(others_edge, line.box.x1) : std::min(others_edge, line.box.x0);
            }
        }
        if (strip.size() < min_side_lines || others.empty()) continue;
        if (right ? others_edge >= strip_edge : others_edge <= strip_edge) continue;
        const double limit = side_size_share * median(others);
        if (std::all_of(strip.begin(), strip.end(),
                        [&](size_t i) { return line_size(page.lines[i]) <= limit; }))
            for (size_t i : strip) side[i] = true;
    }
    return side;
}

void sort_lines(const PageModel& page, const PageTables& tables, const std::vector<Rect>& figures,
                PageItems& out) {
    const std::vector<const Line*> by_tables = lines_beside_tables(page, tables);
    const double size = body_size(page);
    const std::vector<bool> repeated = repeated_lines(page);
    const std::vector<bool> art = glyph_art(page, repeated);
    const std::vector<bool> side = side_column(page);
    for (const Line& line : page.lines) {
        const auto at = static_cast<size_t>(&line - page.lines.data());
        if (is_blank(line) || line_in_table(page, tables, line) || repeated[at]) continue;
        bool by_table = std::find(by_tables.begin(), by_tables.end(), &line) != by_tables.end();
        if (line.horizontal && !by_table && !art[at] && !side[at] &&
            !is_tall_bracket_line(line, size) && !is_figure_label(line, figures))
            out.flow.push_back(Item{line.box, &line, -1});
        else
            out.off_flow.push_back(&line);
    }
}

// A picture whose blank edge runs under the text of the next column: the part under that text
// is left out, so the picture stays in its own column.
Rect trimmed_for_text(Rect box, const std::vector<Item>& items, size_t text_items) {
    Rect kept = box;
    for (size_t t = 0; t < text_items; t++) {
        const Rect& b = items[t].box;
        bool level = b.y1 > box.y0 && b.y0 < box.y1;
        if (!level || b.x1 <= box.x0 || b.x0 >= box.x1) continue;
        if (b.x0 > box.cx())
            kept.x1 = std::min(kept.x1, b.x0 - min_gutter - picture_clearance);
        else if (b.x1 < box.cx())
            kept.x0 = std::max(kept.x0, b.x1 + min_gutter + picture_clearance);
    }
    return kept.width() > min_kept_share * box.width() ? kept : box;
}

// A picture inside a drawn figure is part of that figure's rendering already.
bool in_figure_rendering(const PageModel& page, const PageImage& image) {
    bool in_rendering = false;
    for (const PageImage& other : page.images)
        in_rendering =
            in_rendering || (other.figure && !image.figure && centre_inside(image.box, other.box));
    return in_rendering;
}

// Whether a picture keeps its place behind the text rather than taking one in the flow.
bool stays_behind(const PageModel& page, const PageTables& tables, const std::vector<Rect>& figures,
                  const PageImage& image, const std::vector<Item>& text) {
    bool under_text = std::any_of(text.begin(), text.end(),
                                  [&](const Item& t) { return centre_inside(t.box, image.box); });
    bool huge =
        image.box.width() * image.box.height() > background_share * page.width * page.height;
    // A picture that is a piece of a drawn figure stays at its place with the figure's labels.
    bool in_figure = std::any_of(figures.begin(), figures.end(),
                                 [&](const Rect& f) { return centre_inside(image.box, f); });
    // So is a small picture beside a table (a logo at the foot of a slide).
    bool by_table =
        std::any_of(tables.tables.begin(), tables.tables.end(), [&](const PageTable& t) {
            return beside_table(image.box, t.grid.box) && image.box.height() < t.grid.box.height();
        });
    return under_text || huge || in_figure || by_table;
}

void sort_pictures(PageContext& ctx, const PageTables& tables, const std::vector<Rect>& figures,
                   PageItems& out) {
    const PageModel& page = ctx.page;
    const std::vector<Item> text = out.flow;
    for (size_t i = 0; i < page.images.size(); i++) {
        const PageImage& image = page.images[i];
        if (image.figure && in_ruled_table(image.box, tables)) continue;
        if (in_figure_rendering(page, image) || tables.image_used[i]) continue;
        if (stays_behind(page, tables, figures, image, text))
            out.behind.push_back(drawing_of(ctx, image, Placement::behind));
        else
            out.flow.push_back(
                Item{trimmed_for_text(image.box, text, text.size()), nullptr, static_cast<int>(i)});
    }
}

}  // namespace

PageItems sort_page_items(PageContext& ctx, const PageTables& tables, std::vector<Rect> figures) {
    PageItems out;
    std::erase_if(figures, [&](const Rect& r) { return in_ruled_table(r, tables); });
    sort_lines(ctx.page, tables, figures, out);
    sort_pictures(ctx, tables, figures, out);
    for (size_t t = 0; t < tables.tables.size(); t++) {
        const Rect& b = tables.tables[t].grid.box;
        out.flow.push_back(Item{Rect{b.x0, b.y0, b.x1, b.y1}, nullptr, -1, static_cast<int>(t)});
    }
    for (const Rect& f : figures) {
        Item figure{f, nullptr, -1};
        figure.figure = true;
        out.flow.push_back(figure);
    }
    return out;
}

}  // namespace tamsel::converter::layout
