#include "converter/layout/layout.h"

#include <algorithm>
#include <cmath>

#include "converter/analyse/figures.h"
#include "converter/analyse/measure.h"
#include "converter/analyse/page_tables.h"
#include "converter/layout/drawings.h"
#include "converter/layout/page_context.h"
#include "converter/layout/paragraphs.h"
#include "converter/layout/reading_order.h"
#include "converter/layout/rows.h"
#include "converter/layout/runs.h"
#include "converter/layout/table_blocks.h"
#include "converter/model/characters.h"

namespace tamsel::converter {
namespace {

using namespace layout;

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
    auto beside = [](const Rect& r, const Rect& table) {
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
        const Rect& b = t.grid.box;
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
            const Rect& b = t.grid.box;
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
        const Rect& b = tables.tables[t].grid.box;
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
                    const Rect& b = found.grid.box;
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
                tables.tables[t].grid.box.on_or_inside(line->box.cx(), line->box.cy()))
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
