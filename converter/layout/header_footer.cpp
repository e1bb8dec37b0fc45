#include "converter/layout/header_footer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "converter/analyse/page_furniture.h"
#include "converter/fit/word_processor.h"
#include "converter/layout/runs.h"
#include "converter/model/characters.h"

namespace tamsel::converter {
namespace {

std::string line_text(const Line& line) {
    std::string out;
    for (const Span& s : line.spans) out += to_utf8(s.text);
    return out;
}

// A line centred on the page within this share of its width is centred; one starting past this
// share is set right.
constexpr double kCentredShare = 0.05;
constexpr double kRightShare = 0.55;
// A stroke or filled rectangle narrower than this (points) and upright is a vertical rule; rules
// on one x whose ends are this close (points) are one.
constexpr double vertical_rule_width = 2;
constexpr double rule_joint = 1;

// A paragraph for a row of furniture starting with `line`, set where the line stands on a page
// `width` wide.
Paragraph row_paragraph(const structure::FurnitureLine& line, double width) {
    Paragraph p;
    if (std::fabs(line.box.cx() - width / 2) < kCentredShare * width) {
        p.align = Align::center;
    } else if (line.box.x0 > kRightShare * width) {
        p.align = Align::right;
        p.indent_right = std::max(0.0, width - line.box.x1);
    } else {
        p.indent_left = std::max(0.0, line.box.x0);
    }
    return p;
}

// The runs of a line of furniture in `style`: its text, its page numbers as fields.
void add_runs(const structure::FurnitureLine& line, const RunStyle& style, bool tab_before,
              Paragraph& p) {
    for (const structure::FurniturePiece& piece : line.pieces) {
        Run run;
        run.style = style;
        run.tab_before = tab_before;
        tab_before = false;
        if (piece.field != structure::FieldKind::none) {
            run.field = piece.field == structure::FieldKind::page ? Field::page : Field::num_pages;
            run.text.push_back(U'1');
        } else {
            run.text = from_utf8(piece.text);
        }
        p.runs.push_back(std::move(run));
    }
}

// One paragraph per height on the page; lines side by side are joined with tabs.
std::vector<Paragraph> furniture_paragraphs(const std::vector<structure::FurnitureLine>& lines,
                                            PageSource& pages) {
    std::vector<Paragraph> out;
    Rect last;
    double left_edge = 0;
    for (const structure::FurnitureLine& fl : lines) {
        double width = 0;
        RunStyle style;
        pages.visit(fl.page, [&](const PageModel& page) {
            width = page.width;
            const Line& source = page.lines[static_cast<size_t>(fl.line)];
            if (!source.spans.empty()) style = style_of(source.spans.front());
        });
        const bool same_row = !out.empty() && structure::on_one_row(fl.box, last);
        if (same_row) {
            out.back().align = Align::left;
            out.back().tab_stops.push_back(std::max(0.0, fl.box.x0 - left_edge));
        } else {
            out.push_back(row_paragraph(fl, width));
            left_edge = out.back().align == Align::left ? fl.box.x0 : 0;
        }
        add_runs(fl, style, same_row, out.back());
        last = fl.box;
    }
    return out;
}

// What a reader tells two headers apart by: their lines' text, fields and alignment.
std::string key_of(const std::vector<Paragraph>& paragraphs) {
    std::string key;
    for (const Paragraph& p : paragraphs) {
        key += std::to_string(static_cast<int>(p.align));
        for (const Run& r : p.runs)
            key += "|" + std::to_string(static_cast<int>(r.field)) + (r.tab_before ? "\t" : "") +
                   to_utf8(r.text);
        key += "\n";
    }
    return key;
}

// The headers (or footers) of pages whose own furniture differs from the common one's (a
// running head of another chapter, a page without any), each distinct one once. The first page
// of a title page keeps its own empty one.
void own_parts(const std::vector<std::vector<structure::FurnitureLine>>& per_page,
               const std::vector<Paragraph>& common, bool title_page, PageSource& pages,
               std::vector<std::vector<Paragraph>>& parts, std::vector<int>& of_page) {
    if (common.empty()) return;
    const size_t count = static_cast<size_t>(pages.count());
    of_page.assign(count, -1);
    std::map<std::string, int> seen{{key_of(common), -1}};
    for (size_t p = 0; p < per_page.size() && p < count; p++) {
        if (p == 0 && title_page) continue;
        std::vector<Paragraph> paragraphs = furniture_paragraphs(per_page[p], pages);
        auto [at, added] = seen.emplace(key_of(paragraphs), static_cast<int>(parts.size()));
        if (added) parts.push_back(std::move(paragraphs));
        of_page[p] = at->second;
    }
    if (parts.empty()) of_page.clear();
}

}  // namespace

structure::FurnitureInput furniture_input_of(const PageModel& page, bool alone) {
    structure::FurnitureInput in;
    in.width = page.width;
    in.height = page.height;
    in.count = static_cast<int>(page.lines.size() + page.images.size());
    int index = 0;
    for (const Line& line : page.lines)
        in.lines.push_back({line.horizontal ? line_text(line) : std::string(), line.box, index++});
    for (const PageImage& image : page.images)
        in.lines.push_back({std::string(), image.box, index++});
    std::vector<Rect> rules;
    for (const PageStroke& s : page.strokes)
        if (std::abs(s.x1 - s.x0) < vertical_rule_width && s.y0 != s.y1)
            rules.push_back({std::min(s.x0, s.x1), std::min(s.y0, s.y1), std::max(s.x0, s.x1),
                             std::max(s.y0, s.y1)});
    for (const PageFill& f : page.fills)
        if (f.rectangle && f.box.width() < vertical_rule_width && f.box.height() > f.box.width())
            rules.push_back(f.box);
    // Rules end to end on one x make one rule (a table draws each cell's sides).
    std::sort(rules.begin(), rules.end(),
              [](const Rect& a, const Rect& b) { return a.cx() < b.cx(); });
    for (size_t first = 0; first < rules.size();) {
        size_t end = first + 1;
        while (end < rules.size() && rules[end].cx() - rules[end - 1].cx() <= rule_joint) end++;
        std::sort(rules.begin() + static_cast<long>(first), rules.begin() + static_cast<long>(end),
                  [](const Rect& a, const Rect& b) { return a.y0 < b.y0; });
        for (size_t k = first; k < end; k++) {
            if (k > first && rules[k].y0 <= in.vertical_rules.back().y1 + rule_joint)
                in.vertical_rules.back().y1 = std::max(in.vertical_rules.back().y1, rules[k].y1);
            else
                in.vertical_rules.push_back(rules[k]);
        }
        first = end;
    }
    if (!alone) structure::leave_lines_furniture_ignores(in);
    return in;
}

std::vector<std::vector<bool>> find_page_furniture(PageSource& pages, Document& document) {
    std::vector<structure::FurnitureInput> input;
    input.reserve(static_cast<size_t>(pages.count()));
    for (int p = 0; p < pages.count(); p++) input.push_back(pages.furniture_input(p));
    structure::Furniture f = structure::find_furniture(input);
    input.clear();
    input.shrink_to_fit();
    if (f.header.empty() && f.footer.empty()) return {};
    document.header = furniture_paragraphs(f.header, pages);
    document.footer = furniture_paragraphs(f.footer, pages);
    own_parts(f.page_header, document.header, f.first_page_differs, pages, document.page_headers,
              document.header_of_page);
    own_parts(f.page_footer, document.footer, f.first_page_differs, pages, document.page_footers,
              document.footer_of_page);
    if (!f.header.empty()) document.header_top = std::max(0.0, f.header.front().box.y0 - 1);
    if (!f.footer.empty()) {
        const auto& last = f.footer.back();
        double height = 0;
        pages.visit(last.page, [&](const PageModel& page) { height = page.height; });
        document.footer_bottom = std::max(0.0, height - last.box.y1 - 1);
    }
    for (const structure::NumberingRestart& r : f.numbering)
        document.page_numbering.push_back(
            {r.page, r.start,
             r.style == structure::NumberStyle::lower_roman   ? PageNumberFormat::lower_roman
             : r.style == structure::NumberStyle::upper_roman ? PageNumberFormat::upper_roman
                                                              : PageNumberFormat::decimal});
    document.title_page = f.first_page_differs;
    return std::move(f.removed);
}

void remove_furniture(PageModel& page, const std::vector<bool>& removed) {
    std::vector<Line>& lines = page.lines;
    for (size_t i = std::min(lines.size(), removed.size()); i-- > 0;)  // pictures come after the
        if (removed[i]) lines.erase(lines.begin() + static_cast<long>(i));  // lines, never repeat
}

void take_out_page_furniture(std::vector<PageModel>& pages, Document& document) {
    PagesInMemory source(pages);
    const std::vector<std::vector<bool>> removed = find_page_furniture(source, document);
    for (size_t p = 0; p < removed.size(); p++) remove_furniture(pages[p], removed[p]);
}

namespace {

double median_of(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

void into_margins(std::vector<Paragraph>& paragraphs, double left, double right) {
    for (Paragraph& p : paragraphs) {
        if (p.align == Align::left) {
            p.indent_left -= left;
            // Tab stops count from the margin, not from the paragraph's indent.
            for (double& t : p.tab_stops) t = std::max(0.0, t + p.indent_left);
            // The piece after the last tab may end at the margin in the PDF; set in another
            // font it comes out a little wider and would wrap onto a line of its own.
            if (!p.tab_stops.empty() && !p.runs.empty())
                p.indent_right = std::min(p.indent_right, -p.runs.back().style.size);
        }
        if (p.align == Align::right) p.indent_right -= right;
    }
}

}  // namespace

void place_furniture_in_margins(Document& document) {
    std::vector<double> lefts, rights;
    for (size_t s = 0; s < document.sections.size(); s++)
        if (s == 0 || document.sections[s - 1].page != document.sections[s].page) {
            lefts.push_back(document.sections[s].margin_left);
            rights.push_back(document.sections[s].margin_right);
        }
    const double left = median_of(lefts), right = median_of(rights);
    into_margins(document.header, left, right);
    into_margins(document.footer, left, right);
    for (auto& part : document.page_headers) into_margins(part, left, right);
    for (auto& part : document.page_footers) into_margins(part, left, right);
}

namespace {

// Content ending this close to the header's bottom or the footer's top (points) counts as
// reaching it...
constexpr double furniture_reach = 2;
// ... and then gets this much room below its last line, as a page's bottom margin does, and this
// much above its first.
constexpr double room_under_content = 18;
constexpr double room_over_content = 2;

// The height the word processor gives a header's or footer's paragraphs, in single-spaced lines.
double furniture_height(const std::vector<Paragraph>& paragraphs) {
    if (paragraphs.empty()) return word_processor::min_line_height;
    double height = 0;
    for (const Paragraph& p : paragraphs) {
        double size = 0;
        for (const Run& r : p.runs) size = std::max(size, r.style.size);
        height += p.space_before +
                  (p.line_spacing > 0 ? p.line_spacing : word_processor::single_line_pitch * size);
    }
    return height;
}

// The header or footer shown on `page`: the common one, the page's own, or none on a title page.
const std::vector<Paragraph>& shown_on(const Document& document,
                                       const std::vector<Paragraph>& common,
                                       const std::vector<std::vector<Paragraph>>& own,
                                       const std::vector<int>& of_page, size_t page) {
    static const std::vector<Paragraph> none;
    if (page == 0 && document.title_page) return none;
    if (page < of_page.size() && of_page[page] >= 0) return own[static_cast<size_t>(of_page[page])];
    return common;
}

}  // namespace

void clear_furniture_from_content(Document& document) {
    for (Section& s : document.sections) {
        if (s.turned) continue;
        const size_t page = static_cast<size_t>(s.page);
        if (!document.header.empty() && s.content_bottom > 0) {
            const double height = furniture_height(shown_on(
                document, document.header, document.page_headers, document.header_of_page, page));
            if (document.header_top + height + furniture_reach > s.margin_top)
                s.header_top =
                    std::clamp(s.margin_top - height - room_over_content, 0.0, document.header_top);
        }
        if (!document.footer.empty()) {
            const double height = furniture_height(shown_on(
                document, document.footer, document.page_footers, document.footer_of_page, page));
            const double footer_top = s.page_height - document.footer_bottom - height;
            if (s.content_bottom + furniture_reach > footer_top)
                s.footer_bottom =
                    std::clamp(s.page_height - s.content_bottom - room_under_content - height, 0.0,
                               document.footer_bottom);
        }
    }
}

}  // namespace tamsel::converter
