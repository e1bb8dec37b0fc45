#include "converter/fit/flowing.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

namespace tamsel::converter {
namespace {

// An indent smaller than this is the paragraph's place in its column, not a quotation.
constexpr double quotation_indent = 36;  // points
// Single line spacing as a share of the font size, for paragraphs without an exact pitch.
constexpr double single_line = 1.15;
// A picture up to this many lines tall stands in a line of text without breaking it up.
constexpr double icon_lines = 1.5;
// A page whose content fills less than this share of its room ends short.
constexpr double short_page_share = 2.0 / 3;
// The least share of its size a picture taken out of its place shrinks to, to share its page.
constexpr double min_picture_share = 0.5;
// Characters of a page number or a running head's mark at the top of a page.
constexpr size_t page_number_text = 8;

// A picture taken out of its place on the page, waiting for its place in the flow.
struct PlacedPicture {
    Drawing drawing;
    double centre_x = 0;
};

// A first-line indent stays: it is how the document tells its paragraphs apart, and no flow
// reader mistakes it for a quotation.
void drop_small_indents(Paragraph& p, bool in_cell) {
    const double hanging = std::max(0.0, -p.first_line);
    // A list item's place is its list's; indented past its number, a flow reader would take it
    // for a quotation within the item.
    if (p.numbering >= 0) {
        p.indent_left = hanging;
        p.indent_right = 0;
        return;
    }
    if (in_cell || p.indent_left - hanging < quotation_indent) {
        p.indent_left = p.indent_right = 0;
        p.first_line = in_cell ? 0 : std::max(0.0, p.first_line);
    }
}

// The paragraphs a text box holds, as plain paragraphs of the flow.
void append_text_boxes(Paragraph& host, std::vector<Paragraph>& out, bool in_cell) {
    for (TextBox& box : host.text_boxes)
        for (Paragraph& p : box.paragraphs) {
            p.line_spacing = 0;
            p.space_before = 0;
            p.column_break_before = false;
            drop_small_indents(p, in_cell);
            out.push_back(std::move(p));
        }
    host.text_boxes.clear();
}

// Everything of a paragraph that is not the flow's, other than its placed pictures.
void flatten(Paragraph& p, bool in_cell) {
    p.line_shapes.clear();
    p.column_break_before = false;
    drop_small_indents(p, in_cell);
}

// Paragraphs without a page position to go by (a cell's, a header's): pictures go inline where
// they are anchored, text boxes after their paragraph.
void flow_in_place(std::vector<Paragraph>& paragraphs, bool in_cell) {
    std::vector<Paragraph> out;
    out.reserve(paragraphs.size());
    for (Paragraph& p : paragraphs) {
        flatten(p, in_cell);
        for (Drawing& d : p.drawings) d.placement = Placement::inline_;
        std::vector<Paragraph> boxes;
        append_text_boxes(p, boxes, in_cell);
        out.push_back(std::move(p));
        for (Paragraph& box : boxes) out.push_back(std::move(box));
    }
    paragraphs = std::move(out);
}

void flow_table(Table& table) {
    for (auto& row : table.rows)
        for (TableCell& cell : row) flow_in_place(cell.paragraphs, true);
}

double line_pitch(const Paragraph& p) {
    double size = p.facts.main_size;
    for (const Run& r : p.runs)
        if (size <= 0) size = r.style.size;
    if (size <= 0) size = 11;
    return p.line_spacing > 0 ? p.line_spacing : size * single_line;
}

double paragraph_height(const Paragraph& p) {
    double height = std::max(1, p.facts.lines) * line_pitch(p);
    for (const Drawing& d : p.drawings)
        if (d.placement == Placement::inline_) height = std::max(height, d.height);
    return p.space_before + height + p.space_after;
}

double table_height(const Table& t) {
    if (t.page_bottom > t.page_top) return t.page_bottom - t.page_top;
    double height = 0;
    for (size_t r = 0; r < t.rows.size(); r++)
        height += r < t.row_heights.size() && t.row_heights[r] > 0 ? t.row_heights[r] : 14;
    return height;
}

// Which of the section's columns holds page x `x` (0 without columns).
size_t column_at(const Section& s, double x) {
    double right = s.margin_left;
    for (size_t c = 0; c + 1 < s.columns.size(); c++) {
        right += s.columns[c].width + s.columns[c].space_after;
        if (x < right - s.columns[c].space_after / 2) return c;
    }
    return s.columns.empty() ? 0 : s.columns.size() - 1;
}

// Where a block starts on its page, as the word processor lays it out.
struct BlockPlace {
    double top = 0;
    size_t column = 0;
};

bool has_notes(std::span<const Section> page) {
    return std::any_of(page.begin(), page.end(), [](const Section& s) { return s.notes_top > 0; });
}

// Where the page's content ends, 0 when that says nothing of the room it needs: unknown, or a
// page with footnotes, which fill its foot.
double page_content_bottom(std::span<Section> page) {
    double bottom = 0;
    for (const Section& s : page) {
        if (s.notes_top > 0) return 0;
        bottom = std::max(bottom, s.content_bottom);
    }
    return bottom;
}

size_t text_length(const Paragraph& p) {
    size_t length = 0;
    for (const Run& r : p.runs) length += r.text.size();
    return length;
}

// Pictures placed behind or beside text took no room of their own on the PDF's page; in the
// flow they do, at most the page's height each. When the page's text fits its page, they shrink
// (to half their size at most) so that they and the text still share one page.
void fit_beside_text(std::span<Section> page, std::vector<PlacedPicture>& pictures,
                     double text_height) {
    const Section& s = page.front();
    if (pictures.empty() || std::any_of(page.begin(), page.end(), [](const Section& section) {
            return section.columns.size() > 1;
        }))
        return;
    const double room = s.page_height - s.margin_top - s.margin_bottom;
    const double width = s.page_width - s.margin_left - s.margin_right;
    if (room <= 0 || width <= 0 || text_height >= room) return;
    double pictures_height = 0;  // as the flow will show them, fitted to the page
    for (const PlacedPicture& p : pictures)
        if (p.drawing.width > 0 && p.drawing.height > 0)
            pictures_height +=
                std::min({p.drawing.height, room, p.drawing.height * width / p.drawing.width});
    if (text_height + pictures_height <= room) return;
    const double scale = std::max(min_picture_share, (room - text_height) / pictures_height);
    for (PlacedPicture& p : pictures) {
        Drawing& d = p.drawing;
        if (d.width <= 0 || d.height <= 0) continue;
        const double fitted = std::min({d.height, room, d.height * width / d.width}) * scale;
        d.width *= fitted / d.height;
        d.height = fitted;
    }
}

// One page: its sections (the first starts the page, the others are bands below it). Returns
// where the page's text ends above a page number at its foot or above its footnotes, as far as
// the blocks' heights tell; 0 when it has neither (a page number is looked for in one column).
double flow_page(std::span<Section> page, bool last_page) {
    std::vector<std::vector<BlockPlace>> places(page.size());
    std::vector<PlacedPicture> pictures;
    double y = page.front().margin_top;
    double text_height = 0;  // the page's lines, tables and inline pictures, gaps of a line at most
    for (size_t s = 0; s < page.size(); s++) {
        Section& section = page[s];
        const double band_top = y;
        double band_bottom = y;
        size_t column = 0;
        for (Block& block : section.blocks) {
            if (auto* table = std::get_if<Table>(&block)) {
                if (table->page_bottom > table->page_top) y = table->page_top;
                places[s].push_back({y, column});
                y += table_height(*table);
                text_height += table_height(*table);
                flow_table(*table);
            } else {
                auto& p = std::get<Paragraph>(block);
                if (p.column_break_before && !section.columns.empty()) {
                    y = band_top;
                    column = std::min(column + 1, section.columns.size() - 1);
                }
                places[s].push_back({y, column});
                y += paragraph_height(p);
                // The gap above it as the ODT's body style has it: at most a line.
                text_height += paragraph_height(p) - p.space_before - p.space_after +
                               std::min(p.space_before, line_pitch(p));
                std::erase_if(p.drawings, [&](Drawing& d) {
                    if (d.placement == Placement::inline_) return false;
                    pictures.push_back({d, d.x + d.width / 2});
                    return true;
                });
            }
            band_bottom = std::max(band_bottom, y);
        }
        y = band_bottom;
    }
    double text_end = 0;
    if (const Section& last = page.back(); last.columns.size() < 2) {
        size_t b = last.blocks.size();
        for (; b > 0; b--) {
            const auto* p = std::get_if<Paragraph>(&last.blocks[b - 1]);
            if (!p || !p->drawings.empty() || text_length(*p) > page_number_text) break;
        }
        if (b > 0 && b < last.blocks.size()) text_end = places.back()[b].top;
    }
    // Footnotes fill a page's foot: where its body ends is where its blocks do.
    if (text_end <= 0 && has_notes(page)) text_end = y;
    // The word processor's page keeps a sliver of room at the bottom so that a slightly taller
    // rendering stays on its page; a flow that fills its pages by itself needs the PDF's own
    // text area, which ends where the page's content does.
    // (A page with footnotes keeps its margin: the notes take the foot of the page again. So
    // does the last page, which has nothing to fill and whose footer may have left it.)
    const double content_bottom = last_page ? 0 : page_content_bottom(page);
    if (content_bottom > 0)
        for (Section& s : page)
            s.margin_bottom = std::clamp(s.page_height - content_bottom, s.margin_bottom,
                                         std::max(s.margin_bottom, s.page_height / 3));
    fit_beside_text(page, pictures, text_height);
    std::stable_sort(
        pictures.begin(), pictures.end(),
        [](const PlacedPicture& a, const PlacedPicture& b) { return a.drawing.y < b.drawing.y; });

    std::vector<bool> taken(pictures.size(), false);
    // A picture no taller than a line of the text it stands by (a symbol, an icon) starts that
    // text; others take a paragraph of their own.
    auto take_picture = [&](size_t i, std::vector<Block>& out, Block* next_block) {
        Drawing d = pictures[i].drawing;
        d.placement = Placement::inline_;
        d.x = d.y = 0;
        taken[i] = true;
        auto* text = next_block ? std::get_if<Paragraph>(next_block) : nullptr;
        if (text && !text->runs.empty() && d.height <= icon_lines * line_pitch(*text)) {
            text->drawings.push_back(d);
            return;
        }
        std::get<Paragraph>(out.emplace_back(std::in_place_type<Paragraph>)).drawings.push_back(d);
    };
    for (size_t s = 0; s < page.size(); s++) {
        Section& section = page[s];
        std::vector<Block> out;
        out.reserve(section.blocks.size());
        for (size_t b = 0; b < section.blocks.size(); b++) {
            // Pictures whose top is above this block go before it, if they stand in its column.
            for (size_t i = 0; i < pictures.size(); i++)
                if (!taken[i] && pictures[i].drawing.y <= places[s][b].top + 1 &&
                    (section.columns.size() < 2 ||
                     column_at(section, pictures[i].centre_x) == places[s][b].column))
                    take_picture(i, out, &section.blocks[b]);
            Block& block = section.blocks[b];
            if (std::holds_alternative<Table>(block)) {
                out.push_back(std::move(block));
                continue;
            }
            auto& p = std::get<Paragraph>(block);
            flatten(p, false);
            std::vector<Paragraph> boxes;
            append_text_boxes(p, boxes, false);
            out.push_back(std::move(block));
            for (Paragraph& box : boxes)
                out.emplace_back(std::in_place_type<Paragraph>, std::move(box));
        }
        if (s + 1 == page.size())
            for (size_t i = 0; i < pictures.size(); i++)
                if (!taken[i]) take_picture(i, out, nullptr);
        section.blocks = std::move(out);
        section.turned = false;
    }
    return text_end;
}

// Whether the page's content (its text, when a page number or footnotes stand at its foot:
// `text_end`) stops well before its foot, leaving a third of the room the document's pages usually
// fill.
bool ends_short(std::span<Section> page, double text_end, double usual_bottom) {
    const Section& s = page.front();
    double content_bottom = has_notes(page) ? text_end : page_content_bottom(page);
    if (content_bottom <= 0) return false;
    if (text_end > s.margin_top) content_bottom = std::min(content_bottom, text_end);
    const double room = s.page_height - s.margin_top - usual_bottom;
    return room > 0 && content_bottom - s.margin_top < short_page_share * room;
}

// Pages the PDF starts on purpose: at a change of page size, and after a page it leaves short,
// unless most pages are short slides (wide pages): their flow runs on, as a slide that ran over
// would otherwise leave the next page nearly empty. (Upright pages that end short, a title page,
// a table of contents, chapters' last pages, are where a book starts its pages anew.)
void mark_page_breaks(const std::vector<std::span<Section>>& pages,
                      const std::vector<double>& text_ends) {
    if (pages.size() < 2) return;
    std::vector<double> bottoms;
    for (const auto& page : pages) bottoms.push_back(page.front().margin_bottom);
    std::nth_element(bottoms.begin(), bottoms.begin() + bottoms.size() / 2, bottoms.end());
    const double usual_bottom = bottoms[bottoms.size() / 2];
    std::vector<bool> short_page(pages.size());
    size_t shorts = 0;
    for (size_t i = 0; i + 1 < pages.size(); i++)
        shorts += short_page[i] = ends_short(pages[i], text_ends[i], usual_bottom);
    size_t landscape = 0;
    for (const auto& page : pages) landscape += page.front().page_width > page.front().page_height;
    const bool slides = 2 * landscape > pages.size();
    const bool breaks_kept = !slides || shorts <= std::max<size_t>(1, (pages.size() - 1) / 2);
    for (size_t i = 1; i < pages.size(); i++) {
        const Section& before = pages[i - 1].front();
        Section& section = pages[i].front();
        const bool resized = std::abs(before.page_width - section.page_width) > 1 ||
                             std::abs(before.page_height - section.page_height) > 1;
        if (!resized && !(breaks_kept && short_page[i - 1])) continue;
        // The mark goes on the page's first paragraph past a page number or a running head's
        // mark, which a flow has no place for; a table cannot carry it.
        Paragraph* opening = nullptr;
        for (Block& block : section.blocks) {
            opening = std::get_if<Paragraph>(&block);
            if (!opening || !opening->drawings.empty() || text_length(*opening) > page_number_text)
                break;
        }
        if (!opening) continue;
        Run mark;
        if (!opening->runs.empty()) mark.style = opening->runs.front().style;
        mark.text = std::u32string(1, flowing_page_break);
        opening->runs.insert(opening->runs.begin(), mark);
    }
}

// Sections whose column count differs from the one before (or, for the first, from a single
// column) open with the mark, so that their columns can be set again around their text. A band
// of one column within a page of columns (a table across them, read row by row) stays in the
// columns: set across the page in a flow, it would cut the columns short on either side of it.
void mark_column_changes(std::vector<Section>& sections) {
    size_t columns = 1;
    for (Section& section : sections) {
        const size_t count = std::max<size_t>(1, section.columns.size());
        if (count == columns || section.blocks.empty()) continue;
        if (count == 1 && !section.new_page) continue;
        columns = count;
        auto* opening = std::get_if<Paragraph>(&section.blocks.front());
        if (!opening)
            opening = &std::get<Paragraph>(
                *section.blocks.emplace(section.blocks.begin(), std::in_place_type<Paragraph>));
        Run mark;
        if (!opening->runs.empty()) mark.style = opening->runs.front().style;
        mark.text = std::u32string(1, flowing_columns_change);
        opening->runs.insert(opening->runs.begin(), mark);
    }
}

}  // namespace

void make_flowing(Document& document) {
    flow_in_place(document.header, false);
    flow_in_place(document.footer, false);
    for (auto& note : document.footnotes) flow_in_place(note, false);
    std::vector<Section>& sections = document.sections;
    std::vector<std::span<Section>> pages;
    std::vector<double> text_ends;  // of each page, above its page number
    for (size_t first = 0; first < sections.size();) {
        size_t end = first + 1;
        while (end < sections.size() && !sections[end].new_page &&
               sections[end].page == sections[first].page)
            end++;
        pages.push_back(std::span(sections).subspan(first, end - first));
        text_ends.push_back(flow_page(pages.back(), end == sections.size()));
        first = end;
    }
    mark_column_changes(sections);
    mark_page_breaks(pages, text_ends);
}

}  // namespace tamsel::converter
