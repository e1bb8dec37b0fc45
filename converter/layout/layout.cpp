#include "converter/layout/layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>

#include "converter/docx/xml_writer.h"
#include "converter/fit/metrics.h"
#include "converter/layout/lists.h"
#include "converter/layout/structure.h"

namespace tamsel::converter {
namespace {

// ---- Characters ------------------------------------------------------------------------------

bool is_cjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x2FFFF);
}
bool is_rtl(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF);
}
bool is_space(char32_t c) {
    return c == ' ' || c == 0xA0 || c == '\t';
}
bool is_lower(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7) ||
           (c >= 0x100 && c <= 0x24F && (c & 1));
}
bool is_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0x24F);
}
char32_t to_lower(char32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    if (c >= 0x100 && c <= 0x24F && !(c & 1)) return c + 1;
    return c;
}
std::u32string lower_word(std::u32string_view word) {
    std::u32string out(word);
    for (char32_t& c : out) c = to_lower(c);
    return out;
}
bool is_hyphen(char32_t c) {
    return c == '-' || c == 0x2010;
}
bool is_bullet(char32_t c) {
    return c == 0x2022 || c == 0x25CF || c == 0x25AA || c == 0x25A0 || c == 0x2013 || c == 0x2014 ||
           c == 0x25E6 || c == 0x2023 || c == 0x2043 || c == 0x00B7 || c == 0xF0B7 || c == 0x27A2 ||
           c == 0x25B8;
}
// Braces and brackets, their drawn pieces, and a glyph the PDF gives no character for (a form's
// brace is often one).
bool is_tall_bracket(char32_t c) {
    return c == '{' || c == '}' || c == '[' || c == ']' || c == '(' || c == ')' ||
           (c >= 0x239B && c <= 0x23AD) || c == 0xFFFD;
}

// ---- Fonts -----------------------------------------------------------------------------------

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

namespace {

// ---- Items and bands ---------------------------------------------------------------------------

// What takes part in the reading order: a horizontal line or an image in the flow.
struct Item {
    Rect box;
    const Line* line = nullptr;
    int image = -1;       // index in PageModel::images
    int table = -1;       // index in the page's tables
    bool figure = false;  // a drawn figure: holds its place among the columns, writes nothing
};

struct Interval {
    double a, b;
    double width() const { return b - a; }
};

// The free stretches of [x0, x1] that no item of `items` covers.
std::vector<Interval> free_intervals(const std::vector<const Item*>& items, double x0, double x1) {
    std::vector<Interval> used;
    for (const Item* it : items) used.push_back({it->box.x0, it->box.x1});
    std::sort(used.begin(), used.end(), [](auto& p, auto& q) { return p.a < q.a; });
    std::vector<Interval> free;
    double at = x0;
    for (const Interval& u : used) {
        if (u.a > at) free.push_back({at, u.a});
        at = std::max(at, u.b);
    }
    if (at < x1) free.push_back({at, x1});
    return free;
}

std::vector<Interval> intersect(const std::vector<Interval>& p, const std::vector<Interval>& q) {
    std::vector<Interval> out;
    for (const Interval& a : p)
        for (const Interval& b : q) {
            double lo = std::max(a.a, b.a), hi = std::min(a.b, b.b);
            if (hi > lo) out.push_back({lo, hi});
        }
    return out;
}

constexpr double min_gutter = 7.0;
constexpr double min_column_share = 0.18;  // of the region's width

// Gutters among `free`: gaps wide enough with content on both sides, each column they leave
// wide enough to be a column of text rather than a table column.
std::vector<Interval> gutters(const std::vector<Interval>& free,
                              const std::vector<const Item*>& items, double x0, double x1) {
    std::vector<Interval> cand;
    for (const Interval& f : free)
        if (f.width() >= min_gutter && f.a > x0 + 0.5 && f.b < x1 - 0.5) cand.push_back(f);
    if (cand.empty()) return cand;
    double content_x0 = 1e9, content_x1 = -1e9;
    for (const Item* it : items)
        content_x0 = std::min(content_x0, it->box.x0),
        content_x1 = std::max(content_x1, it->box.x1);
    std::sort(cand.begin(), cand.end(), [](auto& p, auto& q) { return p.a < q.a; });
    double min_width = min_column_share * (x1 - x0);
    for (;;) {
        // Columns between the gutters; drop the narrower gutter beside the narrowest column.
        std::vector<double> edges{content_x0};
        for (const Interval& g : cand) edges.push_back(g.a), edges.push_back(g.b);
        edges.push_back(content_x1);
        size_t narrowest = 0;
        double width = 1e9;
        for (size_t i = 0; i + 1 < edges.size(); i += 2)
            if (edges[i + 1] - edges[i] < width) width = edges[i + 1] - edges[i], narrowest = i / 2;
        if (width >= min_width || cand.empty()) break;
        size_t left = narrowest > 0 ? narrowest - 1 : 0;
        size_t right = std::min(narrowest, cand.size() - 1);
        size_t drop = (narrowest == 0) ? 0
                      : (narrowest >= cand.size())
                          ? cand.size() - 1
                          : (cand[left].width() < cand[right].width() ? left : right);
        cand.erase(cand.begin() + static_cast<long>(drop));
        if (cand.empty()) break;
    }
    return cand;
}

double line_size(const Line& line) {
    // A bullet drawn larger than its text (slides) becomes a list label: the text sets the size.
    auto marker = [](const Span& s) {
        return std::all_of(s.text.begin(), s.text.end(),
                           [](char32_t c) { return is_space(c) || is_bullet(c); });
    };
    double size = 0, text_size = 0;
    for (const Span& s : line.spans) {
        size = std::max(size, s.size);
        if (!marker(s)) text_size = std::max(text_size, s.size);
    }
    if (text_size > 0) size = text_size;
    return size > 0 ? size : 10;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

struct Band {
    std::vector<const Item*> items;
    std::vector<Interval> gutters;  // empty: one column
};

// Cuts the page into horizontal slabs (items joined by vertical overlap), then joins
// consecutive slabs into bands that share the same column gutters.
std::vector<Band> find_bands(std::vector<const Item*> items, double x0, double x1) {
    std::sort(items.begin(), items.end(),
              [](const Item* a, const Item* b) { return a->box.y0 < b->box.y0; });
    std::vector<std::vector<const Item*>> slabs;
    double slab_bottom = -1e9;
    for (const Item* it : items) {
        // Boxes of consecutive lines touch a little: only a real overlap joins them.
        double shrink = std::min(it->box.height() * 0.2, 3.0);
        if (slabs.empty() || it->box.y0 + shrink >= slab_bottom) {
            slabs.emplace_back();
            slab_bottom = it->box.y1 - shrink;
        }
        slabs.back().push_back(it);
        slab_bottom = std::max(slab_bottom, it->box.y1 - shrink);
    }

    std::vector<Band> bands;
    std::vector<size_t> band_slabs;  // number of slabs in each band
    std::vector<Interval> band_free;
    for (auto& slab : slabs) {
        std::vector<Interval> slab_free = free_intervals(slab, x0, x1);
        if (!bands.empty()) {
            Band& band = bands.back();
            std::vector<const Item*> joined = band.items;
            joined.insert(joined.end(), slab.begin(), slab.end());
            std::vector<Interval> joined_free = intersect(band_free, slab_free);
            std::vector<Interval> joined_gutters = gutters(joined_free, joined, x0, x1);
            bool slab_has_gutters = !gutters(slab_free, slab, x0, x1).empty();
            if (!joined_gutters.empty() || (band.gutters.empty() && !slab_has_gutters)) {
                band.items = std::move(joined);
                band.gutters = std::move(joined_gutters);
                band_free = std::move(joined_free);
                band_slabs.back()++;
                continue;
            }
        }
        bands.push_back(Band{slab, gutters(slab_free, slab, x0, x1)});
        band_slabs.push_back(1);
        band_free = std::move(slab_free);
    }

    // A lone line at the top or bottom of a column joined the full-width band beside it: give
    // the slabs that cross no gutter back to the band of columns.
    // A slab fits a band of columns when it crosses no gutter and starts where a column starts
    // (a centred title line above the columns does not).
    auto crosses = [](const std::vector<const Item*>& slab, const Band& band) {
        const std::vector<Interval>& gs = band.gutters;
        std::vector<double> column_x0(gs.size() + 1, 1e9);
        for (const Item* it : band.items) {
            size_t c = 0;
            while (c < gs.size() && it->box.cx() > gs[c].a) c++;
            column_x0[c] = std::min(column_x0[c], it->box.x0);
        }
        for (const Item* it : slab) {
            for (const Interval& g : gs)
                if (it->box.x1 > g.a + 0.5 && it->box.x0 < g.b - 0.5) return true;
            size_t c = 0;
            while (c < gs.size() && it->box.cx() > gs[c].a) c++;
            if (std::fabs(it->box.x0 - column_x0[c]) > 3) return true;
        }
        return false;
    };
    size_t first_slab = 0;
    std::vector<size_t> band_start;
    for (size_t n : band_slabs) band_start.push_back(first_slab), first_slab += n;
    std::vector<int> owner(slabs.size());
    for (size_t b = 0; b < bands.size(); b++)
        for (size_t k = 0; k < band_slabs[b]; k++) owner[band_start[b] + k] = static_cast<int>(b);
    for (size_t b = 0; b < bands.size(); b++) {
        if (bands[b].gutters.empty()) continue;
        for (size_t k = band_start[b]; k-- > 0 && owner[k] == static_cast<int>(b) - 1 &&
                                       bands[b - 1].gutters.empty() &&
                                       !crosses(slabs[k], bands[b]);)
            owner[k] = static_cast<int>(b);
        for (size_t k = band_start[b] + band_slabs[b];
             k < slabs.size() && owner[k] == static_cast<int>(b) + 1 &&
             bands[b + 1].gutters.empty() && !crosses(slabs[k], bands[b]);
             k++)
            owner[k] = static_cast<int>(b);
    }
    for (Band& band : bands) band.items.clear();
    for (size_t k = 0; k < slabs.size(); k++) {
        auto& items_of = bands[static_cast<size_t>(owner[k])].items;
        items_of.insert(items_of.end(), slabs[k].begin(), slabs[k].end());
    }
    std::erase_if(bands, [](const Band& band) { return band.items.empty(); });

    // Columns hold running text: lines close under each other, several in each column. Else
    // the gaps are those of a table or of scattered labels.
    for (Band& band : bands) {
        if (band.gutters.empty()) continue;
        // Columns of a page are alike; a gap narrower than an em beside a much narrower column
        // is the one between questions and their answer boxes.
        std::vector<double> sizes;
        double content_x0 = 1e9, content_x1 = -1e9;
        for (const Item* it : band.items) {
            if (it->line) sizes.push_back(line_size(*it->line));
            content_x0 = std::min(content_x0, it->box.x0),
            content_x1 = std::max(content_x1, it->box.x1);
        }
        double body_size = median(sizes);
        std::vector<Interval> kept;
        for (size_t g = 0; g < band.gutters.size(); g++) {
            double left = band.gutters[g].a - (g > 0 ? band.gutters[g - 1].b : content_x0);
            double right = (g + 1 < band.gutters.size() ? band.gutters[g + 1].a : content_x1) -
                           band.gutters[g].b;
            bool unlike = std::min(left, right) < 0.6 * std::max(left, right);
            if (band.gutters[g].width() >= body_size || !unlike) kept.push_back(band.gutters[g]);
        }
        band.gutters = std::move(kept);
        if (band.gutters.empty()) continue;
        std::vector<std::vector<const Item*>> columns(band.gutters.size() + 1);
        std::vector<bool> tabled(columns.size());  // a table stands in the column
        for (const Item* it : band.items) {
            size_t c = 0;
            while (c < band.gutters.size() && it->box.cx() > band.gutters[c].a) c++;
            if (it->line) columns[c].push_back(it);
            if (it->table >= 0) tabled[c] = true;
        }
        // Columns of a few lines each (an author block, a row of labels) read better as rows.
        size_t longest = 0;
        bool running = true;
        for (size_t ci = 0; ci < columns.size(); ci++) {
            auto& column = columns[ci];
            if (tabled[ci]) {  // a table is as good as running text
                longest = std::max<size_t>(longest, 6);
                continue;
            }
            std::sort(column.begin(), column.end(),
                      [](auto* p, auto* q) { return p->line->baseline < q->line->baseline; });
            size_t dense = 0, steps = 0;  // steps down from one line to the next, and close ones
            for (size_t i = 1; i < column.size(); i++) {
                double size = line_size(*column[i]->line);
                double delta = column[i]->line->baseline - column[i - 1]->line->baseline;
                if (delta < 0.5 * size) continue;  // the same row
                steps++;
                if (delta < 1.7 * size) dense++;
            }
            longest = std::max(longest, column.size());
            if (column.size() < 3 || dense < 2 || dense * 2 < steps) running = false;
        }
        if (!running || longest < 6) band.gutters.clear();
    }
    // Join neighbouring single-column bands again.
    std::vector<Band> merged;
    for (Band& band : bands) {
        if (!merged.empty() && merged.back().gutters.empty() && band.gutters.empty())
            merged.back().items.insert(merged.back().items.end(), band.items.begin(),
                                       band.items.end());
        else
            merged.push_back(std::move(band));
    }
    return merged;
}

// ---- Rows and paragraphs -------------------------------------------------------------------

// Pieces of text on one baseline within a column, left to right; or a single image.
struct Row {
    std::vector<const Line*> pieces;
    int image = -1;
    int table = -1;
    Rect box;
    double baseline = 0;
    double size = 0;
    bool tabbed = false;  // pieces far apart: kept on one line with tabs
};

// Labels of a chart or cells of a table sit side by side at slightly different heights: one
// row with tabs keeps them from stacking up (and pushing the page's end onto another page).
bool beside(const Row& row, const Line& line) {
    double overlap = std::min(row.box.y1, line.box.y1) - std::max(row.box.y0, line.box.y0);
    if (overlap < 0.5 * std::min(row.box.height(), line.box.height())) return false;
    for (const Line* piece : row.pieces)
        if (piece->box.x1 > line.box.x0 - 1 && piece->box.x0 < line.box.x1 + 1) return false;
    return true;
}

std::vector<Row> build_rows(std::vector<const Item*> items) {
    std::sort(items.begin(), items.end(), [](const Item* a, const Item* b) {
        double ka = a->line ? a->line->baseline : a->box.y0,
               kb = b->line ? b->line->baseline : b->box.y0;
        return ka < kb;
    });
    std::vector<Row> rows;
    for (const Item* it : items) {
        if (it->figure) continue;
        if (it->image >= 0 || it->table >= 0) {
            Row row;
            row.image = it->image;
            row.table = it->table;
            row.box = it->box;
            row.baseline = it->box.y1;
            row.size = 0;
            rows.push_back(row);
            continue;
        }
        const Line& line = *it->line;
        double size = line_size(line);
        Row* same = nullptr;
        for (auto r = rows.rbegin(); r != rows.rend() && r - rows.rbegin() < 3; ++r)
            if (r->image < 0 && r->table < 0 &&
                (std::fabs(r->baseline - line.baseline) < 0.3 * std::max(size, r->size) ||
                 beside(*r, line))) {
                same = &*r;
                break;
            }
        if (!same) {
            rows.emplace_back();
            same = &rows.back();
            same->baseline = line.baseline;
        }
        same->pieces.push_back(&line);
        same->box.include(line.box);
        same->size = std::max(same->size, size);
    }
    for (Row& row : rows) {
        std::sort(row.pieces.begin(), row.pieces.end(),
                  [](const Line* a, const Line* b) { return a->box.x0 < b->box.x0; });
        for (size_t i = 1; i < row.pieces.size(); i++)
            if (row.pieces[i]->box.x0 - row.pieces[i - 1]->box.x1 > 1.5 * row.size)
                row.tabbed = true;
    }
    return rows;
}

char32_t first_char(const Row& row) {
    for (const Line* l : row.pieces)
        for (const Span& s : l->spans)
            for (char32_t c : s.text)
                if (!is_space(c)) return c;
    return 0;
}

char32_t last_char(const Row& row) {
    for (auto l = row.pieces.rbegin(); l != row.pieces.rend(); ++l)
        for (auto s = (*l)->spans.rbegin(); s != (*l)->spans.rend(); ++s)
            for (auto c = s->text.rbegin(); c != s->text.rend(); ++c)
                if (!is_space(*c)) return *c;
    return 0;
}

// Width of the row's first word: would it have fitted at the end of the line before?
double first_word_width(const Row& row) {
    if (row.pieces.empty()) return 0;
    const Line& l = *row.pieces.front();
    double start = l.box.x0;
    for (const Span& s : l.spans)
        for (size_t i = 0; i < s.text.size() && i < s.char_x.size(); i++) {
            if (is_space(s.text[i]) && s.char_x[i] > start + 0.1) return s.char_x[i] - start;
            // CJK text breaks after any character.
            if (is_cjk(s.text[i]))
                return (i + 1 < s.char_x.size() ? s.char_x[i + 1] : s.box.x1) - start;
        }
    return l.box.width();
}

bool starts_like_list_item(const Row& row) {
    char32_t c = first_char(row);
    if (is_bullet(c)) return true;
    // "1." "2)" "a)" "(iv)" at the start of the row, the marker perhaps a piece of its own.
    std::string head;
    for (const Line* l : row.pieces) {
        if (!head.empty()) head += ' ';
        for (const Span& s : l->spans)
            for (char32_t ch : s.text)
                if (head.size() < 24) append_utf8(head, ch);
    }
    auto marker = structure::parse_list_marker(head);
    return marker && marker->kind != structure::ListKind::bullet;
}

// Is there a character of `row` that starts at x (the wrapped text of a list item aligns there)?
bool has_char_starting_at(const Row& row, double x, double tolerance) {
    for (const Line* l : row.pieces)
        for (const Span& s : l->spans)
            for (size_t i = 0; i < s.text.size() && i < s.char_x.size(); i++)
                if (!is_space(s.text[i]) && std::fabs(s.char_x[i] - x) < tolerance &&
                    (i == 0 || is_space(s.text[i - 1]) || i == 0))
                    return true;
    return false;
}

struct ParagraphRows {
    std::vector<const Row*> rows;
};

// Joins consecutive rows of one column into paragraphs. In a table cell, whose padding hides
// where the text wraps, and in CJK text, which wraps anywhere, a line is taken as wrapped unless
// more lines show the measure.
std::vector<ParagraphRows> group_paragraphs(const std::vector<Row>& rows, double col_x0,
                                            double col_x1, bool in_cell = false) {
    std::vector<ParagraphRows> out;
    for (const Row& row : rows) {
        bool join = false;
        if (!out.empty() && row.image < 0 && row.table < 0 && !row.tabbed) {
            const std::vector<const Row*>& para = out.back().rows;
            const Row& prev = *para.back();
            if (prev.image < 0 && prev.table < 0 && !prev.tabbed) {
                double size = std::max(row.size, prev.size);
                double delta = row.baseline - prev.baseline;
                double pitch = para.size() >= 2 ? para[1]->baseline - para[0]->baseline : 0;
                bool close =
                    delta > 0 && (pitch > 0 ? delta < pitch * 1.25 + 0.5 : delta < 1.6 * size);
                bool same_size = std::fabs(row.size - prev.size) < 0.12 * size;
                // A line ending in a hyphen before a word goes on in the next.
                bool hyphenated = is_hyphen(last_char(prev)) && is_letter(first_char(row));
                bool prev_full =
                    hyphenated ||
                    prev.box.x1 + first_word_width(row) + 0.3 * size > col_x1 - 0.6 * size ||
                    ((in_cell || para.size() >= 2 || is_cjk(first_char(row)) ||
                      is_cjk(last_char(prev))) &&
                     prev.box.x1 + first_word_width(row) + 0.3 * size > para.front()->box.x1 + 1);
                double body_left = para.size() >= 2 ? para[1]->box.x0 : row.box.x0;
                bool left_ok;
                if (para.size() >= 2)
                    left_ok = std::fabs(row.box.x0 - body_left) < 0.6 * size;
                else {
                    double d = para[0]->box.x0 - row.box.x0;  // first-line indent when positive
                    left_ok = (d > -0.6 * size && d < 4 * size) ||
                              (d < 0 && has_char_starting_at(prev, row.box.x0, 0.6 * size));
                }
                auto centred_in_column = [&](const Row& r) {
                    double l = r.box.x0 - col_x0, rr = col_x1 - r.box.x1;
                    return l > 1.5 * size && std::fabs(l - rr) < 2 * size;
                };
                // A short centred line is a line of its own (an address block); a long one wraps.
                bool centred = std::fabs(row.box.cx() - prev.box.cx()) < 0.8 * size &&
                               centred_in_column(row) && centred_in_column(prev) &&
                               prev.box.width() > 0.5 * (col_x1 - col_x0);
                join = close && same_size && !starts_like_list_item(row) &&
                       ((left_ok && prev_full) || centred);
            }
        }
        if (join)
            out.back().rows.push_back(&row);
        else
            out.push_back(ParagraphRows{{&row}});
    }
    return out;
}

// ---- Runs ---------------------------------------------------------------------------------

struct PageContext {
    const PageModel& page;
    Document& document;
    const DocumentWords* words;
    std::vector<int> link_ids;                // per page link: index in Document::links
    std::vector<bool> rule_used;              // rules that became underlines or strike-throughs
    std::vector<bool> rule_in_table;          // rules that are a table's rulings
    std::vector<const PageFill*> highlights;  // coloured bands low enough to lie behind a line
};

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

// Whether the hyphen ending `before` stays when the line goes on with `after`: it does in a
// compound ("x-axis", "one-to-one", "--no-save", "well-known" when the document writes it so or
// has both words but not the joined one), and goes when it only splits a word for the line end.
bool keeps_line_end_hyphen(std::u32string_view before, std::u32string_view after,
                           const DocumentWords* words) {
    size_t start = before.size();
    while (start > 0 && is_letter(before[start - 1])) start--;
    std::u32string_view head = before.substr(start);
    size_t end = 0;
    while (end < after.size() && is_letter(after[end])) end++;
    std::u32string_view tail = after.substr(0, end);
    if (head.empty() || tail.empty() || !is_lower(tail.front())) return true;
    if (head.size() == 1 || (start > 0 && is_hyphen(before[start - 1]))) return true;
    if (end < after.size() && is_hyphen(after[end])) return true;
    if (!words) return false;
    std::u32string first = lower_word(head), second = lower_word(tail);
    if (words->words.count(first + second)) return false;
    if (words->compounds.count(first + U'-' + second)) return true;
    return first.size() >= 3 && second.size() >= 3 && words->words.count(first) &&
           words->words.count(second);
}

std::u32string row_text(const Row& row) {
    std::u32string text;
    if (!row.pieces.empty())
        for (const Span& s : row.pieces.front()->spans) text += s.text;
    size_t lead = 0;
    while (lead < text.size() && is_space(text[lead])) lead++;
    return text.substr(lead);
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

// The runs of a paragraph: pieces of a row joined by spaces (or tabs when far apart), rows
// joined by a space, or by nothing after a hyphen that splits a word or between CJK characters
// (by a zero-width space inside an address).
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

// Right-to-left text is stored as drawn, left to right: put each run of it back in logical
// order (runs are reversed too, so the paragraph reads from its start).
void to_logical_order(Paragraph& p) {
    for (Run& r : p.runs)
        if (r.style.script == Script::rtl) std::reverse(r.text.begin(), r.text.end());
    std::reverse(p.runs.begin(), p.runs.end());
}

// ---- Paragraph geometry ------------------------------------------------------------------------

struct Placed {
    Paragraph paragraph;
    double top = 0, bottom = 0;  // page y of the paragraph's first line box and last line box end
};

// Letter spacing per row, so that each line holds in the word processor what the PDF's line
// holds. Justified rows get the spacing that makes each just fit (a PDF justifies by shrinking
// spaces too, and a narrower substitute font would let lines take words from the next); other
// paragraphs are only condensed, alike, when a line would not fit.
std::vector<double> fit_spacing(const ParagraphRows& para, const Paragraph& p, double col_x0,
                                double col_x1, double size, bool in_flow) {
    size_t n = para.rows.size();
    std::vector<double> room(n, 1e9);
    // A ragged line of the flow holding a glyph these metrics do not know is condensed with a
    // wider margin: the word processor sets it in a fallback font, and the line runs a little
    // longer than measured; wrapped, it would push the page's end down (in a cell it only grows
    // its row, which the rows below make up for).
    std::vector<double> ragged_room(n, 1e9);
    double tail = 0;  // width of a word split at the end of the row before, which comes whole
    int tail_chars = 0;
    for (size_t i = 0; i < n; i++) {
        const Row& row = *para.rows[i];
        bool carried =
            i > 0 && is_hyphen(last_char(*para.rows[i - 1])) && is_letter(first_char(row));
        double natural = carried ? tail : 0, word = 0;
        bool unmeasured = false;  // a symbol or a glyph without a character, set in a fallback font
        int chars = carried ? tail_chars : 0, word_chars = 0;
        for (const Line* piece : row.pieces) {
            if (chars > 0) natural += 0.25 * row.size, chars++, word = 0, word_chars = 0;
            for (const Span& span : piece->spans) {
                std::string family = font_family(span.font, span.serif, span.monospaced);
                for (char32_t c : span.text) {
                    double w = advance_em(family.c_str(), span.bold, span.italic, c) * span.size;
                    natural += w;
                    chars++;
                    // Symbols, a symbol font's private glyphs, a glyph with no character.
                    unmeasured = unmeasured || (c >= 0x2100 && c < 0x2C00) ||
                                 (c >= 0xE000 && c < 0xF900) || c >= 0xFFF0;
                    if (is_space(c))
                        word = 0, word_chars = 0;
                    else
                        word += w, word_chars++;
                }
            }
        }
        tail = word, tail_chars = word_chars;
        if (row.tabbed) continue;
        double start = col_x0 + p.indent_left + (i == 0 ? p.first_line : 0);
        double available = col_x1 - p.indent_right - start;
        if (chars > 1) room[i] = (available - natural * 1.01 - 0.5) / chars;
        if (chars > 1)
            ragged_room[i] = in_flow && unmeasured ? room[i] - 0.01 * natural / chars : room[i];
    }
    std::vector<double> spacing(n, 0);
    if (p.align == Align::justify && n >= 2) {
        for (size_t i = 0; i < n; i++)
            if (room[i] < 1e9) {
                // The end of a split word goes to the next line with this line's spacing.
                bool splits = i + 1 < n && is_hyphen(last_char(*para.rows[i])) &&
                              is_letter(first_char(*para.rows[i + 1]));
                // A list item's marker may become a label wider than it is in the PDF.
                bool marker = i == 0 && (is_bullet(first_char(*para.rows[0])) ||
                                         starts_like_list_item(*para.rows[0]));
                bool spread = i + 1 < n && !splits && !marker;
                spacing[i] = std::clamp(room[i], -0.15 * size, spread ? 0.08 * size : 0.0);
            }
        for (double& s : spacing)
            s = std::floor(s * 20) / 20;  // whole twips, never wider than fits
        return spacing;
    }
    // Other lines are condensed only where they would not fit, each on its own: condensing them
    // all would let the others take words from the next.
    for (size_t i = 0; i < n; i++)
        if (ragged_room[i] < 0) spacing[i] = -std::min(-ragged_room[i] + 0.02, 0.15 * size);
    return spacing;
}

Placed text_paragraph(PageContext& ctx, const ParagraphRows& para, double col_x0, double col_x1,
                      bool in_flow = true) {
    Placed placed;
    Paragraph& p = placed.paragraph;
    const Row& first = *para.rows.front();
    double size = 0;
    for (const Row* r : para.rows) size = std::max(size, r->size);

    std::vector<double> deltas;
    for (size_t i = 1; i < para.rows.size(); i++)
        deltas.push_back(para.rows[i]->baseline - para.rows[i - 1]->baseline);
    double pitch = deltas.empty() ? size * 1.17 : median(deltas);
    pitch = std::max(pitch, size * 1.0);
    p.line_spacing = pitch;
    placed.top = first.baseline - 0.8 * pitch;
    placed.bottom = para.rows.back()->baseline + 0.2 * pitch;

    double left = first.box.x0, right = first.box.x1, body_left = first.box.x0;
    for (size_t i = 0; i < para.rows.size(); i++) {
        const Row& r = *para.rows[i];
        right = std::max(right, r.box.x1);
        if (i == 1) body_left = r.box.x0;
        if (i >= 1) body_left = std::min(body_left, r.box.x0);
        left = std::min(left, r.box.x0);
    }
    double tolerance = std::max(1.5, 0.4 * size);
    size_t n = para.rows.size();
    bool lefts = true, rights = true, centres = true;
    for (size_t i = 0; i < n; i++) {
        const Row& r = *para.rows[i];
        if (i > 0 && std::fabs(r.box.x0 - body_left) > tolerance) lefts = false;
        if (i + 1 < n && std::fabs(r.box.x1 - right) > tolerance) rights = false;
        if (std::fabs(r.box.cx() - first.box.cx()) > tolerance) centres = false;
    }
    double gap_left = left - col_x0, gap_right = col_x1 - right;
    if (n >= 2) {
        bool last_short = para.rows.back()->box.x1 < right - tolerance;
        if (lefts && rights && (n >= 3 || last_short || right > col_x1 - 2 * size))
            p.align = Align::justify;
        else if (lefts)
            p.align = Align::left;
        else if (centres)
            p.align = Align::center;
        else if (rights)
            p.align = Align::right;
        if (n == 2 && lefts && rights && !last_short) p.align = Align::left;
    } else if (gap_left > 2 * size &&
               std::fabs(gap_left - gap_right) < std::max(3.0, 0.08 * (col_x1 - col_x0))) {
        p.align = Align::center;
    } else if (gap_right < 0.5 * size && gap_left > 0.3 * (col_x1 - col_x0)) {
        p.align = Align::right;
    }

    switch (p.align) {
        case Align::left:
        case Align::justify:
            p.indent_left = std::max(0.0, body_left - col_x0);
            p.first_line = (first.box.x0 - col_x0) - p.indent_left;
            if (p.indent_left + p.first_line < 0) p.first_line = -p.indent_left;
            if (p.align == Align::justify && gap_right > 0.5 * size) p.indent_right = gap_right;
            break;
        case Align::center: {
            double centre = (left + right) / 2, mid = (col_x0 + col_x1) / 2;
            if (centre > mid)
                p.indent_left = 2 * (centre - mid);
            else
                p.indent_right = 2 * (mid - centre);
            break;
        }
        case Align::right:
            p.indent_right = std::max(0.0, gap_right);
            break;
    }

    std::vector<double> tabs;
    p.runs =
        make_runs(ctx, para, col_x0, tabs, fit_spacing(para, p, col_x0, col_x1, size, in_flow));

    std::sort(tabs.begin(), tabs.end());
    for (double t : tabs)
        if (p.tab_stops.empty() || t - p.tab_stops.back() > 2) p.tab_stops.push_back(t);
    // The piece after the last tab may end at the column's edge in the PDF; set in a substitute
    // font it can come out a little wider and would wrap onto a line of its own.
    if (!p.tab_stops.empty() && p.align == Align::left)
        p.indent_right = std::min(p.indent_right, -size);
    // A centred one gets that room on both sides, which keeps its centre.
    if (!p.tab_stops.empty() && p.align == Align::center && p.indent_right >= 0) {
        p.indent_left -= size;
        p.indent_right -= size;
    }
    int rtl = 0;
    for (const Run& r : p.runs)
        rtl += r.style.script == Script::rtl ? static_cast<int>(r.text.size()) : 0;
    int total = 0;
    for (const Run& r : p.runs) total += static_cast<int>(r.text.size());
    if (rtl * 2 > total) {
        p.rtl = true;
        to_logical_order(p);
    }
    return placed;
}

// ---- Tables ------------------------------------------------------------------------------------

Drawing drawing_of(PageContext& ctx, const PageImage& image, Placement placement, Rect shown = {});

// The paragraphs of a table cell, laid out as a column of the cell's width, with the cell's
// pictures in line among them. `needed` gets the height they take in the word processor, from
// the cell's top.
std::vector<Paragraph> cell_paragraphs(PageContext& ctx, const std::vector<Line>& lines,
                                       const std::vector<int>& images, const structure::Box& box,
                                       double& needed) {
    std::vector<Item> items;
    for (const Line& l : lines) items.push_back(Item{l.box, &l, -1});
    std::vector<const Item*> pointers;
    for (const Item& it : items) pointers.push_back(&it);
    std::vector<Row> rows = build_rows(pointers);
    struct Piece {
        Placed placed;
        double height;  // what the word processor gives it
    };
    std::vector<Piece> pieces;
    for (const ParagraphRows& para : group_paragraphs(rows, box.x0, box.x1, true)) {
        Placed placed = text_paragraph(ctx, para, box.x0, box.x1, false);
        // A single line in a tight row takes no more than the row: a taller line would grow the
        // row, and a long table would run off its page.
        const Row& only = *para.rows.front();
        if (para.rows.size() == 1 && placed.paragraph.line_spacing > box.height() &&
            box.height() >= only.size) {
            placed.paragraph.line_spacing = box.height();
            placed.top = only.baseline - 0.8 * box.height();
            placed.bottom = only.baseline + 0.2 * box.height();
        }
        // Lines at an exact pitch, one per row of the PDF (runs are condensed to keep them so).
        double height = placed.paragraph.line_spacing * static_cast<double>(para.rows.size());
        pieces.push_back({std::move(placed), height});
    }
    for (int i : images) {
        const PageImage& image = ctx.page.images[static_cast<size_t>(i)];
        Placed placed;
        placed.paragraph.drawings.push_back(drawing_of(ctx, image, Placement::inline_));
        placed.paragraph.indent_left = std::max(0.0, image.box.x0 - box.x0);
        placed.top = image.box.y0;
        placed.bottom = image.box.y1 + 2;
        pieces.push_back({std::move(placed), image.box.height() + 2});
    }
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.placed.top < b.placed.top; });
    std::vector<Paragraph> out;
    double y = box.y0, end = box.y0;
    for (Piece& piece : pieces) {
        piece.placed.paragraph.space_before = std::max(0.0, piece.placed.top - y);
        y = std::max(y, piece.placed.bottom);
        end += piece.placed.paragraph.space_before + piece.height;
        out.push_back(std::move(piece.placed.paragraph));
    }
    // Text set low in its row (a form's line of text on the row's lower rule) would reach below
    // the row and grow it: the space above the text gives way first, so that the row keeps its
    // height and a long table its page.
    for (auto p = out.rbegin(); p != out.rend() && end - box.y0 > box.height(); ++p) {
        const double give = std::min(p->space_before, end - box.y0 - box.height());
        p->space_before -= give;
        end -= give;
    }
    needed = end - box.y0;
    return out;
}

CellBorder border_of(const structure::Border& b) {
    return CellBorder{b.present, b.width, b.rgb};
}

Table table_block(PageContext& ctx, const PageTable& found, double col_x0) {
    const structure::Table& g = found.grid;
    Table t;
    t.borders = false;
    t.indent = g.col_x.front() - col_x0;
    for (int c = 0; c < g.cols(); c++) t.column_widths.push_back(g.col_x[c + 1] - g.col_x[c]);
    std::vector<structure::CellNeed> needs;
    for (int r = 0; r < g.rows(); r++) {
        std::vector<TableCell> row;
        for (int c = 0; c < g.cols();) {
            const structure::TableCell* cell = g.cell_at(r, c);
            if (!cell) {
                row.emplace_back();
                c++;
                continue;
            }
            TableCell tc;
            tc.grid_span = cell->col_span;
            tc.merge_continue = cell->row != r;
            tc.merge_restart = cell->row == r && cell->row_span > 1;
            // A merged cell shows its top border on its first row and its bottom on its last.
            if (cell->row == r) tc.top = border_of(cell->top);
            if (cell->row + cell->row_span - 1 == r) tc.bottom = border_of(cell->bottom);
            tc.left = border_of(cell->left);
            tc.right = border_of(cell->right);
            if (cell->shading) tc.shading = *cell->shading;
            if (!tc.merge_continue) {
                // Word and LibreOffice set the text inside the borders: leave their width and a
                // little more, so that a line filling its cell in the PDF still fits on one line.
                structure::Box inner = cell->box;
                inner.x1 -= 1.0 + (cell->left.present ? cell->left.width : 0) +
                            (cell->right.present ? cell->right.width : 0);
                inner.x1 = std::max(inner.x1, inner.x0 + 1);
                // The text starts under the cell's top border, which the row's height includes.
                const double top_width = cell->top.present ? cell->top.width : 0;
                inner.y0 += top_width;
                double needed = 0;
                const size_t index = static_cast<size_t>(cell - g.cells.data());
                tc.paragraphs = cell_paragraphs(ctx, found.cell_lines[index],
                                                found.cell_images[index], inner, needed);
                needs.push_back({r, r + cell->row_span - 1, needed + top_width});
            }
            // An empty cell still holds a paragraph: make it low, or it sets the row's height.
            if (tc.paragraphs.empty()) {
                tc.paragraphs.emplace_back();
                tc.paragraphs.back().line_spacing = 1;
            }
            row.push_back(std::move(tc));
            c += cell->col_span;
        }
        t.rows.push_back(std::move(row));
    }
    // A row that its text makes taller in the word processor is made up for by the rows below.
    t.row_heights = structure::fit_row_heights(g.row_y, needs);
    // The word processor adds the bottom border below the last row, where the PDF centres it on
    // the row's lower edge.
    double bottom_border = 0;
    for (const structure::TableCell& cell : g.cells)
        if (cell.row + cell.row_span == g.rows() && cell.bottom.present)
            bottom_border = std::max(bottom_border, cell.bottom.width);
    if (!t.row_heights.empty())
        t.row_heights.back() = std::max(1.0, t.row_heights.back() - bottom_border / 2);
    t.page_top = g.box.y0;
    t.page_bottom = g.box.y0 + std::accumulate(t.row_heights.begin(), t.row_heights.end(), 0.0);
    return t;
}

// Where the word processor must start a table so that its top border is drawn where the PDF's
// is: it sets the border below the table's top edge, where the PDF centres it on that edge.
double table_start(const structure::Table& g) {
    double top_border = 0;
    for (const structure::TableCell& cell : g.cells)
        if (cell.row == 0 && cell.top.present) top_border = std::max(top_border, cell.top.width);
    return g.box.y0 - top_border / 2;
}

int add_image(Document& doc, const PageImage& image) {
    // The same picture on several pages (a logo) is stored once.
    for (size_t i = 0; i < doc.images.size(); i++)
        if (doc.images[i].bytes.size() == image.bytes.size() && doc.images[i].bytes == image.bytes)
            return static_cast<int>(i);
    doc.images.push_back(ImageData{image.bytes, image.jpeg, image.pixel_width, image.pixel_height});
    return static_cast<int>(doc.images.size() - 1);
}

// `shown` is the part of the picture's box that is kept (the whole box, or less when text of
// another column lies over its blank edge).
Drawing drawing_of(PageContext& ctx, const PageImage& image, Placement placement, Rect shown) {
    if (shown.empty()) shown = image.box;
    Drawing d;
    d.image = add_image(ctx.document, image);
    d.width = shown.width();
    d.height = image.box.height();
    d.placement = placement;
    d.x = shown.x0;
    d.y = image.box.y0;
    if (image.box.width() > 0) {
        d.crop_left = std::max(0.0, (shown.x0 - image.box.x0) / image.box.width());
        d.crop_right = std::max(0.0, (image.box.x1 - shown.x1) / image.box.width());
    }
    return d;
}

// ---- Text that is not horizontal ---------------------------------------------------------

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
    box.paragraphs.push_back(std::move(p));
    return box;
}

// Lines of running text stacked inside `r` (each with another close below it): labels of a
// figure stand apart, a paragraph over a background does not.
int stacked_lines(const PageModel& page, const Rect& r) {
    std::vector<const Line*> inside;
    for (const Line& l : page.lines)
        if (l.box.cx() > r.x0 && l.box.cx() < r.x1 && l.box.cy() > r.y0 && l.box.cy() < r.y1)
            inside.push_back(&l);
    int stacked = 0;
    for (const Line* a : inside)
        for (const Line* b : inside) {
            double size = line_size(*a), delta = b->baseline - a->baseline;
            double overlap = std::min(a->box.x1, b->box.x1) - std::max(a->box.x0, b->box.x0);
            if (delta > 0.5 * size && delta < 1.6 * size &&
                overlap > 0.5 * std::min(a->box.width(), b->box.width())) {
                stacked++;
                break;
            }
        }
    return stacked;
}

// Drawn figures (charts, diagrams): clusters of curved or slanted paths. Their labels are kept at
// their place rather than in the text flow, where they would stack up as a column of short
// paragraphs.
std::vector<Rect> figure_regions(const PageModel& page) {
    std::vector<Rect> regions;
    for (const Rect& shape : page.shapes) {
        // Small pieces count only together (the marks and short strokes of a plotted curve): one
        // alone (a bullet, a tick) is dropped by its area below.
        if (shape.width() < 0.5 && shape.height() < 0.5) continue;
        regions.push_back(shape);
    }
    auto near = [](const Rect& a, const Rect& b) {
        return a.x0 < b.x1 + 4 && b.x0 < a.x1 + 4 && a.y0 < b.y1 + 4 && b.y0 < a.y1 + 4;
    };
    for (bool grown = true; grown;) {
        grown = false;
        for (size_t i = 0; i < regions.size(); i++)
            for (size_t j = i + 1; j < regions.size(); j++)
                if (near(regions[i], regions[j])) {
                    regions[i].include(regions[j]);
                    regions.erase(regions.begin() + static_cast<long>(j));
                    grown = true;
                    j = i;
                }
    }
    std::erase_if(regions, [&](const Rect& r) {
        double area = r.width() * r.height();
        if (area > 0.6 * page.width * page.height) return true;
        // A small drawing (a logo, an emblem) is kept when no text lies over it.
        if (area < 3000) {
            if (area < 800) return true;
            for (const Line& l : page.lines)
                if (l.box.x0 < r.x1 && l.box.x1 > r.x0 && l.box.y0 < r.y1 && l.box.y1 > r.y0)
                    return true;
        }
        // Running text inside: a box around text, not a figure. A figure's labels are sparse.
        double text_area = 0;
        for (const Line& l : page.lines)
            if (l.box.cx() > r.x0 && l.box.cx() < r.x1 && l.box.cy() > r.y0 && l.box.cy() < r.y1) {
                if (l.box.width() >= 0.5 * r.width()) return true;
                text_area += l.box.width() * l.box.height();
            }
        return text_area > 0.25 * area || stacked_lines(page, r) >= 3;
    });
    return regions;
}

// A short line inside a drawn figure: a label of the figure, not running text.
bool is_figure_label(const Line& line, const std::vector<Rect>& figures) {
    for (const Rect& f : figures)
        if (line.box.cx() > f.x0 && line.box.cx() < f.x1 && line.box.cy() > f.y0 - 2 &&
            line.box.cy() < f.y1 + 2 && line.box.width() < 0.5 * f.width())
            return true;
    return false;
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
            kept.x1 = std::min(kept.x1, b.x0 - min_gutter - 3);
        else if (b.x1 < box.cx())
            kept.x0 = std::max(kept.x0, b.x1 + min_gutter + 3);
    }
    return kept.width() > 0.5 * box.width() ? kept : box;
}

}  // namespace

std::vector<Rect> find_figures(const PageModel& page) {
    std::vector<Rect> figures = figure_regions(page);
    // A picture with labels over it is a figure too; only the part not under the next column's
    // text holds its place among the columns.
    for (const PageImage& image : page.images) {
        if (image.box.width() * image.box.height() > 0.5 * page.width * page.height) continue;
        bool labels = false, running_text = false;
        double text_area = 0;
        for (const Line& l : page.lines) {
            if (l.box.cx() > image.box.x0 && l.box.cx() < image.box.x1 &&
                l.box.cy() > image.box.y0 && l.box.cy() < image.box.y1) {
                labels = true;
                running_text = running_text || l.box.width() >= 0.5 * image.box.width();
                text_area += l.box.width() * l.box.height();
            }
        }
        // Labels are sparse; text that covers much of the picture is text on a background.
        running_text = running_text || text_area > 0.15 * image.box.width() * image.box.height() ||
                       stacked_lines(page, image.box) >= 3;
        if (labels && !running_text) figures.push_back(image.box);
    }
    for (Rect& f : figures) {
        Rect kept = f;
        for (const Line& l : page.lines) {
            bool inside =
                l.box.cx() > f.x0 && l.box.cx() < f.x1 && l.box.cy() > f.y0 && l.box.cy() < f.y1;
            if (inside || l.box.y1 <= f.y0 || l.box.y0 >= f.y1 || l.box.x1 <= f.x0 ||
                l.box.x0 >= f.x1)
                continue;
            if (l.box.x0 > f.cx())
                kept.x1 = std::min(kept.x1, l.box.x0 - min_gutter - 3);
            else if (l.box.x1 < f.cx())
                kept.x0 = std::max(kept.x0, l.box.x1 + min_gutter + 3);
        }
        if (kept.width() > 0.5 * f.width()) f = kept;
    }
    return figures;
}

DocumentWords collect_words(const std::vector<PageModel>& pages) {
    DocumentWords found;
    for (const PageModel& page : pages) {
        bool after_hyphen =
            false;  // the line before ended with a hyphen: this one's first word is a piece
        for (const Line& line : page.lines) {
            std::u32string text;
            for (const Span& s : line.spans) text += s.text;
            while (!text.empty() && is_space(text.back())) text.pop_back();
            std::u32string previous;  // the word before a hyphen inside the line
            for (size_t i = 0; i < text.size();) {
                if (!is_letter(text[i])) {
                    if (!is_hyphen(text[i]) || i == 0 || !is_letter(text[i - 1])) previous.clear();
                    i++;
                    continue;
                }
                size_t j = i;
                while (j < text.size() && is_letter(text[j])) j++;
                std::u32string word = lower_word(std::u32string_view(text).substr(i, j - i));
                bool piece =
                    (i == 0 && after_hyphen) || (j + 1 == text.size() && is_hyphen(text[j]));
                if (!piece) found.words[word]++;
                if (!previous.empty() && i > 0 && is_hyphen(text[i - 1]))
                    found.compounds.insert(previous + U'-' + word);
                previous = word;
                i = j;
            }
            after_hyphen =
                text.size() >= 2 && is_hyphen(text.back()) && is_letter(text[text.size() - 2]);
        }
    }
    return found;
}

void lay_out_page(const PageModel& page, Document& document, const DocumentWords* words) {
    PageContext ctx{page, document, words, {}, std::vector<bool>(page.rules.size(), false), {}, {}};
    const PageTables tables = find_page_tables(page);
    ctx.rule_in_table = tables.rule_used;
    for (const PageFill& f : page.fills) {
        bool white = (f.color & 0xF0F0F0) == 0xF0F0F0;
        if (f.rectangle && !white && f.box.height() <= 40 && f.box.height() > 3)
            ctx.highlights.push_back(&f);
    }
    if (ctx.highlights.size() > 2000)
        ctx.highlights.clear();  // a plot of many boxes, no highlights
    for (const PageLink& link : page.links) {
        auto it = std::find(document.links.begin(), document.links.end(), link.uri);
        ctx.link_ids.push_back(static_cast<int>(it - document.links.begin()));
        if (it == document.links.end()) document.links.push_back(link.uri);
    }

    // Which images sit in the flow, which lie under text.
    std::vector<Item> items;
    std::vector<const Line*> off_flow;
    std::vector<Drawing> anchored;
    std::vector<Rect> figures = find_figures(page);
    // Level with a table and to its side.
    auto beside = [](const Rect& r, const structure::Box& table) {
        return r.cy() > table.y0 && r.cy() < table.y1 && (r.x0 > table.x1 || r.x1 < table.x0);
    };
    // A short line or two beside a table (a slide's number) would come after the table in the
    // flow and push the page's end down: they keep their place in a text box.
    std::vector<const Line*> beside_table;
    auto short_text = [](const Line& line) {
        size_t chars = 0;
        for (const Span& s : line.spans) chars += s.text.size();
        return chars <= 6;
    };
    for (const PageTable& t : tables.tables) {
        const structure::Box& b = t.grid.box;
        std::vector<const Line*> lone;
        for (const Line& line : page.lines)
            if (!tables.line_used[static_cast<size_t>(&line - page.lines.data())] &&
                beside(line.box, b))
                lone.push_back(&line);
        if (!std::all_of(lone.begin(), lone.end(), [&](const Line* l) { return short_text(*l); }))
            continue;
        if (lone.size() <= 2) beside_table.insert(beside_table.end(), lone.begin(), lone.end());
    }
    // A ruled table's grid is no drawing: a short table with sparse rows looks like one.
    auto in_ruled_table = [&](const Rect& r) {
        return std::any_of(tables.tables.begin(), tables.tables.end(), [&](const PageTable& t) {
            const structure::Box& b = t.grid.box;
            double w = std::min(r.x1, b.x1) - std::max(r.x0, b.x0),
                   h = std::min(r.y1, b.y1) - std::max(r.y0, b.y0);
            return t.ruled && w > 0 && h > 0 && w * h > 0.8 * r.width() * r.height();
        });
    };
    std::erase_if(figures, in_ruled_table);
    // A brace or bracket drawn over several rows of text (a form's "}" beside two choices) would
    // set the height of the row it joins and push the page down: it keeps its place in a text box.
    std::vector<double> sizes;
    for (const Line& line : page.lines)
        if (line.horizontal) sizes.push_back(line_size(line));
    const double body_size = sizes.empty() ? 10 : median(sizes);
    auto tall_bracket = [&](const Line& line) {
        size_t glyphs = 0;
        for (const Span& s : line.spans)
            for (char32_t c : s.text) {
                if (is_space(c)) continue;
                if (!is_tall_bracket(c)) return false;
                glyphs++;
            }
        return glyphs > 0 && glyphs <= 2 && line.box.height() > 2.5 * body_size;
    };
    for (const Line& line : page.lines) {
        bool blank = true;
        for (const Span& s : line.spans)
            for (char32_t c : s.text) blank = blank && is_space(c);
        if (blank || tables.line_used[static_cast<size_t>(&line - page.lines.data())]) continue;
        bool by_table =
            std::find(beside_table.begin(), beside_table.end(), &line) != beside_table.end();
        if (line.horizontal && !by_table && !tall_bracket(line) && !is_figure_label(line, figures))
            items.push_back(Item{line.box, &line, -1});
        else
            off_flow.push_back(&line);
    }
    size_t text_items = items.size();
    for (size_t i = 0; i < page.images.size(); i++) {
        const PageImage& image = page.images[i];
        if (image.figure && in_ruled_table(image.box)) continue;
        // A picture inside a drawn figure is part of that figure's rendering already.
        bool in_rendering = false;
        for (const PageImage& other : page.images)
            in_rendering =
                in_rendering || (other.figure && !image.figure && image.box.cx() > other.box.x0 &&
                                 image.box.cx() < other.box.x1 && image.box.cy() > other.box.y0 &&
                                 image.box.cy() < other.box.y1);
        if (in_rendering || tables.image_used[i]) continue;
        bool under_text = false;
        for (size_t t = 0; t < text_items && !under_text; t++) {
            const Rect& b = items[t].box;
            under_text = b.cx() > image.box.x0 && b.cx() < image.box.x1 && b.cy() > image.box.y0 &&
                         b.cy() < image.box.y1;
        }
        bool huge = image.box.width() * image.box.height() > 0.5 * page.width * page.height;
        // A picture that is a piece of a drawn figure stays at its place with the figure's labels.
        for (const Rect& f : figures)
            if (image.box.cx() > f.x0 && image.box.cx() < f.x1 && image.box.cy() > f.y0 &&
                image.box.cy() < f.y1)
                under_text = true;
        // So is a small picture beside a table (a logo at the foot of a slide).
        bool by_table =
            std::any_of(tables.tables.begin(), tables.tables.end(), [&](const PageTable& t) {
                return beside(image.box, t.grid.box) && image.box.height() < t.grid.box.height();
            });
        if (under_text || huge || by_table)
            anchored.push_back(drawing_of(ctx, image, Placement::behind));
        else
            items.push_back(
                Item{trimmed_for_text(image.box, items, text_items), nullptr, static_cast<int>(i)});
    }
    for (size_t t = 0; t < tables.tables.size(); t++) {
        const structure::Box& b = tables.tables[t].grid.box;
        items.push_back(Item{Rect{b.x0, b.y0, b.x1, b.y1}, nullptr, -1, static_cast<int>(t)});
    }

    for (const Rect& f : figures) {
        Item figure{f, nullptr, -1};
        figure.figure = true;
        items.push_back(figure);
    }

    // Margins: the content's extent (anchored things may go beyond it).
    Rect content;
    for (const Item& it : items) content.include(it.box);
    if (content.empty())
        content = Rect{72, 72, std::max(page.width - 72, 73.0), std::max(page.height - 72, 73.0)};
    double margin_left = std::clamp(content.x0, 0.0, page.width / 3);
    double margin_right = std::clamp(page.width - content.x1, 0.0, page.width / 3);

    std::vector<const Item*> pointers;
    for (const Item& it : items) pointers.push_back(&it);
    std::vector<Band> bands = find_bands(pointers, margin_left, page.width - margin_right);
    if (bands.empty()) bands.push_back(Band{});

    // Each band becomes a section; paragraphs get their vertical position from spacing before.
    std::vector<Section> sections;
    // Per table of the page: the section and block of the paragraph standing before it.
    std::vector<std::pair<size_t, size_t>> before_table(tables.tables.size(), {SIZE_MAX, SIZE_MAX});
    // Per image of the page: the section and block of the paragraph showing it in the flow.
    std::vector<std::pair<size_t, size_t>> image_block(page.images.size(), {SIZE_MAX, SIZE_MAX});
    struct FlowTop {
        size_t section, block;
        double top;  // on the PDF page
    };
    std::vector<FlowTop> flow_tops;  // the text paragraphs of the flow
    std::vector<Drawing> beside_text;
    double flow_y = -1;  // bottom of what is already laid out; -1 before the first paragraph
    // The word processor stacks paragraphs that overlap on the page (labels side by side at
    // different heights, a formula's parts), which pushes what follows down: the space before
    // the paragraphs after an overlap takes it up, so that they stay where the PDF has them.
    struct Tighter {
        size_t section, block;
        double space_before;
    };
    std::vector<Tighter> tighter;
    // How far below the page's last line the word processor ends, with the space after
    // stacked lines taken up.
    double overrun = 0;
    double page_top = 1e9;
    for (Band& band : bands) {
        Section section;
        section.page_width = page.width;
        section.page_height = page.height;
        section.new_page = sections.empty();
        section.turned = page.turned;
        section.margin_left = margin_left;
        section.margin_right = margin_right;

        // Columns: item groups between gutters.
        std::vector<std::vector<const Item*>> columns(band.gutters.size() + 1);
        for (const Item* it : band.items) {
            size_t c = 0;
            while (c < band.gutters.size() && it->box.cx() > band.gutters[c].a) c++;
            columns[c].push_back(it);
        }
        std::vector<double> col_x0(columns.size()), col_x1(columns.size());
        for (size_t c = 0; c < columns.size(); c++) {
            col_x0[c] = c == 0 ? margin_left : band.gutters[c - 1].b;
            col_x1[c] = c + 1 == columns.size() ? page.width - margin_right : band.gutters[c].a;
            if (c > 0 || c + 1 < columns.size())
                section.columns.push_back(Column{
                    col_x1[c] - col_x0[c], c + 1 < columns.size() ? band.gutters[c].width() : 0});
        }

        double band_top = flow_y, band_bottom = flow_y;
        const bool band_has_table = std::any_of(band.items.begin(), band.items.end(),
                                                [](const Item* it) { return it->table >= 0; });
        double band_overrun = 0;
        if (band_top < 0 && !band.items.empty()) {
            // The page's first band: all its columns start from the top of its highest line.
            band_top = 1e9;
            for (const Item* it : band.items) {
                double top = it->box.y0;
                if (it->line) top = it->line->baseline - 0.94 * line_size(*it->line);
                // A table's spacer is at least a point high.
                else if (it->table >= 0)
                    top = table_start(tables.tables[static_cast<size_t>(it->table)].grid) - 1;
                band_top = std::min(band_top, top);
            }
            band_top = std::max(band_top, 0.0);
            page_top = band_top;
        }
        for (size_t c = 0; c < columns.size(); c++) {
            // An image with text beside it in its column is anchored, the text flowing around.
            const std::vector<const Item*> column_items = columns[c];
            std::erase_if(columns[c], [&](const Item* it) {
                if (it->image < 0) return false;
                for (const Item* other : column_items) {
                    if (!other->line) continue;
                    double overlap =
                        std::min(it->box.y1, other->box.y1) - std::max(it->box.y0, other->box.y0);
                    if (overlap > 0.5 * other->box.height()) {
                        beside_text.push_back(drawing_of(
                            ctx, page.images[static_cast<size_t>(it->image)], Placement::square));
                        return true;
                    }
                }
                return false;
            });
            std::vector<Row> rows = build_rows(columns[c]);
            std::vector<ParagraphRows> paras = group_paragraphs(rows, col_x0[c], col_x1[c]);
            double y = band_top;
            // Where the word processor has got to: it stacks paragraphs that overlap on the page
            // (labels side by side at different heights), which pushes what follows down unless
            // the space before that absorbs it.
            double word_y = y, tight_y = y;  // where the word processor gets to: as is, tightened
            // The last paragraph of pictures and their extent: pictures side by side make one
            // line of pictures rather than a stack of them.
            size_t picture_row = SIZE_MAX;
            Rect picture_row_box;
            bool first_in_column = true;
            for (const ParagraphRows& para : paras) {
                Placed placed;
                const Row& head = *para.rows.front();
                if (head.table >= 0) {
                    const PageTable& found = tables.tables[static_cast<size_t>(head.table)];
                    const structure::Box& b = found.grid.box;
                    const double start = table_start(found.grid);
                    // Word has no space before a table: an empty paragraph of that height stands
                    // in, at least a point high.
                    if (y < 0) {
                        page_top = std::min(page_top, std::max(0.0, start - 1));
                        y = page_top;
                    }
                    Paragraph spacer;
                    spacer.line_spacing = std::max(1.0, start - y);
                    spacer.column_break_before = c > 0 && first_in_column;
                    first_in_column = false;
                    before_table[static_cast<size_t>(head.table)] = {sections.size(),
                                                                     section.blocks.size()};
                    section.blocks.push_back(std::move(spacer));
                    section.blocks.push_back(table_block(ctx, found, col_x0[c]));
                    y = std::max(y, b.y1);
                    word_y = tight_y = y;
                    band_bottom = std::max(band_bottom, y);
                    continue;
                }
                if (head.image >= 0 && picture_row < section.blocks.size()) {
                    const Rect& b = page.images[static_cast<size_t>(head.image)].box;
                    double overlap =
                        std::min(b.y1, picture_row_box.y1) - std::max(b.y0, picture_row_box.y0);
                    Paragraph& line = std::get<Paragraph>(section.blocks[picture_row]);
                    bool apart = std::all_of(
                        line.drawings.begin(), line.drawings.end(), [&](const Drawing& d) {
                            return head.box.x0 >= d.x + d.width - 1 || head.box.x1 <= d.x + 1;
                        });
                    if (overlap > 0.5 * std::min(b.height(), picture_row_box.height()) && apart) {
                        Drawing d = drawing_of(ctx, page.images[static_cast<size_t>(head.image)],
                                               Placement::inline_, head.box);
                        auto at = std::find_if(line.drawings.begin(), line.drawings.end(),
                                               [&](const Drawing& other) { return other.x > d.x; });
                        line.drawings.insert(at, d);
                        line.indent_left = std::max(0.0, line.drawings.front().x - col_x0[c]);
                        image_block[static_cast<size_t>(head.image)] = {sections.size(),
                                                                        picture_row};
                        picture_row_box.include(b);
                        y = std::max(y, b.y1 + 2);
                        word_y = std::max(word_y, y), tight_y = std::max(tight_y, y);
                        band_bottom = std::max(band_bottom, y);
                        continue;
                    }
                }
                picture_row = SIZE_MAX;
                if (head.image >= 0) {
                    const PageImage& image = page.images[static_cast<size_t>(head.image)];
                    picture_row_box = image.box;
                    placed.paragraph.drawings.push_back(
                        drawing_of(ctx, image, Placement::inline_, head.box));
                    placed.paragraph.indent_left = std::max(0.0, head.box.x0 - col_x0[c]);
                    placed.top = image.box.y0;
                    placed.bottom = image.box.y1 + 2;
                } else {
                    placed = text_paragraph(ctx, para, col_x0[c], col_x1[c]);
                }
                if (y < 0) {
                    page_top = std::min(page_top, placed.top);
                    y = word_y = tight_y = placed.top;
                }
                // Gaps are kept exact, so that lines stay level with the PDF's. Columns beside a
                // table get a little slack: the table's text may take more lines in its cells,
                // and a column that grows pushes the next one, and the page's end, down.
                const double slack = columns.size() > 1 && band_has_table ? 0.97 : 1.0;
                placed.paragraph.space_before = std::max(0.0, (placed.top - y) * slack);
                double extent = placed.bottom - placed.top, tight_start = std::max(y, tight_y);
                double tight_before = std::max(0.0, (placed.top - tight_start) * slack);
                word_y = std::max(y, word_y) + placed.paragraph.space_before + extent;
                tight_y = tight_start + tight_before + extent;
                if (tight_before < placed.paragraph.space_before && !first_in_column)
                    tighter.push_back(
                        Tighter{sections.size(), section.blocks.size(), tight_before});
                placed.paragraph.column_break_before = c > 0 && first_in_column;
                if (first_in_column && columns.size() > 1 && placed.paragraph.space_before >= 1) {
                    // LibreOffice lowers every column by the space before the first column's
                    // first paragraph: an empty line of that height keeps the columns level.
                    Paragraph spacer;
                    spacer.line_spacing = placed.paragraph.space_before;
                    spacer.column_break_before = placed.paragraph.column_break_before;
                    placed.paragraph.space_before = 0;
                    placed.paragraph.column_break_before = false;
                    section.blocks.push_back(std::move(spacer));
                }
                first_in_column = false;
                y = std::max(y, placed.bottom);
                band_bottom = std::max(band_bottom, y);
                if (head.image >= 0) {
                    picture_row = section.blocks.size();
                    image_block[static_cast<size_t>(head.image)] = {sections.size(), picture_row};
                } else {
                    flow_tops.push_back(
                        FlowTop{sections.size(), section.blocks.size(), placed.top});
                }
                section.blocks.push_back(std::move(placed.paragraph));
            }
            band_overrun = std::max(band_overrun, tight_y - y);
        }
        overrun += band_overrun;
        flow_y = band_bottom;
        if (section.blocks.empty()) section.blocks.emplace_back(std::in_place_type<Paragraph>);
        sections.push_back(std::move(section));
    }

    // Vertical margins: the top of the first line; little at the bottom, so that a slightly
    // taller rendering does not spill onto another page.
    double top = page_top < 1e8 ? std::clamp(page_top, 0.0, page.height / 2) : 36;
    double bottom = std::clamp(page.height - flow_y - 18, 0.0, 24.0);
    if (flow_y < 0) bottom = 24;
    for (Section& s : sections) {
        s.margin_top = top;
        s.margin_bottom = bottom;
        s.content_bottom = std::max(flow_y, 0.0);
    }
    if (flow_y >= 0)
        for (const Tighter& t : tighter)
            std::get<Paragraph>(sections[t.section].blocks[t.block]).space_before = t.space_before;
    // When the page would still overflow, the gaps between paragraphs shrink alike until it fits:
    // lines move up a little rather than the page's end onto another page.
    const double room = page.height - bottom - flow_y;
    if (flow_y >= 0 && overrun > room) {
        std::vector<Paragraph*> spaced;
        double total = 0;
        for (Section& s : sections)
            for (size_t b = 1; b < s.blocks.size(); b++) {
                auto* p = std::get_if<Paragraph>(&s.blocks[b]);
                if (p && !p->runs.empty() && !p->column_break_before && p->space_before > 0)
                    spaced.push_back(p), total += p->space_before;
            }
        const double keep = total > 0 ? std::max(0.0, 1 - (overrun - room + 2) / total) : 1;
        for (Paragraph* p : spaced) p->space_before *= keep;
    }
    // With an empty page the margins must still leave room for the page's one paragraph.
    if (top + bottom > page.height - 12) {
        for (Section& s : sections) s.margin_top = s.margin_bottom = 0;
    }

    // Pictures under text and text off the flow are anchored to the page's first paragraph.
    Paragraph& anchor = std::get<Paragraph>(sections.front().blocks.front());
    // The target of links to this page.
    anchor.bookmark =
        page_bookmark(document.first_page + static_cast<int>(std::count_if(
                                                document.sections.begin(), document.sections.end(),
                                                [](const Section& s) { return s.new_page; })));
    for (Drawing& d : anchored) anchor.drawings.push_back(d);
    for (const Line* line : off_flow) {
        // Text off the flow reads after the paragraph above it (a figure's labels after the
        // heading over the figure); rotated text in a table goes with the table.
        Paragraph* host = &anchor;
        double above = -1e9;
        for (const FlowTop& f : flow_tops)
            if (f.top <= line->box.y0 + 1 && f.top > above) {
                above = f.top;
                host = &std::get<Paragraph>(sections[f.section].blocks[f.block]);
            }
        // A figure's labels go with the figure's picture, so that they read where it stands.
        for (size_t i = 0; i < page.images.size(); i++) {
            auto [section, block] = image_block[i];
            if (page.images[i].figure && section < sections.size() &&
                page.images[i].box.contains(line->box.cx(), line->box.cy()))
                host = &std::get<Paragraph>(sections[section].blocks[block]);
        }
        for (size_t t = 0; t < tables.tables.size(); t++) {
            auto [section, block] = before_table[t];
            if (section < sections.size() &&
                tables.tables[t].grid.box.contains(line->box.cx(), line->box.cy()))
                host = &std::get<Paragraph>(sections[section].blocks[block]);
        }
        host->text_boxes.push_back(text_box_of(ctx, *line));
    }
    for (Drawing& d : beside_text) anchor.drawings.push_back(d);
    // Rules that are neither underlines nor a table's are drawn where they are.
    for (size_t i = 0; i < page.rules.size(); i++) {
        const Rule& rule = page.rules[i];
        const Rect& b = rule.box;
        if (ctx.rule_used[i] || (i < ctx.rule_in_table.size() && ctx.rule_in_table[i])) continue;
        if (std::max(b.width(), b.height()) < 15 || anchor.line_shapes.size() >= 500) continue;
        // A drawn figure's own lines are in its picture already.
        bool in_figure =
            std::any_of(page.images.begin(), page.images.end(), [&](const PageImage& f) {
                return f.figure && b.x0 >= f.box.x0 - 1 && b.x1 <= f.box.x1 + 1 &&
                       b.y0 >= f.box.y0 - 1 && b.y1 <= f.box.y1 + 1;
            });
        if (in_figure) continue;
        double thickness = std::max(0.25, std::min(b.width(), b.height()));
        if (b.width() >= b.height())
            anchor.line_shapes.push_back(
                LineShape{b.x0, b.cy(), b.x1, b.cy(), thickness, rule.color});
        else
            anchor.line_shapes.push_back(
                LineShape{b.cx(), b.y0, b.cx(), b.y1, thickness, rule.color});
    }

    for (Section& s : sections) document.sections.push_back(std::move(s));
}

}  // namespace tamsel::converter
