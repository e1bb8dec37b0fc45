/*
 * Writes the WordprocessingML of a document's body, footnotes, headers and footers. A BodyWriter
 * walks sections, then blocks, paragraphs and runs, and sends its XML through one XmlWriter that
 * the drawings use too; text boxes come back from the drawing code to the same paragraph method.
 * An element stays open as long as its Element object lives, so local variables and inner blocks
 * set the nesting, and the order of statements sets the order of the XML. The body leaves in
 * pieces between blocks, while the other parts are returned whole. Section settings are found by a
 * section's address in the document, so sections are passed by reference and not copied.
 */
#include "converter/docx/body.h"

#include <algorithm>
#include <optional>

#include "converter/docx/drawings.h"
#include "converter/docx/ooxml.h"
#include "converter/docx/xml_writer.h"
#include "converter/model/characters.h"

// Word reads a package strictly where LibreOffice forgives: children of w:pPr, w:rPr, w:sectPr,
// w:tblPr and w:tcPr are written in their schema order, sizes in whole half-points.

namespace tamsel::converter::docx {

namespace {

// The fonts Word sets each East Asian language in (serif, sans serif), and its tag.
struct EastAsianLook {
    const char* serif;
    const char* sans;
    const char* tag;
};
// Indexed by the numeric value of EastAsian, so the rows must stay in that enumeration's order,
// and a language added there needs a row here.
constexpr EastAsianLook east_asian_looks[] = {
    {"MS Mincho", "MS Gothic", "ja-JP"},
    {"SimSun", "Microsoft YaHei", "zh-CN"},
    {"PMingLiU", "Microsoft JhengHei", "zh-TW"},
    {"Batang", "Malgun Gothic", "ko-KR"},
};
const char* east_asian_font(EastAsian language, bool sans) {
    const EastAsianLook& look = east_asian_looks[static_cast<int>(language)];
    return sans ? look.sans : look.serif;
}
const char* east_asian_tag(EastAsian language) {
    return east_asian_looks[static_cast<int>(language)].tag;
}

class BodyWriter {
  public:
    // The callback lets drawings_ write the paragraphs of a text box through this writer, with no
    // section ending in them. The numbering is worked out once for the whole document, before any
    // section is written.
    explicit BodyWriter(const Document& doc)
        : doc_(doc),
          drawings_(x_, doc, [this](const Paragraph& p) { paragraph(p, nullptr); }),
          numbering_at_(numbering_sections(doc)) {}

    // The body, handed to `out` in pieces of whole blocks once they are this long.
    static constexpr size_t piece_size = size_t{1} << 20;
    // out_ is set only while the body is being written: it is what makes pass_on hand pieces over.
    // The inner block closes w:body and w:document before finish() takes what is left, so the last
    // piece holds the end tags.
    void document(const std::function<void(std::string_view)>& out) {
        out_ = &out;
        {
            auto root = x_.element("w:document");
            root.attr("xmlns:w", ns_w).attr("xmlns:r", ns_r);
            drawing_namespaces(root);
            // A negative value means that the document has no page colour; it is a signed 64-bit
            // number so that every 32-bit colour stays distinct from that.
            if (const int64_t colour = page_background(doc_); colour >= 0)
                x_.element("w:background")
                    .attr("w:color", hex_color(static_cast<uint32_t>(colour)));
            auto body = x_.element("w:body");
            for (size_t s = 0; s < doc_.sections.size(); s++)
                section(doc_.sections[s], s + 1 == doc_.sections.size());
            // The last section's properties are a direct child of w:body and must come after its
            // blocks. A document without sections still gets a w:sectPr, from a default Section
            // whose address lies outside doc_.sections; the lookups by address below allow for
            // that.
            if (!doc_.sections.empty())
                section_properties(doc_.sections.back());
            else
                section_properties(Section{});
        }
        out(x_.finish());
        out_ = nullptr;
    }

    // Writes a header or footer part, `root` being the name of its outer element. out_ stays null
    // here, so the XML gathers in x_ and is returned in one string.
    std::string part(const char* root, const std::vector<Paragraph>& paragraphs) {
        {
            auto element = x_.element(root);
            element.attr("xmlns:w", ns_w).attr("xmlns:r", ns_r);
            // A running head with a logo or a rule needs the drawings' prefixes too.
            if (std::any_of(paragraphs.begin(), paragraphs.end(), draws))
                drawing_namespaces(element);
            for (const Paragraph& p : paragraphs) paragraph(p, nullptr);
            // A part needs a paragraph; the one of a page without a header or footer is a
            // hair tall, so that it takes none of the room of the page's text.
            if (paragraphs.empty()) {
                Paragraph none;
                none.line_spacing = 1;
                paragraph(none, nullptr);
            }
        }
        return x_.finish();
    }

    // Notes are numbered from 1 in the order of doc_.footnotes, because the two separators take -1
    // and 0. A run with footnote index 0 therefore refers to id 1; run() adds the same 1, and the
    // two must change together.
    std::string footnotes() {
        {
            auto root = x_.element("w:footnotes");
            root.attr("xmlns:w", ns_w).attr("xmlns:r", ns_r);
            if (std::any_of(doc_.footnotes.begin(), doc_.footnotes.end(), [](const auto& note) {
                    return std::any_of(note.begin(), note.end(), draws);
                }))
                drawing_namespaces(root);
            separator("separator", -1, "w:separator");
            separator("continuationSeparator", 0, "w:continuationSeparator");
            for (size_t n = 0; n < doc_.footnotes.size(); n++) {
                auto note = x_.element("w:footnote");
                note.attr("w:id", static_cast<long long>(n + 1));
                for (const Paragraph& p : doc_.footnotes[n]) paragraph(p, nullptr);
            }
        }
        return x_.finish();
    }

  private:
    // The mark lands inside w:r because note, p and r are all still open at the last line; they
    // then close in reverse order of declaration. The inner block ends w:pPr first, or the run
    // would be nested in the properties.
    void separator(const char* type, long long id, const char* mark) {
        auto note = x_.element("w:footnote");
        note.attr("w:type", type).attr("w:id", id);
        auto p = x_.element("w:p");
        {
            auto properties = x_.element("w:pPr");
            x_.element("w:spacing")
                .attr("w:after", 0LL)
                .attr("w:line", 240LL)
                .attr("w:lineRule", "auto");
        }
        auto r = x_.element("w:r");
        x_.leaf(mark);
    }

    // Tells whether a paragraph needs the drawing prefixes declared on the root. A new kind of
    // drawing in Paragraph must be added here, or a header or footnote holding only that kind
    // would use undeclared prefixes and not be well-formed.
    static bool draws(const Paragraph& p) {
        return !p.drawings.empty() || !p.line_shapes.empty() || !p.text_boxes.empty() ||
               !p.box_shapes.empty();
    }

    static void drawing_namespaces(XmlWriter::Element& root) {
        root.attr("xmlns:wp",
                  "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")
            .attr("xmlns:a", "http://schemas.openxmlformats.org/drawingml/2006/main")
            .attr("xmlns:pic", "http://schemas.openxmlformats.org/drawingml/2006/picture")
            .attr("xmlns:wps", "http://schemas.microsoft.com/office/word/2010/wordprocessingShape")
            .attr("xmlns:mc", "http://schemas.openxmlformats.org/markup-compatibility/2006");
    }

    // Writes the blocks of one section. The drawing writer is told of the section first, since the
    // drawings of the paragraphs that follow belong to it.
    void section(const Section& section, bool last_section) {
        drawings_.set_section(&section);
        const auto& blocks = section.blocks;
        for (size_t b = 0; b < blocks.size(); b++) {
            // A section's properties ride on its last paragraph; the last section's on the body.
            const Section* ends = (!last_section && b + 1 == blocks.size()) ? &section : nullptr;
            if (const auto* p = std::get_if<Paragraph>(&blocks[b])) {
                paragraph(*p, ends);
                pass_on();
                continue;
            }
            table(std::get<Table>(blocks[b]));
            pass_on();
            // A table is followed by a paragraph (Word adds one at the document's end); a tiny
            // one, so that a table at the foot of a page keeps the page. LibreOffice drops an
            // empty paragraph that carries a section, and a table left last in a section of
            // columns moves on to the next page: the section gets its own.
            if (ends || (last_section && b + 1 == blocks.size())) {
                Paragraph mark;
                mark.line_spacing = 1;
                paragraph(mark, nullptr);
                if (ends) paragraph(mark, ends);
            }
        }
        // With no block to ride on, the properties of an empty section need a paragraph of their
        // own, or its page setup would be lost. The last section needs none: document() writes its
        // properties on the body.
        if (blocks.empty() && !last_section) paragraph(Paragraph{}, &section);
    }

    // Later sections inherit the header and footer of the one before: the first section names
    // the common ones, and where pages have their own, each section opening a page names its
    // page's (or the common one again).
    void header_footer_references(const OptionalParts& parts, const Section& s, bool first) {
        // The section's index comes from its address, so `s` must be the element of doc_.sections
        // and not a copy. The default Section of an empty document fails the test and counts as
        // index 0 that opens no page.
        const Section* begin = doc_.sections.data();
        const bool in_document =
            !doc_.sections.empty() && &s >= begin && &s < begin + doc_.sections.size();
        const size_t index = in_document ? static_cast<size_t>(&s - begin) : 0;
        const bool opens_page =
            in_document && (index == 0 || doc_.sections[index - 1].page != s.page);
        // The page's own part, -1 for the common one.
        auto own = [&](const std::vector<int>& of_page, size_t count) {
            const size_t page = static_cast<size_t>(s.page);
            const int k = opens_page && page < of_page.size() ? of_page[page] : -1;
            // One comparison covers both bad cases: -1 cast to size_t becomes the largest value
            // and fails it, as does an index at or past the number of parts. Either way the result
            // is -1, the common part.
            return static_cast<size_t>(k) < count ? k : -1;
        };
        auto reference = [&](const char* name, const char* type, std::string_view id) {
            x_.element(name).attr("w:type", type).attr("r:id", id);
        };
        const int header = own(doc_.header_of_page, parts.page_headers);
        const int footer = own(doc_.footer_of_page, parts.page_footers);
        // A section that goes on down the same page writes no reference and inherits the one in
        // force. When pages have their own headers, a section opening a page without one must name
        // the common header again, or it would keep the previous page's.
        if (parts.header && (first || (opens_page && parts.page_headers > 0)))
            reference("w:headerReference", "default",
                      header < 0 ? std::string(rid_header)
                                 : page_part_rid(true, static_cast<size_t>(header)));
        // Only the first section names the first-page parts, in step with w:titlePg, which
        // section_properties also writes for that section alone.
        if (first && parts.first_header) reference("w:headerReference", "first", rid_first_header);
        if (parts.footer && (first || (opens_page && parts.page_footers > 0)))
            reference("w:footerReference", "default",
                      footer < 0 ? std::string(rid_footer)
                                 : page_part_rid(false, static_cast<size_t>(footer)));
        if (first && parts.first_footer) reference("w:footerReference", "first", rid_first_footer);
    }

    // Called only for two columns or more. equalWidth is 0 because each column brings its own
    // width; a gap is written only where there is one.
    void columns(const std::vector<Column>& list) {
        auto element = x_.element("w:cols");
        element.attr("w:num", static_cast<long long>(list.size())).attr("w:equalWidth", "0");
        for (const Column& c : list) {
            auto column = x_.element("w:col");
            column.attr("w:w", twips(c.width));
            if (c.space_after > 0) column.attr("w:space", twips(c.space_after));
        }
    }

    // Writes w:sectPr, whose children must keep this order: references, type, page size, margins,
    // page numbers, columns, title page, text direction. `first` compares addresses, so a copy of
    // the first section would lose its headers and title page.
    void section_properties(const Section& s) {
        const bool first = !doc_.sections.empty() && &s == &doc_.sections.front();
        const bool furniture = !doc_.header.empty() || !doc_.footer.empty();
        auto properties = x_.element("w:sectPr");
        header_footer_references(optional_parts(doc_), s, first);
        x_.leaf("w:type", "w:val", s.new_page ? "nextPage" : "continuous");
        // A turned page: the upright page's left margin shows at the top, its top at the right.
        double width = s.turned ? s.page_height : s.page_width,
               height = s.turned ? s.page_width : s.page_height;
        {
            // The size written is that of the page as shown: an upright 595 by 842 page that is
            // turned becomes 842 wide and 595 high, and so landscape. An unturned page wider than
            // it is high is marked landscape too.
            auto size = x_.element("w:pgSz");
            size.attr("w:w", twips(width)).attr("w:h", twips(height));
            if (width > height) size.attr("w:orient", "landscape");
        }
        // The margins go round with the page, so the upright right margin becomes the bottom one
        // and the upright bottom the left. For the header and footer distances, a section's own
        // value wins unless it is negative, which means the document's; a document without a
        // header or footer gets 0 there.
        x_.element("w:pgMar")
            .attr("w:top", twips(s.turned ? s.margin_left : s.margin_top))
            .attr("w:right", twips(s.turned ? s.margin_top : s.margin_right))
            .attr("w:bottom", twips(s.turned ? s.margin_right : s.margin_bottom))
            .attr("w:left", twips(s.turned ? s.margin_bottom : s.margin_left))
            .attr("w:header", twips(doc_.header.empty() ? 0
                                    : s.header_top >= 0 ? s.header_top
                                                        : doc_.header_top))
            .attr("w:footer", twips(doc_.footer.empty()    ? 0
                                    : s.footer_bottom >= 0 ? s.footer_bottom
                                                           : doc_.footer_bottom))
            .attr("w:gutter", 0);
        if (furniture) page_number_type(numbering_of(s));
        if (s.columns.size() > 1) columns(s.columns);
        if (first && doc_.title_page && furniture) x_.leaf("w:titlePg");
        if (s.turned) x_.leaf("w:textDirection", "w:val", "tbRl");
    }

    // The page numbering in force in section `s`, and whether it starts again there.
    struct SectionNumbering {
        // Points into the document's page_numbering, so the Document must outlive the writer. Null
        // until the first numbering entry takes effect.
        const PageNumbering* numbering = nullptr;
        bool restarts = false;
    };
    // Returns an empty numbering for a Section that is not an element of doc_.sections, where the
    // index would be meaningless.
    SectionNumbering numbering_of(const Section& s) const {
        const Section* begin = doc_.sections.data();
        if (doc_.sections.empty() || &s < begin || &s >= begin + doc_.sections.size()) return {};
        return numbering_at_[static_cast<size_t>(&s - begin)];
    }

    // Each restart goes to the first section that opens a page at or after the restart's page;
    // the sections after it keep its style, which the word processor does not carry over.
    static std::vector<SectionNumbering> numbering_sections(const Document& doc) {
        // One pass over both lists, which relies on page_numbering being sorted by page. With
        // entries at pages 0 and 3 and sections on pages 0, 0, 2 and 5, the first section restarts
        // with entry 0, the next two keep it without restarting, and the fourth restarts with
        // entry 1.
        std::vector<SectionNumbering> out(doc.sections.size());
        size_t next = 0;
        const PageNumbering* current = nullptr;
        for (size_t s = 0; s < doc.sections.size(); s++) {
            const bool opens_page = s == 0 || doc.sections[s - 1].page != doc.sections[s].page;
            bool restarts = false;
            // Several entries can fall due at one section, when no section opened a page between
            // them; the last one wins. A section that continues a page takes none, and they wait
            // for the next section that opens one.
            while (opens_page && next < doc.page_numbering.size() &&
                   doc.page_numbering[next].page <= doc.sections[s].page) {
                current = &doc.page_numbering[next++];
                restarts = true;
            }
            out[s] = {current, restarts};
        }
        return out;
    }

    void page_number_type(const SectionNumbering& n) {
        if (!n.numbering) return;
        const PageNumbering& p = *n.numbering;
        // Counting from 1 at the document's first page is what happens anyway, so it is not
        // written as a restart. Decimal numbers from there need no element at all, while roman
        // ones get a format without a start.
        const bool restarts = n.restarts && !(p.page == 0 && p.start == 1);
        if (!restarts && p.format == PageNumberFormat::decimal) return;
        auto element = x_.element("w:pgNumType");
        if (p.format == PageNumberFormat::lower_roman) element.attr("w:fmt", "lowerRoman");
        if (p.format == PageNumberFormat::upper_roman) element.attr("w:fmt", "upperRoman");
        // A negative start is raised to 0.
        if (restarts) element.attr("w:start", static_cast<long long>(std::max(0, p.start)));
    }

    // Written together because w:shd has to come between the list numbering and the tab stops.
    void numbering_and_tabs(const Paragraph& p) {
        if (p.numbering >= 0) {
            auto numbering = x_.element("w:numPr");
            x_.leaf("w:ilvl", "w:val", p.level);
            // numId 0 means "no list" in WordprocessingML, so list index 0 is written as 1, index
            // 1 as 2.
            x_.leaf("w:numId", "w:val", p.numbering + 1);
        }
        if (p.shading >= 0) shading(p.shading);  // w:shd stands between w:numPr and w:tabs
        if (!p.tab_stops.empty() || p.leader_tab > 0) {
            auto tabs = x_.element("w:tabs");
            for (double t : p.tab_stops)
                x_.element("w:tab").attr("w:val", "left").attr("w:pos", twips(t));
            // The leader tab aligns text to its right, after a row of dots, as page numbers stand
            // in a table of contents.
            if (p.leader_tab > 0)
                x_.element("w:tab")
                    .attr("w:val", "right")
                    .attr("w:leader", "dot")
                    .attr("w:pos", twips(p.leader_tab));
        }
    }

    void spacing(const Paragraph& p) {
        auto element = x_.element("w:spacing");
        element.attr("w:before", twips(p.space_before)).attr("w:after", twips(p.space_after));
        // A picture in the line needs its height; anchored ones take none.
        bool inline_picture =
            std::any_of(p.drawings.begin(), p.drawings.end(),
                        [](const Drawing& d) { return d.placement == Placement::inline_; });
        // "exact" fixes the line's height whatever it holds, and would cut off a picture taller
        // than it. Under "auto", w:line is a multiple of the line's natural height instead of a
        // length, hence the separate constant. A line_spacing of 0 or less also means "auto".
        if (p.line_spacing > 0 && !inline_picture)
            element.attr("w:line", twips(p.line_spacing)).attr("w:lineRule", "exact");
        else
            element.attr("w:line", single_line).attr("w:lineRule", "auto");
    }

    void indents(const Paragraph& p) {
        // A list item's indents are its own, not its level's, even where they are nothing.
        const bool item = p.numbering >= 0;
        // An ordinary paragraph without indents needs no element. A list item writes its zeros,
        // since leaving them out would let the list level's indents apply.
        if (!item && p.indent_left == 0 && p.indent_right == 0 && p.first_line == 0) return;
        auto element = x_.element("w:ind");
        // In a right-to-left paragraph "start" is the right side.
        element.attr(p.rtl ? "w:right" : "w:left", twips(p.indent_left));
        element.attr(p.rtl ? "w:left" : "w:right", twips(p.indent_right));
        // firstLine and hanging exclude each other, so the sign chooses: 18 points gives a
        // firstLine of 360 twips, -18 a hanging of 360. A zero is written for a list item only, to
        // cancel the hanging indent of its level.
        if (p.first_line > 0 || (item && p.first_line == 0))
            element.attr("w:firstLine", twips(p.first_line));
        if (p.first_line < 0) element.attr("w:hanging", twips(-p.first_line));
    }

    // In a right-to-left paragraph Word takes "left" as the side where lines begin, which is the
    // right. The two are swapped so that text at the left of the page stays there. The table is
    // indexed by Align and must keep its order.
    static const char* justification(const Paragraph& p) {
        if (p.rtl && p.align == Align::left) return "right";
        if (p.rtl && p.align == Align::right) return "left";
        static const char* const jc[] = {"left", "center", "right", "both"};
        return jc[static_cast<int>(p.align)];
    }

    // The children follow the schema: style, numbering, shading, tabs, direction, spacing,
    // indents, alignment, and w:sectPr after them. `ends_section` is null except for the paragraph
    // that closes a section before the last.
    void paragraph_properties(const Paragraph& p, const Section* ends_section) {
        auto properties = x_.element("w:pPr");
        if (p.heading > 0) x_.leaf("w:pStyle", "w:val", "Heading" + std::to_string(p.heading));
        numbering_and_tabs(p);
        if (p.rtl) x_.leaf("w:bidi");
        spacing(p);
        indents(p);
        x_.leaf("w:jc", "w:val", justification(p));
        if (ends_section) section_properties(*ends_section);
    }

    // Runs in order, those of one link inside one w:hyperlink.
    void runs(const std::vector<Run>& list) {
        int open_link = -1;
        std::optional<XmlWriter::Element> hyperlink;
        for (const Run& r : list) {
            if (r.link != open_link) {
                // The open hyperlink must be closed before link() runs: emplace alone would
                // evaluate link() first and open the new element inside the old one. Runs of one
                // link that are split by a run outside it give two hyperlinks; one still open at
                // the end closes on return.
                hyperlink.reset();
                open_link = r.link;
                if (open_link >= 0) hyperlink.emplace(link(static_cast<size_t>(open_link)));
            }
            run(r);
        }
    }

    // A target such as "#intro" becomes the anchor "intro", which has to match the bookmark name
    // of a paragraph. Other targets go through a relationship id. The element is returned still
    // open, and the caller decides when it closes.
    XmlWriter::Element link(size_t index) {
        const std::string& target = doc_.links[index];
        auto element = x_.element("w:hyperlink");
        if (target.starts_with("#"))
            element.attr("w:anchor", target.substr(1));
        else
            element.attr("r:id", link_rid(doc_, index));
        element.attr("w:history", "1");
        return element;
    }

    // Every paragraph goes through here, including those of table cells, notes, headers and text
    // boxes. It can be entered again before it returns, since a text box holds paragraphs of its
    // own.
    void paragraph(const Paragraph& p, const Section* ends_section) {
        auto element = x_.element("w:p");
        paragraph_properties(p, ends_section);
        if (!p.bookmark.empty()) {
            // The start and end must share an id that no other bookmark of this writer has, hence
            // the counter. The bookmark is empty and marks only the place where the paragraph
            // begins.
            long long id = bookmark_id_++;
            x_.element("w:bookmarkStart").attr("w:id", id).attr("w:name", p.bookmark);
            x_.element("w:bookmarkEnd").attr("w:id", id);
        }
        // The break gets a run of its own before the drawings and the text, so that they all
        // belong to the new column.
        if (p.column_break_before) {
            auto column_break = x_.element("w:r");
            x_.element("w:br").attr("w:type", "column");
        }
        // Boxes first: each drawing stacks over the ones before it.
        for (const BoxShape& b : p.box_shapes) drawings_.box(b);
        for (const Drawing& d : p.drawings) drawings_.picture(d);
        for (const LineShape& l : p.line_shapes) drawings_.line(l);
        runs(p.runs);
        // Text kept at its place (labels, turned text) reads after the paragraph's own text.
        for (const TextBox& box : p.text_boxes) drawings_.text_box(box);
    }

    // The order of the children is the schema's, so a new property must go in at its place. Values
    // equal to the default, such as colour 0 or a scale of 100, are left out; the font and size
    // are always written.
    void run_properties(const RunStyle& s) {
        auto properties = x_.element("w:rPr");
        {
            auto fonts = x_.element("w:rFonts");
            fonts.attr("w:ascii", s.font).attr("w:hAnsi", s.font).attr("w:cs", s.font);
            // The sans-serif East Asian face is chosen when the run's font is exactly "Arial";
            // another font name gives the serif one.
            if (s.script == Script::cjk)
                fonts.attr("w:eastAsia", east_asian_font(s.east_asian, s.font == "Arial"));
        }
        if (s.bold) x_.leaf("w:b").leaf("w:bCs");
        if (s.italic) x_.leaf("w:i").leaf("w:iCs");
        if (s.strike) x_.leaf("w:strike");
        if (s.outline) x_.leaf("w:outline");
        if (s.color != 0) x_.leaf("w:color", "w:val", hex_color(s.color));
        if (s.char_spacing != 0) x_.leaf("w:spacing", "w:val", twips(s.char_spacing));
        if (s.char_scale != 100) x_.leaf("w:w", "w:val", s.char_scale);
        x_.leaf("w:sz", "w:val", half_points(s.size));
        x_.leaf("w:szCs", "w:val", half_points(s.size));
        if (s.underline) x_.leaf("w:u", "w:val", "single");
        if (s.shading >= 0) shading(s.shading);
        if (s.vert_align != VertAlign::baseline)
            x_.leaf("w:vertAlign", "w:val",
                    s.vert_align == VertAlign::superscript ? "superscript" : "subscript");
        if (s.script == Script::rtl) x_.leaf("w:rtl");
        if (s.script == Script::cjk)
            x_.element("w:lang").attr("w:eastAsia", east_asian_tag(s.east_asian));
    }

    // Callers test for a negative fill, which means no shading, before calling; the cast here
    // would turn it into a colour.
    void shading(int64_t fill) {
        x_.element("w:shd")
            .attr("w:val", "clear")
            .attr("w:color", "auto")
            .attr("w:fill", hex_color(static_cast<uint32_t>(fill)));
    }

    void run(const Run& r) {
        // Page fields leave first because field() opens elements that stand beside runs in the
        // paragraph and may not be nested in a w:r.
        if (r.field == Field::page || r.field == Field::num_pages) {
            field(r);
            return;
        }
        auto element = x_.element("w:r");
        // Two marks share this path: the reference in the text, which carries the note's id, and
        // the mark at the head of the note itself, which has none. Both are raised on a copy of
        // the style, and the word processor supplies the number, so the run's text is not written.
        if (r.footnote >= 0 || r.field == Field::footnote_mark) {
            RunStyle mark = r.style;
            mark.vert_align = VertAlign::superscript;
            run_properties(mark);
            if (r.field == Field::footnote_mark)
                x_.leaf("w:footnoteRef");
            else
                x_.leaf("w:footnoteReference", "w:id", static_cast<long long>(r.footnote + 1));
            return;
        }
        run_properties(r.style);
        if (r.tab_before) x_.leaf("w:tab");
        if (!r.ruby.empty())
            ruby(r);
        else
            text_with_soft_hyphens(r.text);
    }

    // A soft hyphen is an element of its own between the run's texts.
    void text_with_soft_hyphens(std::u32string_view text) {
        // For "ab", a soft hyphen and "cd", the first turn writes "ab" and the hyphen and moves
        // start to 3; the second finds no hyphen, writes "cd" and sets start to 6, past the size
        // of 5. Empty text writes nothing, and a hyphen at either end leaves no empty w:t.
        for (size_t start = 0; start <= text.size();) {
            size_t end = std::min(text.find(soft_hyphen_char, start), text.size());
            if (end > start)
                x_.element("w:t")
                    .attr("xml:space", "preserve")
                    .text(text.substr(start, end - start));
            if (end < text.size()) x_.leaf("w:softHyphen");
            start = end + 1;
        }
    }

    // Text with its reading over it: the reading comes first, as the reader reads it.
    void ruby(const Run& r) {
        // Fills the w:r that run() has open. The inner block closes w:rubyPr before the two texts,
        // which must follow it as siblings.
        auto ruby = x_.element("w:ruby");
        {
            auto properties = x_.element("w:rubyPr");
            x_.leaf("w:rubyAlign", "w:val", "center");
            x_.leaf("w:hps", "w:val", half_points(r.ruby_size));
            x_.leaf("w:hpsRaise", "w:val", half_points(r.ruby_raise));
            x_.leaf("w:hpsBaseText", "w:val", half_points(r.style.size));
            x_.leaf("w:lid", "w:val", east_asian_tag(r.style.east_asian));
        }
        // The reading keeps the look of its base text and differs only in size.
        RunStyle reading = r.style;
        reading.size = r.ruby_size;
        ruby_part("w:rt", reading, r.ruby);
        ruby_part("w:rubyBase", r.style, r.text);
    }

    void ruby_part(const char* name, const RunStyle& style, const std::u32string& text) {
        auto part = x_.element(name);
        auto inner = x_.element("w:r");
        run_properties(style);
        x_.element("w:t").attr("xml:space", "preserve").text(text);
    }

    // A page number: the field, its last value shown until Word or LibreOffice updates it.
    void field(const Run& r) {
        // The tab needs a run of its own before the field: inside w:fldSimple it would be part of
        // the result, which is replaced when the field is updated.
        if (r.tab_before) {
            auto tab = x_.element("w:r");
            run_properties(r.style);
            x_.leaf("w:tab");
        }
        auto element = x_.element("w:fldSimple");
        element.attr("w:instr", r.field == Field::page ? " PAGE " : " NUMPAGES ");
        auto value = x_.element("w:r");
        run_properties(r.style);
        x_.element("w:t").text(r.text);
    }

    void cell_border(const char* side, const CellBorder& b) {
        if (!b.present) {
            x_.element(side).attr("w:val", "nil");
            return;
        }
        // Border widths are in eighths of a point, from 2 to 96.
        long long eighths = std::clamp(std::llround(b.width * 8), 2LL, 96LL);
        x_.element(side)
            .attr("w:val", "single")
            .attr("w:sz", eighths)
            .attr("w:space", 0)
            .attr("w:color", hex_color(b.color));
    }

    // Tables come in two kinds. With `borders`, the table draws one uniform half-point black grid
    // and keeps the default cell margins; without it, each cell writes its own borders in
    // cell_properties and the margins are 0.
    void table_properties(const Table& t) {
        auto properties = x_.element("w:tblPr");
        double total = 0;
        for (double w : t.column_widths) total += w;
        x_.element("w:tblW").attr("w:w", twips(total)).attr("w:type", "dxa");
        if (t.indent != 0)
            x_.element("w:tblInd").attr("w:w", twips(t.indent)).attr("w:type", "dxa");
        if (t.borders) {
            auto borders = x_.element("w:tblBorders");
            for (const char* side :
                 {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"})
                x_.element(side)
                    .attr("w:val", "single")
                    .attr("w:sz", 4)
                    .attr("w:space", 0)
                    .attr("w:color", "000000");
        }
        // Fixed layout keeps the column widths as given; otherwise the word processor could resize
        // the columns to fit their text.
        x_.element("w:tblLayout").attr("w:type", "fixed");
        if (!t.borders) {
            // Cells of a table found on the page hold their text where the PDF has it.
            auto margins = x_.element("w:tblCellMar");
            for (const char* side : {"w:top", "w:left", "w:bottom", "w:right"})
                x_.element(side).attr("w:w", 0).attr("w:type", "dxa");
        }
    }

    void row_properties(const Table& t, size_t r) {
        const bool header = static_cast<int>(r) < t.header_rows;
        const bool height = r < t.row_heights.size();
        // Leaves out w:trPr when it would be empty. row_heights may be shorter than the list of
        // rows: a row past its end has no height set.
        if (!height && !t.spans_pages && !header) return;
        auto properties = x_.element("w:trPr");
        if (t.spans_pages) x_.leaf("w:cantSplit");
        // "atLeast" lets a row grow when its text needs more room than it had in the PDF, instead
        // of cutting it off.
        if (height)
            x_.element("w:trHeight")
                .attr("w:val", twips(t.row_heights[r]))
                .attr("w:hRule", "atLeast");
        if (header) x_.leaf("w:tblHeader");
    }

    void cell_properties(const Table& t, const TableCell& cell, double width) {
        auto properties = x_.element("w:tcPr");
        x_.element("w:tcW").attr("w:w", twips(width)).attr("w:type", "dxa");
        if (cell.grid_span > 1) x_.leaf("w:gridSpan", "w:val", cell.grid_span);
        // A cell covered by a vertical merge is still written, with a bare w:vMerge, which means
        // "continue"; the cell at the top of the merge says "restart". If both flags are set,
        // continuing wins.
        if (cell.merge_continue)
            x_.leaf("w:vMerge");
        else if (cell.merge_restart)
            x_.leaf("w:vMerge", "w:val", "restart");
        if (!t.borders) {
            auto borders = x_.element("w:tcBorders");
            cell_border("w:top", cell.top);
            cell_border("w:left", cell.left);
            cell_border("w:bottom", cell.bottom);
            cell_border("w:right", cell.right);
        }
        if (cell.shading >= 0) shading(cell.shading);
    }

    // `col` runs along the grid while the cells go by. With columns of 50, 70 and 30, a cell
    // spanning two is 120 wide and leaves col at 2, so the next is 30. A span past the last column
    // stops adding width.
    void row(const Table& t, size_t r) {
        auto element = x_.element("w:tr");
        row_properties(t, r);
        size_t col = 0;
        for (const TableCell& cell : t.rows[r]) {
            double width = 0;
            for (int k = 0; k < cell.grid_span && col < t.column_widths.size(); k++)
                width += t.column_widths[col++];
            auto cell_element = x_.element("w:tc");
            cell_properties(t, cell, width);
            // A w:tc must end with a paragraph, so an empty cell gets an empty one; Word refuses a
            // file without it.
            if (cell.paragraphs.empty()) paragraph(Paragraph{}, nullptr);
            for (const Paragraph& p : cell.paragraphs) paragraph(p, nullptr);
        }
    }

    // Properties, grid and rows must come in this order. The block closes w:tblGrid before the
    // first row, and the grid's widths are the same ones that row() adds up for its cells.
    void table(const Table& t) {
        auto element = x_.element("w:tbl");
        table_properties(t);
        {
            auto grid = x_.element("w:tblGrid");
            for (double w : t.column_widths) x_.element("w:gridCol").attr("w:w", twips(w));
        }
        for (size_t r = 0; r < t.rows.size(); r++) row(t, r);
    }

    // Between blocks, where no element's start tag is cut.
    void pass_on() {
        // Does nothing unless document() is running. Size is checked only after a whole block, so
        // a piece has at least 1,048,576 bytes and can be much longer after a big table.
        if (out_ && x_.written_size() >= piece_size) (*out_)(x_.take_written());
    }

    const Document& doc_;
    const std::function<void(std::string_view)>* out_ = nullptr;
    XmlWriter x_;
    // Must stay declared after x_: members are built in this order, and the constructor hands x_
    // to drawings_.
    DrawingWriter drawings_;
    long long bookmark_id_ = 0;
    std::vector<SectionNumbering> numbering_at_;  // by section index
};

}  // namespace

// Joins the pieces into one string, for callers that want the body whole; write_body_xml avoids
// holding it all at once.
std::string body_xml(const Document& document) {
    std::string xml;
    write_body_xml(document, [&](std::string_view piece) { xml += piece; });
    return xml;
}

// Each part is written by a BodyWriter of its own, so bookmark ids start again at 0 and no open
// element or pending text passes from one part to the next.
void write_body_xml(const Document& document, const std::function<void(std::string_view)>& out) {
    BodyWriter(document).document(out);
}

std::string footnotes_xml(const Document& document) {
    return BodyWriter(document).footnotes();
}

std::string header_footer_xml(const Document& document, const char* root,
                              const std::vector<Paragraph>& paragraphs) {
    return BodyWriter(document).part(root, paragraphs);
}

}  // namespace tamsel::converter::docx
