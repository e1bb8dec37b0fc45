#include "converter/layout/structure.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "converter/analyse/page_furniture.h"
#include "converter/docx/xml_writer.h"
#include "converter/fit/metrics.h"
#include "converter/layout/layout.h"
#include "converter/layout/lists.h"

namespace tamsel::converter {
namespace {

bool is_space(char32_t c) {
    return c == ' ' || c == 0xA0 || c == '\t';
}

std::string utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

std::string line_text(const Line& line) {
    std::string out;
    for (const Span& s : line.spans) out += utf8(s.text);
    return out;
}

structure::Box box_of(const Rect& r) {
    return {r.x0, r.y0, r.x1, r.y1};
}

// Where character i of a span ends: where the next one starts, or the span's end.
double char_end(const Span& s, size_t i) {
    if (i + 1 < s.char_x.size()) return s.char_x[i + 1];
    return s.box.x1;
}

// The words of the page's horizontal lines with their boxes.
std::vector<structure::Word> page_words(const PageModel& page) {
    std::vector<structure::Word> words;
    for (const Line& line : page.lines) {
        if (!line.horizontal) continue;
        for (const Span& s : line.spans) {
            structure::Word w;
            bool open = false;
            for (size_t i = 0; i < s.text.size() && i < s.char_x.size(); i++) {
                if (is_space(s.text[i])) {
                    if (open) words.push_back(std::move(w)), w = {}, open = false;
                    continue;
                }
                if (!open) {
                    w.box = {s.char_x[i], s.box.y0, s.char_x[i], s.box.y1};
                    open = true;
                }
                w.box.x1 = std::max(w.box.x1, char_end(s, i));
                append_utf8(w.text, s.text[i]);
            }
            if (open) words.push_back(std::move(w));
        }
    }
    return words;
}

// The part of `line` whose characters start within [x0, x1), spaces at its ends dropped.
Line slice(const Line& line, double x0, double x1) {
    Line out;
    out.baseline = line.baseline;
    out.horizontal = line.horizontal;
    out.angle = line.angle;
    for (const Span& s : line.spans) {
        Span part = s;
        part.text.clear();
        part.char_x.clear();
        double end = s.box.x0;
        for (size_t i = 0; i < s.text.size() && i < s.char_x.size(); i++) {
            double mid = (s.char_x[i] + std::min(char_end(s, i), s.char_x[i] + s.size)) / 2;
            if (mid < x0 || mid >= x1) continue;
            if (part.text.empty() && is_space(s.text[i]) && out.spans.empty()) continue;
            part.text.push_back(s.text[i]);
            part.char_x.push_back(s.char_x[i]);
            if (!is_space(s.text[i])) end = std::max(end, std::min(char_end(s, i), s.box.x1));
        }
        if (part.text.empty()) continue;
        part.box.x0 = part.char_x.front();
        part.box.x1 = std::max(end, part.box.x0 + 0.1);
        out.spans.push_back(std::move(part));
    }
    while (!out.spans.empty()) {
        Span& last = out.spans.back();
        while (!last.text.empty() && is_space(last.text.back()))
            last.text.pop_back(), last.char_x.pop_back();
        if (!last.text.empty()) break;
        out.spans.pop_back();
    }
    bool first = true;
    for (const Span& s : out.spans) {
        if (first)
            out.box = s.box, first = false;
        else
            out.box.include(s.box);
    }
    return out;
}

structure::Table grid_of(const structure::TextTable& t) {
    structure::Table grid;
    grid.box = t.box;
    grid.col_x = t.col_x;
    grid.row_y = t.row_y;
    for (int r = 0; r < t.rows(); r++)
        for (int c = 0; c < t.cols(); c++) {
            structure::TableCell cell;
            cell.row = r, cell.col = c;
            cell.box = {t.col_x[c], t.row_y[r], t.col_x[c + 1], t.row_y[r + 1]};
            grid.cells.push_back(cell);
        }
    return grid;
}

// The parts of the page's lines in each cell of the grid: a line whose middle lies in the
// table is cut at the cells' sides.
std::vector<std::vector<Line>> lines_in_cells(const PageModel& page, const structure::Table& g) {
    std::vector<std::vector<Line>> out(g.cells.size());
    for (const Line& line : page.lines) {
        if (!line.horizontal || !g.box.contains(line.box.cx(), line.box.cy())) continue;
        for (size_t c = 0; c < g.cells.size(); c++) {
            const structure::Box& b = g.cells[c].box;
            if (line.box.cy() < b.y0 || line.box.cy() >= b.y1 || line.box.x1 <= b.x0 ||
                line.box.x0 >= b.x1)
                continue;
            Line part = slice(line, b.x0, b.x1);
            if (!part.spans.empty()) out[c].push_back(std::move(part));
        }
    }
    return out;
}

// Horizontal rules across a table without rulings between its rows (a rule under the header,
// above and below the table) become the borders of the cells beside them.
void rule_rows(structure::Table& grid, const std::vector<structure::Ruling>& rulings) {
    const double width = grid.box.width();
    for (const structure::Ruling& r : rulings) {
        if (!r.horizontal() || r.x1 - r.x0 < 0.6 * width) continue;
        double overlap = std::min(r.x1, grid.box.x1) - std::max(r.x0, grid.box.x0);
        if (overlap < 0.6 * width) continue;
        int nearest = -1;
        double distance = 6;
        for (size_t k = 0; k < grid.row_y.size(); k++)
            if (std::fabs(grid.row_y[k] - r.y0) < distance)
                distance = std::fabs(grid.row_y[k] - r.y0), nearest = static_cast<int>(k);
        if (nearest < 0) continue;
        structure::Border border{true, r.width, r.rgb};
        for (structure::TableCell& cell : grid.cells) {
            if (cell.row + 1 == nearest) cell.bottom = border;
            if (cell.row == nearest) cell.top = border;
        }
    }
}

}  // namespace

PageTables find_page_tables(const PageModel& page) {
    PageTables out;
    out.line_used.assign(page.lines.size(), false);
    out.rule_used.assign(page.rules.size(), false);
    out.image_used.assign(page.images.size(), false);

    std::vector<structure::Ruling> rulings;
    std::vector<structure::Fill> fills;
    for (const PageStroke& s : page.strokes)
        structure::add_stroke(rulings, s.x0, s.y0, s.x1, s.y1, s.width, s.color);
    for (const PageFill& f : page.fills) {
        if (!f.rectangle) continue;
        if (!structure::add_filled_rect(rulings, box_of(f.box), f.color))
            fills.push_back({box_of(f.box), f.color});
    }
    std::vector<structure::Word> words = page_words(page);
    std::vector<structure::Box> word_boxes;
    for (const auto& w : words) word_boxes.push_back(w.box);

    std::vector<structure::Box> taken;
    for (structure::Table& t : structure::find_ruled_tables(rulings, fills)) {
        if (!structure::holds_text(t, word_boxes)) continue;
        // A frame of two or three boxes around much of the page is layout, not a table.
        if (t.cells.size() <= 3 && t.box.height() > 0.4 * page.height) continue;
        taken.push_back(t.box);
        out.tables.push_back(PageTable{std::move(t), true, {}, {}});
    }
    for (const structure::TextTable& t : structure::find_text_tables(words, taken)) {
        // Rows between the lines are tight, so a band behind a row needs to cover less of it.
        structure::Table grid = grid_of(t);
        structure::shade_cells(grid, fills, 0.6);
        rule_rows(grid, rulings);
        out.tables.push_back(PageTable{std::move(grid), false, {}, {}});
    }

    for (PageTable& table : out.tables) {
        table.cell_lines = lines_in_cells(page, table.grid);
        // Rows ruled only every few lines get a row per line.
        std::vector<std::vector<structure::Box>> boxes(table.cell_lines.size());
        for (size_t c = 0; c < boxes.size(); c++)
            for (const Line& l : table.cell_lines[c]) boxes[c].push_back(box_of(l.box));
        structure::Table split = structure::split_rows_by_lines(table.grid, boxes);
        if (split.rows() != table.grid.rows()) {
            table.grid = std::move(split);
            table.cell_lines = lines_in_cells(page, table.grid);
        }
        // A cell holding a whole column of text is a frame around part of the page.
        table.frame = std::any_of(table.cell_lines.begin(), table.cell_lines.end(),
                                  [](const std::vector<Line>& lines) { return lines.size() > 12; });
        if (table.frame) continue;
        const structure::Table& g = table.grid;
        for (size_t i = 0; i < page.lines.size(); i++)
            if (page.lines[i].horizontal &&
                g.box.contains(page.lines[i].box.cx(), page.lines[i].box.cy()))
                out.line_used[i] = true;
        // A picture inside a cell (a logo beside the cell's text) goes into that cell.
        table.cell_images.assign(g.cells.size(), {});
        for (size_t i = 0; i < page.images.size(); i++) {
            const Rect& b = page.images[i].box;
            int cell = g.cell_index_at(b.cx(), b.cy());
            if (cell < 0 || out.image_used[i]) continue;
            const structure::Box& c = g.cells[static_cast<size_t>(cell)].box;
            if (b.x0 < c.x0 - 2 || b.x1 > c.x1 + 2 || b.y0 < c.y0 - 2 || b.y1 > c.y1 + 2) continue;
            table.cell_images[static_cast<size_t>(cell)].push_back(static_cast<int>(i));
            out.image_used[i] = true;
        }
        // The table's rulings are no underlines of the text in its cells.
        for (size_t r = 0; r < page.rules.size(); r++) {
            const Rect& rule = page.rules[r].box;
            if (rule.cx() >= g.box.x0 - 3 && rule.cx() <= g.box.x1 + 3 &&
                rule.cy() >= g.box.y0 - 3 && rule.cy() <= g.box.y1 + 3)
                out.rule_used[r] = true;
        }
    }
    std::erase_if(out.tables, [](const PageTable& t) { return t.frame; });
    std::sort(out.tables.begin(), out.tables.end(),
              [](const PageTable& a, const PageTable& b) { return a.grid.box.y0 < b.grid.box.y0; });
    return out;
}

// ---- Running headers and footers ------------------------------------------------------------

namespace {

// One paragraph per height on the page; lines side by side are joined with tabs.
std::vector<Paragraph> furniture_paragraphs(const std::vector<structure::FurnitureLine>& lines,
                                            const std::vector<PageModel>& pages) {
    std::vector<Paragraph> out;
    double last_y = -1e9;
    double left_edge = 0;
    for (const structure::FurnitureLine& fl : lines) {
        const PageModel& page = pages[static_cast<size_t>(fl.page)];
        const Line& source = page.lines[static_cast<size_t>(fl.line)];
        RunStyle style = source.spans.empty() ? RunStyle{} : style_of(source.spans.front());
        bool same_row = !out.empty() && std::fabs(fl.box.y0 - last_y) < 3;
        if (!same_row) {
            out.emplace_back();
            Paragraph& p = out.back();
            double width = page.width;
            if (std::fabs(fl.box.cx() - width / 2) < 0.05 * width) {
                p.align = Align::center;
            } else if (fl.box.x0 > 0.55 * width) {
                p.align = Align::right;
                p.indent_right = std::max(0.0, width - fl.box.x1);
            } else {
                p.indent_left = std::max(0.0, fl.box.x0);
            }
            left_edge = p.align == Align::left ? fl.box.x0 : 0;
        } else {
            out.back().align = Align::left;
            out.back().tab_stops.push_back(std::max(0.0, fl.box.x0 - left_edge));
        }
        Paragraph& p = out.back();
        bool tab = same_row;
        for (const structure::FurniturePiece& piece : fl.pieces) {
            Run run;
            run.style = style;
            run.tab_before = tab;
            tab = false;
            if (piece.field != structure::FieldKind::none) {
                run.field =
                    piece.field == structure::FieldKind::page ? Field::page : Field::num_pages;
                run.text.push_back(U'1');
            } else {
                for (size_t i = 0; i < piece.text.size();) {  // UTF-8 back to code points
                    unsigned char c = static_cast<unsigned char>(piece.text[i]);
                    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                    char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
                    for (int k = 1; k < n && i + static_cast<size_t>(k) < piece.text.size(); k++)
                        cp = cp << 6 |
                             (static_cast<unsigned char>(piece.text[i + static_cast<size_t>(k)]) &
                              0x3F);
                    run.text.push_back(cp);
                    i += static_cast<size_t>(n);
                }
            }
            p.runs.push_back(std::move(run));
        }
        last_y = fl.box.y0;
    }
    return out;
}

}  // namespace

void take_out_page_furniture(std::vector<PageModel>& pages, Document& document) {
    std::vector<structure::FurnitureInput> input;
    for (const PageModel& page : pages) {
        structure::FurnitureInput in;
        in.width = page.width;
        in.height = page.height;
        for (const Line& line : page.lines)
            in.lines.push_back(
                {line.horizontal ? line_text(line) : std::string(), box_of(line.box)});
        for (const PageImage& image : page.images)
            in.lines.push_back({std::string(), box_of(image.box)});
        input.push_back(std::move(in));
    }
    structure::Furniture f = structure::find_furniture(input);
    if (f.header.empty() && f.footer.empty()) return;
    document.header = furniture_paragraphs(f.header, pages);
    document.footer = furniture_paragraphs(f.footer, pages);
    if (!f.header.empty()) document.header_top = std::max(0.0, f.header.front().box.y0 - 1);
    if (!f.footer.empty()) {
        const auto& last = f.footer.back();
        document.footer_bottom =
            std::max(0.0, pages[static_cast<size_t>(last.page)].height - last.box.y1 - 1);
    }
    document.first_page_number = f.first_page_number;
    document.title_page = f.first_page_differs;
    for (size_t p = 0; p < pages.size(); p++) {
        std::vector<Line>& lines = pages[p].lines;
        for (size_t i = lines.size(); i-- > 0;)  // pictures come after the lines and never repeat
            if (f.removed[p][i]) lines.erase(lines.begin() + static_cast<long>(i));
    }
}

// ---- Headings and lists ---------------------------------------------------------------------

namespace {

struct BodyParagraph {
    Paragraph* paragraph;
    int page;
};

std::u32string text_of(const Paragraph& p) {
    std::u32string t;
    for (const Run& r : p.runs) {
        if (r.tab_before) t.push_back('\t');
        t += r.text;
    }
    return t;
}

// Drops the first `count` characters of the paragraph's text (a list marker).
void drop_chars(Paragraph& p, size_t count) {
    while (count > 0 && !p.runs.empty()) {
        Run& r = p.runs.front();
        if (r.tab_before) r.tab_before = false, count--;
        size_t n = std::min(count, r.text.size());
        r.text.erase(0, n);
        count -= n;
        if (r.text.empty() && r.field == Field::none) p.runs.erase(p.runs.begin());
    }
    while (!p.runs.empty() && !p.runs.front().text.empty() && is_space(p.runs.front().text.front()))
        p.runs.front().text.erase(0, 1);
}

size_t code_points(const std::string& utf8_text, size_t bytes) {
    size_t n = 0;
    for (size_t i = 0; i < bytes && i < utf8_text.size(); i++)
        if ((static_cast<unsigned char>(utf8_text[i]) & 0xC0) != 0x80) n++;
    return n;
}

}  // namespace

void mark_headings_and_lists(Document& document,
                             const std::vector<structure::OutlineEntry>& outline) {
    std::vector<BodyParagraph> body;
    int page = -1;
    for (Section& s : document.sections) {
        if (s.new_page) page++;
        for (Block& b : s.blocks)
            if (auto* p = std::get_if<Paragraph>(&b); p && !p->runs.empty())
                body.push_back({p, std::max(page, 0)});
    }

    std::vector<structure::HeadingCandidate> candidates;
    for (const BodyParagraph& bp : body) {
        const Paragraph& p = *bp.paragraph;
        std::map<long, size_t> by_size;
        size_t chars = 0, bold = 0;
        for (const Run& r : p.runs) {
            by_size[std::lround(r.style.size * 2)] += r.text.size();
            chars += r.text.size();
            if (r.style.bold) bold += r.text.size();
        }
        long size = 0;
        size_t most = 0;
        for (auto [s, n] : by_size)
            if (n > most) most = n, size = s;
        std::string text = utf8(text_of(p));
        // The layout keeps no line count; a long text wraps.
        int lines = 1 + static_cast<int>(text.size() / 90);
        candidates.push_back({std::move(text), size / 2.0, bold * 2 > chars, lines, bp.page});
    }
    std::vector<int> levels = structure::find_headings(candidates, outline);
    document.heading_looks.assign(structure::kMaxHeadingLevel, structure::HeadingLook{0, true});
    std::vector<int> seen(structure::kMaxHeadingLevel, 0);
    for (size_t i = 0; i < body.size(); i++) {
        if (levels[i] <= 0) continue;
        body[i].paragraph->heading = levels[i];
        structure::HeadingLook& look = document.heading_looks[static_cast<size_t>(levels[i] - 1)];
        if (seen[static_cast<size_t>(levels[i] - 1)]++ == 0) look.size = candidates[i].size;
        look.bold = look.bold && candidates[i].bold;
    }

    std::vector<structure::ListParagraph> items;
    std::vector<size_t> index;  // into body
    for (size_t i = 0; i < body.size(); i++) {
        if (levels[i] > 0) continue;  // "I. Introduction" is a heading, not an item
        const Paragraph& p = *body[i].paragraph;
        double left = p.indent_left + p.first_line;
        double text_left = p.first_line < -1 ? p.indent_left : -1;
        if (text_left < 0 && !p.runs.empty()) {
            // One line: the text starts after the marker and its space, as wide as they are set.
            const std::u32string text = text_of(p);
            const RunStyle& style = p.runs.front().style;
            if (auto m = structure::parse_list_marker(candidates[i].text)) {
                double width = 0;
                size_t n = code_points(candidates[i].text, m->length);
                for (size_t k = 0; k < n && k < text.size(); k++)
                    width += text[k] == '\t' ? 0.5 * style.size
                                             : advance_em(style.font.c_str(), style.bold,
                                                          style.italic, text[k]) *
                                                   style.size;
                text_left = left + std::max(width, 0.6 * style.size);
            }
        }
        items.push_back({candidates[i].text, left, text_left});
        index.push_back(i);
    }
    structure::ListAnalysis lists = structure::find_lists(items);
    for (size_t k = 0; k < items.size(); k++) {
        const structure::ListItem& item = lists.items[k];
        if (item.list < 0) continue;
        Paragraph& p = *body[index[k]].paragraph;
        const structure::ListLevel& level =
            lists.lists[static_cast<size_t>(item.list)].levels[static_cast<size_t>(item.level)];
        drop_chars(p, code_points(items[k].text, item.marker_length));
        structure::ListLevel& look =
            lists.lists[static_cast<size_t>(item.list)].levels[static_cast<size_t>(item.level)];
        if (look.font.empty() && !p.runs.empty()) {
            look.font = p.runs.front().style.font;
            look.size = p.runs.front().style.size;
        }
        p.numbering = static_cast<int>(document.lists.size()) + item.list;
        p.level = item.level;
        p.indent_left = level.indent;
        p.first_line = -level.hanging;
        p.tab_stops.clear();
    }
    for (auto& l : lists.lists) document.lists.push_back(std::move(l));
}

std::string page_bookmark(int page_index) {
    return "_Tamsel_page" + std::to_string(page_index + 1);
}

}  // namespace tamsel::converter
