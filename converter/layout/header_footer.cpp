#include "converter/layout/header_footer.h"

#include <algorithm>
#include <cmath>

#include "converter/analyse/page_furniture.h"
#include "converter/layout/runs.h"
#include "converter/model/characters.h"

namespace tamsel::converter {
namespace {

std::string line_text(const Line& line) {
    std::string out;
    for (const Span& s : line.spans) out += to_utf8(s.text);
    return out;
}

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
                run.text = from_utf8(piece.text);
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
            in.lines.push_back({line.horizontal ? line_text(line) : std::string(), line.box});
        for (const PageImage& image : page.images) in.lines.push_back({std::string(), image.box});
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

}  // namespace tamsel::converter
