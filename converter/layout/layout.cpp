#include "converter/layout/layout.h"

#include <algorithm>
#include <cstdint>

#include "converter/analyse/measure.h"
#include "converter/fit/vertical.h"
#include "converter/fit/word_processor.h"
#include "converter/layout/drawings.h"
#include "converter/layout/page_context.h"
#include "converter/layout/page_items.h"
#include "converter/layout/paragraphs.h"
#include "converter/layout/reading_order.h"
#include "converter/layout/rows.h"
#include "converter/layout/ruby.h"
#include "converter/layout/runs.h"
#include "converter/layout/table_blocks.h"

namespace tamsel::converter {
namespace {

using namespace layout;
namespace wp = word_processor;

// Pictures whose boxes overlap by more than this share of the lower one's height stand side
// by side, in one line of pictures...
constexpr double picture_row_overlap = 0.5;
// ... unless they overlap across by more than this (points).
constexpr double picture_row_clearance = 1;
// A picture beside this share of a line's height stands beside the text.
constexpr double beside_text_overlap = 0.5;
// A picture reaching across a line by more than this (points) lies over its text.
constexpr double over_text_overlap = 2;
// A box behind a paragraph's lines shades the paragraph when it reaches across this share of the
// paragraph's column, starts left of the column by no more than this (points), and covers less
// than this share of the page (more is the page's background).
constexpr double shading_column_share = 0.8;
constexpr double shading_reach = 12;
constexpr double shading_page_share = 0.5;
// A box holds a line when it does within this much (points).
constexpr double shading_slack = 1;
// A box over this share of the page is its background.
constexpr double whole_page_share = 0.95;
// The side margins take at most a third of the page's width each.
constexpr double side_margin_parts = 3;
// Columns beside a table keep this share of their gaps: the table's text may take more lines
// in its cells, and a column that grows pushes the next one, and the page's end, down.
constexpr double beside_table_slack = 0.97;
// Text off the flow goes with a paragraph whose top is at most this (points) below its own.
constexpr double host_above_slack = 1;
// A page with more rules than this is a drawing: the rest are left out.
constexpr size_t max_rule_shapes = 500;
// Rules are drawn at least this thick (points), so that the word processor shows them.
constexpr double min_rule_width = 0.25;
// Beyond any coordinate of a page.
constexpr double far = 1e9;
// Lines this little closer (points) than their letters are tall still hold them.
constexpr double overlap_slack = 0.5;

// Where a block stands among the page's sections.
struct BlockRef {
    size_t section = SIZE_MAX, block = SIZE_MAX;
    bool valid() const { return section != SIZE_MAX; }
};

// A text paragraph of the flow and the page y of its top.
struct FlowTop {
    BlockRef at;
    double top;
};

// The page's sections as they are built, and the blocks that text off the flow may go with.
struct PageAssembly {
    PageAssembly(PageContext& ctx, const PageTables& tables)
        : ctx(ctx),
          tables(tables),
          before_table(tables.tables.size()),
          image_block(ctx.page.images.size()) {}

    PageContext& ctx;
    const PageTables& tables;
    double margin_left = 0, margin_right = 0;
    std::vector<Section> sections;
    std::vector<BlockRef> before_table;  // per table of the page: the spacer standing before it
    std::vector<BlockRef> image_block;   // per picture of the page: the paragraph showing it
    std::vector<FlowTop> flow_tops;      // the text paragraphs of the flow
    std::vector<Drawing> beside_text;    // pictures with text beside them in their column
    fit::PageFlow flow;

    Paragraph& paragraph(BlockRef at) {
        return std::get<Paragraph>(sections[at.section].blocks[at.block]);
    }
};

// Lays out one column of a band, paragraph after paragraph, into the band's section.
class ColumnLayout {
  public:
    ColumnLayout(PageAssembly& page, Section& section, size_t column, double x0, double x1,
                 bool several, fit::ColumnFlow flow)
        : page_(page),
          section_(section),
          column_(column),
          x0_(x0),
          x1_(x1),
          several_(several),
          flow_(flow) {}

    void add(const ParagraphRows& para) {
        const Row& head = *para.rows.front();
        if (head.table >= 0)
            add_table(static_cast<size_t>(head.table));
        else if (!joins_picture_row(head))
            add_paragraph(para);
    }
    const fit::ColumnFlow& flow() const { return flow_; }

  private:
    BlockRef next_block() const { return {page_.sections.size(), section_.blocks.size()}; }
    bool column_break() const { return column_ > 0 && first_; }

    void add_table(size_t table) {
        const PageTable& found = page_.tables.tables[table];
        Paragraph spacer;
        spacer.line_spacing = flow_.place_table(table_start(found.grid), found.grid.box.y1);
        spacer.column_break_before = column_break();
        first_ = false;
        page_.before_table[table] = next_block();
        section_.blocks.emplace_back(std::in_place_type<Paragraph>, std::move(spacer));
        section_.blocks.emplace_back(std::in_place_type<Table>, table_block(page_.ctx, found, x0_));
    }

    // Pictures side by side make one line of pictures rather than a stack of them.
    bool joins_picture_row(const Row& head) {
        if (head.image < 0 || picture_row_ >= section_.blocks.size()) return false;
        const PageImage& image = page_.ctx.page.images[static_cast<size_t>(head.image)];
        const Rect& b = image.box;
        double overlap = std::min(b.y1, picture_row_box_.y1) - std::max(b.y0, picture_row_box_.y0);
        Paragraph& line = std::get<Paragraph>(section_.blocks[picture_row_]);
        bool apart = std::all_of(line.drawings.begin(), line.drawings.end(), [&](const Drawing& d) {
            return head.box.x0 >= d.x + d.width - picture_row_clearance ||
                   head.box.x1 <= d.x + picture_row_clearance;
        });
        if (overlap <= picture_row_overlap * std::min(b.height(), picture_row_box_.height()) ||
            !apart)
            return false;
        Drawing d = drawing_of(page_.ctx, image, Placement::inline_, head.box);
        auto at = std::find_if(line.drawings.begin(), line.drawings.end(),
                               [&](const Drawing& other) { return other.x > d.x; });
        line.drawings.insert(at, d);
        line.indent_left = std::max(0.0, line.drawings.front().x - x0_);
        page_.image_block[static_cast<size_t>(head.image)] = {page_.sections.size(), picture_row_};
        picture_row_box_.include(b);
        flow_.extend(b.y1 + wp::picture_line_extra);
        return true;
    }

    Placed picture_paragraph(const Row& head) {
        const PageImage& image = page_.ctx.page.images[static_cast<size_t>(head.image)];
        picture_row_box_ = image.box;
        Placed placed;
        placed.paragraph.drawings.push_back(
            drawing_of(page_.ctx, image, Placement::inline_, head.box));
        placed.paragraph.indent_left = std::max(0.0, head.box.x0 - x0_);
        placed.top = image.box.y0;
        placed.bottom = image.box.y1 + wp::picture_line_extra;
        return placed;
    }

    // A box behind all the paragraph's lines and across its column is the paragraph's shading,
    // which moves with the text when it is edited; unless the box holds a picture or a table too,
    // which would lose their background.
    void shade(const ParagraphRows& para, Paragraph& p) {
        Rect lines = para.rows.front()->box;
        for (const Row* row : para.rows) lines.include(row->box);
        PageContext& ctx = page_.ctx;
        const double e = shading_slack;
        for (size_t k = 0; k < ctx.blocks.size(); k++) {
            const Rect& b = ctx.blocks[k]->box;
            bool holds = b.x0 <= lines.x0 + e && b.x1 >= lines.x1 - e && b.y0 <= lines.y0 + e &&
                         b.y1 >= lines.y1 - e;
            bool across =
                b.width() >= shading_column_share * (x1_ - x0_) && b.x0 >= x0_ - shading_reach &&
                b.width() * b.height() < shading_page_share * ctx.page.width * ctx.page.height;
            if (!holds || !across || holds_more_than_text(b)) continue;
            p.shading = ctx.blocks[k]->color;  // the last painted shows
            ctx.block_shades[k] = true;
        }
    }

    bool holds_more_than_text(const Rect& b) const {
        for (const PageImage& image : page_.ctx.page.images)
            if (b.contains(image.box.cx(), image.box.cy())) return true;
        for (const PageTable& t : page_.tables.tables)
            if (b.contains(t.grid.box.cx(), t.grid.box.cy())) return true;
        return false;
    }

    void add_paragraph(const ParagraphRows& para) {
        const Row& head = *para.rows.front();
        picture_row_ = SIZE_MAX;
        Placed placed =
            head.image >= 0 ? picture_paragraph(head) : text_paragraph(page_.ctx, para, x0_, x1_);
        Paragraph& p = placed.paragraph;
        if (head.image < 0) shade(para, p);
        // Lines closer than their letters are tall overlap (a formula's parts): stacked, not set
        // tight. The PDF's pitch rounds: a little closer still holds them.
        if (flow_.bottom() >= 0 &&
            head.baseline - last_baseline_ + overlap_slack >= placed.least_line)
            fit_under(placed, flow_.bottom());
        if (head.image < 0) last_baseline_ = para.rows.back()->baseline;
        const fit::ColumnFlow::Gap gap = flow_.place(placed.top, placed.bottom);
        p.space_before = gap.space_before;
        if (gap.tight_before < gap.space_before && !first_)
            page_.flow.tightenings.push_back(
                {page_.sections.size(), section_.blocks.size(), gap.tight_before});
        p.column_break_before = column_break();
        if (first_ && several_)
            if (auto spacer = fit::level_columns(p)) section_.blocks.push_back(std::move(*spacer));
        first_ = false;
        if (head.image >= 0) {
            picture_row_ = section_.blocks.size();
            page_.image_block[static_cast<size_t>(head.image)] = next_block();
        } else {
            page_.flow_tops.push_back(FlowTop{next_block(), placed.top});
        }
        section_.blocks.push_back(std::move(p));
    }

    PageAssembly& page_;
    Section& section_;
    size_t column_;
    double x0_, x1_;
    bool several_;  // the band has several columns
    fit::ColumnFlow flow_;
    size_t picture_row_ = SIZE_MAX;  // the block of the last paragraph of pictures
    Rect picture_row_box_;           // and their extent
    bool first_ = true;              // nothing placed in the column yet
    double last_baseline_ = -far;    // of the last line of text placed in the column
};

// The drawn figures of the page: extraction found them and rendered each as a picture.
std::vector<Rect> figures_of(const PageModel& page) {
    std::vector<Rect> figures;
    for (const PageImage& image : page.images)
        if (image.figure) figures.push_back(image.box);
    return figures;
}

// Margins at the sides: the content's extent (anchored things may go beyond it).
void set_side_margins(PageAssembly& page, const std::vector<Item>& flow) {
    const PageModel& model = page.ctx.page;
    Rect content;
    for (const Item& it : flow) content.include(it.box);
    const double m = wp::default_margin;
    if (content.empty())
        content = Rect{m, m, std::max(model.width - m, m + 1), std::max(model.height - m, m + 1)};
    page.margin_left = std::clamp(content.x0, 0.0, model.width / side_margin_parts);
    page.margin_right = std::clamp(model.width - content.x1, 0.0, model.width / side_margin_parts);
}

// The page's first band: all its columns start from the top of its highest line.
double first_band_top(const PageAssembly& page, const Band& band) {
    double band_top = far;
    for (const Item* it : band.items) {
        double top = it->box.y0;
        if (it->line)
            top = it->line->baseline - wp::single_line_ascent * line_size(*it->line);
        else if (it->table >= 0)  // a table's spacer stands before it
            top = table_start(page.tables.tables[static_cast<size_t>(it->table)].grid) -
                  wp::min_line_height;
        band_top = std::min(band_top, top);
    }
    return std::max(band_top, 0.0);
}

// An image with text beside it in its column is anchored, the text flowing around; one that lies
// over some of that text stays where the PDF shows it, behind the text: wrapping the text
// around it would push that text down, and the page's after it.
void anchor_pictures_beside_text(PageAssembly& page, std::vector<const Item*>& column) {
    const std::vector<const Item*> column_items = column;
    std::erase_if(column, [&](const Item* it) {
        if (it->image < 0) return false;
        bool beside = false, over = false;
        for (const Item* other : column_items) {
            if (!other->line) continue;
            double overlap =
                std::min(it->box.y1, other->box.y1) - std::max(it->box.y0, other->box.y0);
            if (overlap <= beside_text_overlap * other->box.height()) continue;
            beside = true;
            over =
                over || std::min(it->box.x1, other->box.x1) - std::max(it->box.x0, other->box.x0) >
                            over_text_overlap;
        }
        if (beside)
            page.beside_text.push_back(
                drawing_of(page.ctx, page.ctx.page.images[static_cast<size_t>(it->image)],
                           over ? Placement::behind : Placement::square));
        return beside;
    });
}

// A band becomes a section; its paragraphs get their vertical place from their space before.
void lay_out_band(PageAssembly& page, const Band& band) {
    const PageModel& model = page.ctx.page;
    Section section;
    section.page_width = model.width;
    section.page_height = model.height;
    section.new_page = page.sections.empty();
    section.turned = model.turned;
    section.margin_left = page.margin_left;
    section.margin_right = page.margin_right;

    std::vector<std::vector<const Item*>> columns(band.gutters.size() + 1);
    for (const Item* it : band.items) columns[column_at(band.gutters, it->box.cx())].push_back(it);
    const bool several = columns.size() > 1;
    std::vector<double> col_x0(columns.size()), col_x1(columns.size());
    for (size_t c = 0; c < columns.size(); c++) {
        col_x0[c] = c == 0 ? page.margin_left : band.gutters[c - 1].b;
        col_x1[c] = c + 1 == columns.size() ? model.width - page.margin_right : band.gutters[c].a;
        if (several)
            section.columns.push_back(Column{col_x1[c] - col_x0[c],
                                             c + 1 < columns.size() ? band.gutters[c].width() : 0});
    }

    double top = page.flow.bottom;
    if (top < 0 && !band.items.empty()) top = page.flow.top = first_band_top(page, band);
    fit::BandFlow band_flow(page.flow, top);
    // Gaps are kept exact, so that lines stay level with the PDF's.
    const bool has_table = std::any_of(band.items.begin(), band.items.end(),
                                       [](const Item* it) { return it->table >= 0; });
    const double slack = several && has_table ? beside_table_slack : 1.0;
    for (size_t c = 0; c < columns.size(); c++) {
        anchor_pictures_beside_text(page, columns[c]);
        const std::vector<Row> rows = build_rows(columns[c]);
        ColumnLayout column(page, section, c, col_x0[c], col_x1[c], several,
                            fit::ColumnFlow(band_flow.top(), slack));
        for (const ParagraphRows& para : group_paragraphs(rows, col_x0[c], col_x1[c]))
            column.add(para);
        band_flow.end_column(column.flow());
    }
    band_flow.finish();
    if (section.blocks.empty()) section.blocks.emplace_back(std::in_place_type<Paragraph>);
    page.sections.push_back(std::move(section));
}

// The paragraph a line kept off the flow goes with: the one above it (a figure's labels after
// the heading over the figure), a figure's picture, or a table's for rotated text in a table.
Paragraph& host_of(PageAssembly& page, const Line& line, Paragraph& anchor) {
    const PageModel& model = page.ctx.page;
    Paragraph* host = &anchor;
    double above = -far;
    for (const FlowTop& f : page.flow_tops)
        if (f.top <= line.box.y0 + host_above_slack && f.top > above) {
            above = f.top;
            host = &page.paragraph(f.at);
        }
    // A figure's labels go with the figure's picture, so that they read where it stands.
    for (size_t i = 0; i < model.images.size(); i++)
        if (model.images[i].figure && page.image_block[i].valid() &&
            model.images[i].box.contains(line.box.cx(), line.box.cy()))
            host = &page.paragraph(page.image_block[i]);
    for (size_t t = 0; t < page.tables.tables.size(); t++)
        if (page.before_table[t].valid() &&
            page.tables.tables[t].grid.box.on_or_inside(line.box.cx(), line.box.cy()))
            host = &page.paragraph(page.before_table[t]);
    return *host;
}

// A note in the margin goes with the body paragraph it stands beside (the last one starting
// above it) and keeps its distance from that paragraph's first line, so that it follows the
// paragraph onto the next page or down the page when the text before it grows.
void add_margin_note(PageAssembly& page, const Line& line, Paragraph& anchor) {
    TextBox box = text_box_of(page.ctx, line);
    const FlowTop* host = nullptr;
    for (const FlowTop& f : page.flow_tops)
        if (f.top <= line.box.y0 + host_above_slack && (!host || f.top > host->top)) host = &f;
    if (!host) {  // above the body: it keeps its place on the page
        anchor.text_boxes.push_back(std::move(box));
        return;
    }
    // Set against the body, in a box reaching to the page's edge: a wider substitute font runs
    // out towards the edge, neither over the body nor onto a second line.
    box.box.x0 = 0;
    for (Paragraph& p : box.paragraphs) p.align = Align::right;
    // The word processor measures from the top of the paragraph's space before.
    Paragraph& paragraph = page.paragraph(host->at);
    box.paragraph_top = host->top - paragraph.space_before;
    paragraph.text_boxes.push_back(std::move(box));
}

// The rules that are drawings are drawn where they are.
void draw_rules(const PageContext& ctx, Paragraph& anchor) {
    const PageModel& page = ctx.page;
    for (size_t i = 0; i < page.rules.size(); i++) {
        const Rule& rule = page.rules[i];
        const Rect& b = rule.box;
        if (ctx.rule_roles[i] != RuleRole::drawing || anchor.line_shapes.size() >= max_rule_shapes)
            continue;
        double thickness = std::max(min_rule_width, std::min(b.width(), b.height()));
        if (b.width() >= b.height())
            anchor.line_shapes.push_back(
                LineShape{b.x0, b.cy(), b.x1, b.cy(), thickness, rule.color});
        else
            anchor.line_shapes.push_back(
                LineShape{b.cx(), b.y0, b.cx(), b.y1, thickness, rule.color});
    }
}

// The coloured boxes that shade no paragraph are drawn where they are, under everything else;
// a box over the whole page is the page's background instead (a shape that large makes the word
// processor move the page's footnotes and text on).
void draw_boxes(PageAssembly& page, Paragraph& anchor) {
    const PageContext& ctx = page.ctx;
    const double page_area = ctx.page.width * ctx.page.height;
    for (size_t k = 0; k < ctx.blocks.size(); k++) {
        if (ctx.block_shades[k]) continue;
        const PageFill& f = *ctx.blocks[k];
        if (f.box.width() * f.box.height() >= whole_page_share * page_area) {
            for (Section& s : page.sections) s.background = f.color;
            anchor.box_shapes.clear();  // under the background, nothing of them shows
            continue;
        }
        anchor.box_shapes.push_back(BoxShape{f.box, f.color});
    }
}

// Pictures under text and text off the flow are anchored to the page's first paragraph, which
// is also the target of links to the page.
void anchor_off_flow(PageAssembly& page, PageItems& items) {
    const Document& document = page.ctx.document;
    Paragraph& anchor = std::get<Paragraph>(page.sections.front().blocks.front());
    anchor.bookmark =
        page_bookmark(document.first_page + static_cast<int>(std::count_if(
                                                document.sections.begin(), document.sections.end(),
                                                [](const Section& s) { return s.new_page; })));
    for (Drawing& d : items.behind) anchor.drawings.push_back(d);
    for (const Line* line : items.off_flow)
        host_of(page, *line, anchor).text_boxes.push_back(text_box_of(page.ctx, *line));
    for (const Line* line : items.margin_notes) add_margin_note(page, *line, anchor);
    for (Drawing& d : page.beside_text) anchor.drawings.push_back(d);
    draw_rules(page.ctx, anchor);
    draw_boxes(page, anchor);
}

}  // namespace

void lay_out_page(const PageModel& input, Document& document, const DocumentWords* words) {
    const std::optional<PageModel> with_ruby = with_ruby_attached(input);
    const PageModel& page = with_ruby ? *with_ruby : input;
    const ClassifiedPage classified = classify_page(page);
    const PageTables& tables = classified.tables;
    PageContext ctx(page, document, words, classified);
    PageItems items = sort_page_items(ctx, tables, figures_of(page));

    PageAssembly assembly(ctx, tables);
    set_side_margins(assembly, items.flow);
    std::vector<const Item*> pointers;
    for (const Item& it : items.flow) pointers.push_back(&it);
    std::vector<Band> bands =
        find_bands(pointers, assembly.margin_left, page.width - assembly.margin_right);
    if (bands.empty()) bands.push_back(Band{});
    for (const Band& band : bands) lay_out_band(assembly, band);
    fit::fit_page(assembly.sections, assembly.flow, page.height);
    anchor_off_flow(assembly, items);

    for (Section& s : assembly.sections) document.sections.push_back(std::move(s));
}

}  // namespace tamsel::converter
