#include "odt_reference.h"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <stdexcept>
#include <utility>

namespace tamsel::documents {
namespace {

// ---- ZIP packages, in memory ------------------------------------------------------------------

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ZipDiscard>;

// What a package may hold in one part before it is taken for a hostile one.
constexpr zip_uint64_t max_part_size = 256u << 20;

// The mark (U+2060, WORD JOINER) that opens the pages the PDF starts on purpose in the engine's
// flowing DOCX, in UTF-8.
constexpr std::string_view page_break_mark = "\xE2\x81\xA0";
// The mark (U+2063, INVISIBLE SEPARATOR) that opens a section of other columns, after the page
// break mark when both are there.
constexpr std::string_view columns_mark = "\xE2\x81\xA3";

Archive open_zip(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) return nullptr;
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) zip_source_free(source);
    zip_error_fini(&error);
    return Archive(archive);
}

std::optional<std::string> read_part(zip_t* archive, zip_uint64_t index) {
    zip_stat_t stat;
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        stat.size > max_part_size)
        return std::nullopt;
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) return std::nullopt;
    std::string bytes(stat.size, '\0');
    zip_int64_t got = zip_fread(file, bytes.data(), stat.size);
    zip_fclose(file);
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) return std::nullopt;
    return bytes;
}

std::optional<std::string> read_part(zip_t* archive, const char* name) {
    zip_int64_t index = zip_name_locate(archive, name, 0);
    if (index < 0) return std::nullopt;
    return read_part(archive, static_cast<zip_uint64_t>(index));
}

// `package` with its part `name` replaced by `data`; libzip copies the other parts as they are,
// still compressed, and in their order ("mimetype" first and stored, as ODF readers want it).
std::string with_part(std::string_view package, const char* name, const std::string& data) {
    const std::runtime_error failure("Impossible d'écrire le document ODT");
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(package.data(), package.size(), 0, &error);
    zip_error_fini(&error);
    if (!buffer) throw failure;
    zip_source_keep(buffer);  // it holds the new package once the archive is closed
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> owned(buffer, zip_source_free);
    zip_error_init(&error);
    Archive archive(zip_open_from_source(buffer, 0, &error));
    zip_error_fini(&error);
    if (!archive) throw failure;
    zip_int64_t index = zip_name_locate(archive.get(), name, 0);
    if (index < 0) throw failure;
    zip_source_t* source = zip_source_buffer(archive.get(), data.data(), data.size(), 0);
    if (!source) throw failure;
    if (zip_file_replace(archive.get(), static_cast<zip_uint64_t>(index), source, 0) != 0) {
        zip_source_free(source);
        throw failure;
    }
    if (zip_close(archive.get()) != 0) throw failure;
    archive.release();  // closed
    if (zip_source_open(buffer) != 0) throw failure;
    zip_source_seek(buffer, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(buffer);
    zip_source_seek(buffer, 0, SEEK_SET);
    std::string bytes(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    if (got != size) throw failure;
    return bytes;
}

// ---- XML --------------------------------------------------------------------------------------

std::optional<pugi::xml_document> parse(std::string_view text) {
    std::optional<pugi::xml_document> document(std::in_place);
    if (!document->load_buffer(text.data(), text.size(),
                               pugi::parse_default | pugi::parse_declaration, pugi::encoding_utf8))
        return std::nullopt;
    return document;
}

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

std::string serialize(const pugi::xml_document& document) {
    StringWriter writer;
    document.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return writer.text;
}

// WordprocessingML is read by local names: its prefix is the producer's choice.
std::string_view local_name(const pugi::xml_node& node) {
    std::string_view name = node.name();
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child(const pugi::xml_node& node, std::string_view name) {
    for (pugi::xml_node c : node.children())
        if (local_name(c) == name) return c;
    return {};
}

pugi::xml_attribute attribute(const pugi::xml_node& node, std::string_view name) {
    for (pugi::xml_attribute a : node.attributes()) {
        std::string_view full = a.name();
        size_t colon = full.find(':');
        if ((colon == std::string_view::npos ? full : full.substr(colon + 1)) == name) return a;
    }
    return {};
}

// A measure in twentieths of a point, as points; `fallback` when absent.
double twips(const pugi::xml_node& node, std::string_view name, double fallback) {
    pugi::xml_attribute a = attribute(node, name);
    return a ? a.as_double() / 20 : fallback;
}

// An on/off property (<w:b/>, <w:b w:val="0"/>).
bool switched_on(const pugi::xml_node& node) {
    if (!node) return false;
    std::string_view value = attribute(node, "val").value();
    return value != "0" && value != "false" && value != "off";
}

size_t count_characters(std::string_view utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

size_t text_length(const pugi::xml_node& node) {
    size_t length = 0;
    for (pugi::xpath_node t : node.select_nodes(".//*[local-name()='t']"))
        length += count_characters(t.node().text().get());
    return length;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

template <typename Key>
Key most_common(const std::map<Key, size_t>& weights, Key fallback) {
    size_t best = 0;
    for (const auto& [key, weight] : weights)
        if (weight > best) best = weight, fallback = key;
    return fallback;
}

// Whether the first characters of the text under `node` (the flowing form's marks, each in a run
// of its own or not) begin, past a page break mark, with `mark`.
bool opens_with_mark(const pugi::xml_node& node, std::string_view mark) {
    std::string start;
    for (pugi::xpath_node t : node.select_nodes(".//*[local-name()='t']")) {
        start += t.node().text().get();
        if (start.size() >= page_break_mark.size() + mark.size()) break;
    }
    std::string_view text = start;
    if (text.starts_with(page_break_mark)) text.remove_prefix(page_break_mark.size());
    return text.starts_with(mark);
}

// ---- Reading the DOCX -------------------------------------------------------------------------

struct SectionText {
    std::vector<DocxLook::Column> columns;
    size_t characters = 0;
};

std::vector<DocxLook::Column> columns_of(const pugi::xml_node& section, const DocxLook& page) {
    std::vector<DocxLook::Column> columns;
    pugi::xml_node cols = child(section, "cols");
    if (!cols) return columns;
    for (pugi::xml_node col : cols.children())
        if (local_name(col) == "col")
            columns.push_back({twips(col, "w", 0), twips(col, "space", 0)});
    int count = attribute(cols, "num").as_int(1);
    if (columns.empty() && count > 1) {  // equal columns: a count and the space between
        double space = twips(cols, "space", 36);
        double width =
            (page.page_width - page.margin_left - page.margin_right - space * (count - 1)) / count;
        columns.assign(static_cast<size_t>(count), {width, space});
    }
    if (columns.size() < 2) columns.clear();
    return columns;
}

// The widest margin, as a share of the page's side.
constexpr double max_margin_share = 0.18;

// The margins of each page, from the sections that start one.
struct PageMargins {
    std::vector<double> top, right, bottom, left, footer;
};

void read_page(const pugi::xml_node& section, DocxLook& look, PageMargins& margins, bool first) {
    if (first)
        if (pugi::xml_node size = child(section, "pgSz")) {
            look.page_width = twips(size, "w", look.page_width);
            look.page_height = twips(size, "h", look.page_height);
        }
    if (attribute(child(section, "type"), "val").value() == std::string_view("continuous") &&
        !first)
        return;
    if (pugi::xml_node m = child(section, "pgMar")) {
        margins.top.push_back(std::abs(twips(m, "top", look.margin_top)));
        margins.right.push_back(twips(m, "right", look.margin_right));
        margins.bottom.push_back(std::abs(twips(m, "bottom", look.margin_bottom)));
        margins.left.push_back(twips(m, "left", look.margin_left));
        margins.footer.push_back(twips(m, "footer", 0));
    }
}

// The margins most pages have: a title page's or a short last page's are not the document's.
void settle_margins(PageMargins& margins, DocxLook& look) {
    if (margins.top.empty()) return;
    auto typical = [&](std::vector<double>& values) {
        if (values.size() > 1) values.pop_back();  // the last page may end early
        return median(values);
    };
    // The engine's margins are where the page's text begins and ends: a page of a few lines in
    // its middle would leave a flow no room, so they stay within what documents use.
    look.margin_top = std::min(typical(margins.top), max_margin_share * look.page_height);
    look.margin_right = std::min(typical(margins.right), max_margin_share * look.page_width);
    look.margin_bottom = std::min(typical(margins.bottom), max_margin_share * look.page_height);
    look.margin_left = std::min(typical(margins.left), max_margin_share * look.page_width);
    look.footer_distance = std::min(typical(margins.footer), look.margin_bottom);
}

DocxLook::TableLook table_look(const pugi::xml_node& table) {
    DocxLook::TableLook result;
    auto drawn = [](const pugi::xml_node& side) {
        std::string_view value = attribute(side, "val").value();
        return side && value != "nil" && value != "none";
    };
    auto take = [&](const pugi::xml_node& side) {
        result.border_width = std::max(0.25, attribute(side, "sz").as_double(4) / 8);
        std::string_view color = attribute(side, "color").value();
        if (color.size() == 6) result.border_color = std::strtoul(color.data(), nullptr, 16);
    };
    if (pugi::xml_node borders = child(child(table, "tblPr"), "tblBorders"))
        for (pugi::xml_node side : borders.children())
            if (drawn(side)) {
                result.ruled = true;
                take(side);
                return result;
            }
    // Borders of its own cells: ruled when most cell sides are drawn.
    size_t sides = 0, drawn_sides = 0;
    for (pugi::xml_node row : table.children()) {
        if (local_name(row) != "tr") continue;
        for (pugi::xml_node cell : row.children()) {
            if (local_name(cell) != "tc") continue;
            sides += 4;
            for (pugi::xml_node side : child(child(cell, "tcPr"), "tcBorders").children())
                if (drawn(side)) {
                    if (drawn_sides++ == 0) take(side);
                }
        }
    }
    result.ruled = sides > 0 && 2 * drawn_sides >= sides;
    return result;
}

// The looks of runs, weighed by the characters they hold.
struct RunTally {
    std::map<std::string, size_t> fonts, east_asian_fonts;
    std::map<double, size_t> sizes;
    double spacing_sum = 0;  // letter spacing times the characters it spaces
    size_t characters = 0;

    void add(const pugi::xml_node& run) {
        size_t length = 0;
        for (pugi::xml_node t : run.children())
            if (local_name(t) == "t") length += count_characters(t.text().get());
        if (length == 0) return;
        pugi::xml_node properties = child(run, "rPr");
        pugi::xml_node family = child(properties, "rFonts");
        if (const char* name = attribute(family, "ascii").value(); *name) fonts[name] += length;
        if (const char* name = attribute(family, "eastAsia").value(); *name)
            east_asian_fonts[name] += length;
        if (pugi::xml_node size = child(properties, "sz"))
            sizes[attribute(size, "val").as_double() / 2] += length;
        spacing_sum += twips(child(properties, "spacing"), "val", 0) * length;
        characters += length;
    }
};

// A body's blocks (paragraphs and tables) by section, with the properties that end each.
struct SectionBlocks {
    pugi::xml_node properties;
    std::vector<pugi::xml_node> blocks;
};

std::vector<SectionBlocks> sections_of(const pugi::xml_node& body) {
    std::vector<SectionBlocks> sections(1);
    for (pugi::xml_node block : body.children()) {
        std::string_view kind = local_name(block);
        if (kind == "p" || kind == "tbl") sections.back().blocks.push_back(block);
        pugi::xml_node ends = kind == "sectPr" ? block
                              : kind == "p"    ? child(child(block, "pPr"), "sectPr")
                                               : pugi::xml_node();
        if (ends) {
            sections.back().properties = ends;
            sections.emplace_back();
        }
    }
    if (sections.back().blocks.empty()) sections.pop_back();
    return sections;
}

// The most letter spacing a substitute font needs to keep a line's length, as a share of the
// font size.
constexpr double substitute_spacing = 0.05;

// Text before a heading that still lets it open its page: a page number, a running head's mark.
constexpr size_t page_start_text = 8;

void read_document(const pugi::xml_node& body, DocxLook& look) {
    RunTally text;  // the body's runs
    std::vector<double> gaps, heading_gaps, list_gaps, first_lines, pitches;
    std::vector<SectionText> sections;
    PageMargins margins;
    size_t chapters = 0, chapters_opening_pages = 0;
    size_t page_text = 0;  // characters on the page so far
    size_t pages = 0;

    for (const SectionBlocks& section : sections_of(body)) {
        const bool first = sections.empty();
        SectionText current;
        if (section.properties) {
            read_page(section.properties, look, margins, first);
            current.columns = columns_of(section.properties, look);
        }
        std::string_view type = attribute(child(section.properties, "type"), "val").value();
        if (first || type != "continuous") page_text = 0, pages++;
        DocxLook::PageSize size{look.page_width, look.page_height};
        if (pugi::xml_node page = child(section.properties, "pgSz"))
            size = {twips(page, "w", size.width), twips(page, "h", size.height)};
        for (pugi::xml_node block : section.blocks) {
            const size_t length = text_length(block);
            current.characters += length;
            if (pugi::xpath_node t = block.select_node(".//*[local-name()='t']");
                t && std::string_view(t.node().text().get()).starts_with(page_break_mark))
                look.opening_sizes.push_back(size);
            if (opens_with_mark(block, columns_mark))
                look.column_changes.push_back(current.columns);
            // Headings have looks of their own.
            const bool heading =
                std::string_view(attribute(child(child(block, "pPr"), "pStyle"), "val").value())
                    .starts_with("Heading");
            if (!heading)
                for (pugi::xpath_node run : block.select_nodes(".//*[local-name()='r']"))
                    text.add(run.node());
            if (local_name(block) == "p") {
                pugi::xml_node properties = child(block, "pPr");
                if (length > 0) {
                    double before = twips(child(properties, "spacing"), "before", 0);
                    std::string_view style = attribute(child(properties, "pStyle"), "val").value();
                    (style.starts_with("Heading") ? heading_gaps
                     : child(properties, "numPr") ? list_gaps
                                                  : gaps)
                        .push_back(before);
                    if (!style.starts_with("Heading") && !child(properties, "numPr"))
                        first_lines.push_back(twips(child(properties, "ind"), "firstLine", 0));
                    pugi::xml_node spacing = child(properties, "spacing");
                    if (!style.starts_with("Heading") &&
                        std::string_view(attribute(spacing, "lineRule").value()) == "exact")
                        pitches.push_back(twips(spacing, "line", 0));
                    if (style == "Heading1") {
                        chapters++;
                        chapters_opening_pages += page_text <= page_start_text;
                    }
                }
            } else {
                for (pugi::xpath_node table :
                     block.select_nodes("descendant-or-self::*[local-name()='tbl']"))
                    look.tables.push_back(table_look(table.node()));
            }
            page_text += length;
        }
        sections.push_back(current);
    }
    // Chapters of several pages that open their pages, nearly all of them: the style says so.
    // (Slides open theirs too, but a slide that runs over would leave a page nearly empty.)
    look.chapters_open_pages =
        chapters >= 2 && pages >= 2 * chapters && 5 * chapters_opening_pages >= 4 * chapters;
    settle_margins(margins, look);

    look.font = most_common(text.fonts, look.font);
    look.east_asian_font = most_common(text.east_asian_fonts, std::string());
    look.font_size = most_common(text.sizes, look.font_size);
    // The letter spacing the DOCX gives its runs so that lines set in a substitute font keep
    // their length, on average; in steps of a twentieth of a point. More than a substitute
    // needs (letters spread out on purpose, or drawn closer) is the runs' own, not the body's.
    if (text.characters > 0) {
        const double spacing = std::round(text.spacing_sum / text.characters * 20) / 20;
        if (std::abs(spacing) <= substitute_spacing * look.font_size) look.letter_spacing = spacing;
    }
    // Gaps that place text where the PDF has it (a page with three lines spread over it) are
    // no paragraph spacing: at most a line between paragraphs, two above a heading. One gap
    // stands for all of the body's, so it is their mean: the body keeps the room its gaps take
    // in the PDF, where wide ones (around code, displays, a table of contents' entries) make up
    // for none between indented paragraphs. A single page's few gaps place its lines: there,
    // the usual one.
    auto spacing = [&](const std::vector<double>& found) {
        double capped_sum = 0;
        for (double gap : found) capped_sum += std::min(gap, look.font_size);
        return pages > 1 && !found.empty() ? capped_sum / found.size()
                                           : std::min(median(found), look.font_size);
    };
    look.paragraph_gap = spacing(gaps);
    look.heading_gap = std::min(median(heading_gaps), 2 * look.font_size);
    look.list_gap = list_gaps.empty() ? look.paragraph_gap : spacing(list_gaps);
    look.first_line_indent = std::min(median(first_lines), 3 * look.font_size);
    // A pitch wider than a line and a half places lines rather than spacing them.
    look.line_pitch = std::min(median(pitches), 1.5 * look.font_size);
    // The columns of most of the text: the count first, then the widths of its longest section.
    std::map<size_t, size_t> by_count;
    for (const SectionText& s : sections) by_count[s.columns.size()] += s.characters;
    const size_t count = most_common(by_count, size_t{0});
    const SectionText* widest = nullptr;
    for (const SectionText& s : sections)
        if (s.columns.size() == count && (!widest || s.characters > widest->characters))
            widest = &s;
    look.columns = widest ? widest->columns : std::vector<DocxLook::Column>{};
}

void read_styles(const pugi::xml_node& styles, DocxLook& look) {
    pugi::xml_node defaults = child(child(child(styles, "docDefaults"), "rPrDefault"), "rPr");
    if (const char* name = attribute(child(defaults, "rFonts"), "ascii").value(); *name)
        look.font = name;
    if (pugi::xml_node size = child(defaults, "sz"))
        look.font_size = attribute(size, "val").as_double(22) / 2;
    for (pugi::xml_node style : styles.children()) {
        if (local_name(style) != "style") continue;
        std::string_view id = attribute(style, "styleId").value();
        if (!id.starts_with("Heading")) continue;
        int level = std::atoi(std::string(id.substr(7)).c_str());
        if (level < 1 || level > 9) continue;
        if (look.headings.size() < static_cast<size_t>(level)) look.headings.resize(level);
        DocxLook::Heading& heading = look.headings[static_cast<size_t>(level - 1)];
        pugi::xml_node run = child(style, "rPr");
        heading.bold = switched_on(child(run, "b"));
        heading.italic = switched_on(child(run, "i"));
        if (pugi::xml_node size = child(run, "sz"))
            heading.size = attribute(size, "val").as_double() / 2;
    }
}

// A footer that shows the page number (a PAGE field).
bool numbers_pages(const pugi::xml_node& footer) {
    for (pugi::xpath_node found :
         footer.select_nodes(".//*[local-name()='fldSimple']/@*[local-name()='instr'] | "
                             ".//*[local-name()='instrText']")) {
        std::string text =
            found.attribute() ? found.attribute().value() : found.node().text().get();
        for (size_t at = text.find("PAGE"); at != std::string::npos; at = text.find("PAGE", at + 4))
            if ((at == 0 || text[at - 1] == ' ') && (at + 4 == text.size() || text[at + 4] == ' '))
                return true;
    }
    return false;
}

// ---- Writing the reference ------------------------------------------------------------------

std::string inches(double points) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4fin", points / 72);
    return text;
}

std::string points(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4gpt", value);
    return text;
}

// A length as ODF writes it ("8.5in", "2.1cm"), in points; 0 when it is none.
double length_points(std::string_view text) {
    std::string copy(text);
    char* unit = nullptr;
    double value = std::strtod(copy.c_str(), &unit);
    std::string_view suffix = unit;
    if (suffix == "in") return value * 72;
    if (suffix == "cm") return value * 72 / 2.54;
    if (suffix == "mm") return value * 72 / 25.4;
    if (suffix == "pt") return value;
    if (suffix == "pc") return value * 12;
    if (suffix == "px") return value * 0.75;
    return 0;
}

void set(pugi::xml_node node, const char* name, const std::string& value) {
    pugi::xml_attribute a = node.attribute(name);
    if (!a) a = node.append_attribute(name);
    a.set_value(value.c_str());
}

// A style's properties element; paragraph properties come before text properties.
pugi::xml_node properties(pugi::xml_node style, const char* name) {
    if (pugi::xml_node found = style.child(name)) return found;
    if (std::string_view(name) == "style:paragraph-properties")
        if (pugi::xml_node text = style.child("style:text-properties"))
            return style.insert_child_before(name, text);
    return style.append_child(name);
}

pugi::xml_node named(pugi::xml_node parent, const char* element, const char* name_attribute,
                     std::string_view name) {
    for (pugi::xml_node n : parent.children(element))
        if (name == n.attribute(name_attribute).value()) return n;
    return {};
}

// Declares `family` as a font face of the styles, under its own name.
void declare_font(pugi::xml_node root, const std::string& family) {
    pugi::xml_node faces = root.child("office:font-face-decls");
    if (!faces) faces = root.prepend_child("office:font-face-decls");
    if (named(faces, "style:font-face", "style:name", family)) return;
    pugi::xml_node face = faces.append_child("style:font-face");
    face.append_attribute("style:name") = family.c_str();
    const bool quotes = family.find('\'') == std::string::npos;
    face.append_attribute("svg:font-family") = (quotes ? "'" + family + "'" : family).c_str();
}

void set_font(pugi::xml_node text, const std::string& family, const std::string& east_asian) {
    set(text, "style:font-name", family);
    set(text, "style:font-name-complex", family);
    if (!east_asian.empty()) set(text, "style:font-name-asian", east_asian);
}

void set_size(pugi::xml_node text, double size) {
    for (const char* name : {"fo:font-size", "style:font-size-asian", "style:font-size-complex"})
        set(text, name, points(size));
}

void set_look(pugi::xml_node text, bool bold, bool italic) {
    for (const char* name :
         {"fo:font-weight", "style:font-weight-asian", "style:font-weight-complex"})
        set(text, name, bold ? "bold" : "normal");
    for (const char* name : {"fo:font-style", "style:font-style-asian", "style:font-style-complex"})
        set(text, name, italic ? "italic" : "normal");
}

void set_spacing(pugi::xml_node style, double above, double first_line = 0) {
    pugi::xml_node paragraph = properties(style, "style:paragraph-properties");
    set(paragraph, "fo:margin-top", inches(above));
    set(paragraph, "fo:margin-bottom", inches(0));
    if (first_line > 0) set(paragraph, "fo:text-indent", inches(first_line));
}

void style_text(pugi::xml_node root, const DocxLook& look) {
    declare_font(root, look.font);
    if (!look.east_asian_font.empty()) declare_font(root, look.east_asian_font);
    pugi::xml_node styles = root.child("office:styles");
    if (pugi::xml_node base = named(styles, "style:default-style", "style:family", "paragraph")) {
        pugi::xml_node text = properties(base, "style:text-properties");
        set_font(text, look.font, look.east_asian_font);
        set_size(text, look.font_size);
        if (look.letter_spacing != 0) set(text, "fo:letter-spacing", points(look.letter_spacing));
    }
    if (pugi::xml_node body = named(styles, "style:style", "style:name", "Text_20_body")) {
        set_spacing(body, look.paragraph_gap, look.first_line_indent);
        // Lines at least as far apart as the PDF's; taller ones (a picture) as they need.
        if (look.line_pitch > 0)
            set(properties(body, "style:paragraph-properties"), "style:line-height-at-least",
                points(look.line_pitch));
    }
    // Headings: the body's family; levels the DOCX does not style keep their share of its size.
    if (pugi::xml_node heading = named(styles, "style:style", "style:name", "Heading")) {
        pugi::xml_node text = properties(heading, "style:text-properties");
        set_font(text, look.font, look.east_asian_font);
        set_size(text, look.font_size);
        set_spacing(heading, look.heading_gap);
    }
    for (size_t level = 1; level <= look.headings.size(); level++) {
        const DocxLook::Heading& h = look.headings[level - 1];
        pugi::xml_node style =
            named(styles, "style:style", "style:name", "Heading_20_" + std::to_string(level));
        if (!style) continue;
        pugi::xml_node text = properties(style, "style:text-properties");
        set_size(text, h.size > 0 ? h.size : look.font_size);
        set_look(text, h.bold, h.italic);
        if (level == 1 && look.chapters_open_pages)
            set(properties(style, "style:paragraph-properties"), "fo:break-before", "page");
    }
}

void set_columns(pugi::xml_node parent, const std::vector<DocxLook::Column>& columns);

// The page sizes of pages opened by the mark that differ from the first page's, each once.
std::vector<DocxLook::PageSize> other_sizes(const DocxLook& look) {
    std::vector<DocxLook::PageSize> sizes;
    auto same = [](const DocxLook::PageSize& a, const DocxLook::PageSize& b) {
        return std::abs(a.width - b.width) <= 1 && std::abs(a.height - b.height) <= 1;
    };
    for (const DocxLook::PageSize& size : look.opening_sizes)
        if (!same(size, {look.page_width, look.page_height}) &&
            std::none_of(sizes.begin(), sizes.end(), [&](auto& s) { return same(s, size); }))
            sizes.push_back(size);
    return sizes;
}

// The master page of the `index`th other size; "Standard" is the first page's.
std::string master_name(size_t index) {
    return "Tamsel_20_Page_20_" + std::to_string(index + 1);
}

// A master page and its layout for each other page size, like the first page's but for the size.
void add_page_sizes(pugi::xml_node master, pugi::xml_node layout, const DocxLook& look) {
    const std::vector<DocxLook::PageSize> sizes = other_sizes(look);
    for (size_t i = 0; i < sizes.size(); i++) {
        const std::string name = master_name(i), layout_name = "Tamsel_Mpm" + std::to_string(i + 1);
        pugi::xml_node other_layout = layout.parent().append_copy(layout);
        set(other_layout, "style:name", layout_name);
        pugi::xml_node page = other_layout.child("style:page-layout-properties");
        set(page, "fo:page-width", inches(sizes[i].width));
        set(page, "fo:page-height", inches(sizes[i].height));
        set(page, "style:print-orientation",
            sizes[i].width > sizes[i].height ? "landscape" : "portrait");
        pugi::xml_node other_master = master.parent().append_copy(master);
        set(other_master, "style:name", name);
        set(other_master, "style:display-name", "Page " + std::to_string(i + 2));
        set(other_master, "style:page-layout-name", layout_name);
    }
}

void style_page(pugi::xml_node root, const DocxLook& look) {
    pugi::xml_node master =
        named(root.child("office:master-styles"), "style:master-page", "style:name", "Standard");
    pugi::xml_node layout = named(root.child("office:automatic-styles"), "style:page-layout",
                                  "style:name", master.attribute("style:page-layout-name").value());
    if (!master || !layout) throw std::runtime_error("reference without a page layout");
    pugi::xml_node page = properties(layout, "style:page-layout-properties");
    set(page, "fo:page-width", inches(look.page_width));
    set(page, "fo:page-height", inches(look.page_height));
    set(page, "style:print-orientation",
        look.page_width > look.page_height ? "landscape" : "portrait");
    set(page, "fo:margin-top", inches(look.margin_top));
    set(page, "fo:margin-left", inches(look.margin_left));
    set(page, "fo:margin-right", inches(look.margin_right));

    // The footer shows the page number; it stands where the DOCX's does, below the text.
    pugi::xml_node footer = layout.child("style:footer-style");
    const double footer_room = look.margin_bottom - look.footer_distance;
    if (look.page_number_footer && footer_room > 0) {
        set(page, "fo:margin-bottom", inches(look.footer_distance));
        if (!footer) footer = layout.append_child("style:footer-style");
        pugi::xml_node box = properties(footer, "style:header-footer-properties");
        set(box, "fo:min-height", inches(footer_room));
        set(box, "fo:margin-top", inches(0));
        set(box, "style:dynamic-spacing", "false");
    } else {
        set(page, "fo:margin-bottom", inches(look.margin_bottom));
        if (!look.page_number_footer) {
            while (master.first_child()) master.remove_child(master.first_child());
            if (footer)
                while (footer.first_child()) footer.remove_child(footer.first_child());
        }
    }

    page.remove_child("style:columns");
    if (look.columns.size() >= 2 && look.column_changes.empty()) set_columns(page, look.columns);
    add_page_sizes(master, layout, look);
}

// Page layout or section properties in `widths`' columns.
void set_columns(pugi::xml_node parent, const std::vector<DocxLook::Column>& widths) {
    pugi::xml_node columns =
        parent.child("style:footnote-sep")
            ? parent.insert_child_before("style:columns", parent.child("style:footnote-sep"))
            : parent.append_child("style:columns");
    set(columns, "fo:column-count", std::to_string(widths.size()));
    // Each column's share holds half the gap on either side of it.
    double gap_before = 0;
    for (const DocxLook::Column& c : widths) {
        pugi::xml_node column = columns.append_child("style:column");
        const double share = c.width + gap_before + c.space_after / 2;
        set(column, "style:rel-width", std::to_string(std::lround(share * 20)) + "*");
        set(column, "fo:start-indent", inches(gap_before));
        set(column, "fo:end-indent", inches(c.space_after / 2));
        gap_before = c.space_after / 2;
    }
}

// ---- Finishing pandoc's ODT -------------------------------------------------------------------

void collect(pugi::xml_node node, const char* name, std::vector<pugi::xml_node>& found) {
    for (pugi::xml_node c : node.children()) {
        if (std::string_view(c.name()) == name) found.push_back(c);
        collect(c, name, found);
    }
}

std::vector<pugi::xml_node> rows_of(pugi::xml_node table) {
    std::vector<pugi::xml_node> rows;
    for (pugi::xml_node c : table.children()) {
        std::string_view name = c.name();
        if (name == "table:table-row") rows.push_back(c);
        if (name == "table:table-header-rows" || name == "table:table-rows" ||
            name == "table:table-row-group")
            for (pugi::xml_node row : c.children("table:table-row")) rows.push_back(row);
    }
    return rows;
}

// Tables come out of pandoc in the DOCX's order, with cells that have no borders.
bool rule_tables(pugi::xml_node root, const DocxLook& look) {
    std::vector<pugi::xml_node> tables;
    collect(root.child("office:body"), "table:table", tables);
    if (tables.size() != look.tables.size()) return false;  // not the same tables: leave them
    pugi::xml_node automatic = root.child("office:automatic-styles");
    if (!automatic)
        automatic = root.insert_child_before("office:automatic-styles", root.child("office:body"));
    std::map<std::pair<long, uint32_t>, std::string> cell_styles;
    bool changed = false;
    for (size_t t = 0; t < tables.size(); t++) {
        const DocxLook::TableLook& table = look.tables[t];
        if (!table.ruled) continue;
        auto key = std::pair{std::lround(table.border_width * 100), table.border_color};
        auto [at, added] = cell_styles.try_emplace(
            key, "Tamsel_20_Ruled_20_Cell_" + std::to_string(cell_styles.size() + 1));
        if (added) {
            char border[64];
            std::snprintf(border, sizeof border, "%.2fpt solid #%06X", table.border_width,
                          static_cast<unsigned>(table.border_color));
            pugi::xml_node style = automatic.append_child("style:style");
            style.append_attribute("style:name") = at->second.c_str();
            style.append_attribute("style:family") = "table-cell";
            pugi::xml_node cell = style.append_child("style:table-cell-properties");
            cell.append_attribute("fo:border") = border;
            // Word's own cell margins: none above and below, a little on either side.
            for (const char* side : {"fo:padding-top", "fo:padding-bottom"})
                cell.append_attribute(side) = "0in";
            for (const char* side : {"fo:padding-left", "fo:padding-right"})
                cell.append_attribute(side) = "0.02in";
        }
        for (pugi::xml_node row : rows_of(tables[t]))
            for (pugi::xml_node cell : row.children("table:table-cell"))
                set(cell, "table:style-name", at->second), changed = true;
    }
    return changed;
}

bool inside(pugi::xml_node node, const char* ancestor) {
    for (pugi::xml_node n = node.parent(); n; n = n.parent())
        if (std::string_view(n.name()) == ancestor) return true;
    return false;
}

// Pictures keep their size unless it is more than their column or page holds.
bool fit_pictures(pugi::xml_node root, const DocxLook& look) {
    const double body_width = look.page_width - look.margin_left - look.margin_right;
    double column_width = body_width;
    if (look.columns.size() > 1) {
        double total = 0, narrowest = body_width;
        for (const DocxLook::Column& c : look.columns) {
            total += c.width + c.space_after;
            narrowest = std::min(narrowest, c.width);
        }
        if (total > 0) column_width = narrowest * body_width / total;
    }
    const double body_height = look.page_height - look.margin_top - look.margin_bottom - 2;
    if (column_width <= 0 || body_height <= 0) return false;
    std::vector<pugi::xml_node> frames;
    collect(root.child("office:body"), "draw:frame", frames);
    bool changed = false;
    for (pugi::xml_node frame : frames) {
        if (inside(frame, "table:table-cell")) continue;
        const double width = length_points(frame.attribute("svg:width").value());
        const double height = length_points(frame.attribute("svg:height").value());
        if (width <= 0 || height <= 0) continue;
        const double scale = std::min({1.0, column_width / width, body_height / height});
        if (scale > 0.999) continue;
        set(frame, "svg:width", inches(width * scale));
        set(frame, "svg:height", inches(height * scale));
        changed = true;
    }
    return changed;
}

pugi::xml_node first_text(pugi::xml_node node) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata) return c;
        if (pugi::xml_node text = first_text(c)) return text;
    }
    return {};
}

// Paragraphs that open with the mark lose it and start a page, on a page of its own size when
// it has one: each through a twin of its style (an automatic style cannot be a parent, so it is
// copied whole).
bool break_pages(pugi::xml_node root, const DocxLook& look) {
    // In document order, as the DOCX has its marks; if pandoc lost one, the sizes cannot be
    // matched and the pages only break.
    std::vector<pugi::xml_node> opening;
    std::function<void(pugi::xml_node)> find = [&](pugi::xml_node node) {
        for (pugi::xml_node c : node.children()) {
            std::string_view name = c.name();
            if ((name == "text:p" || name == "text:h") &&
                std::string_view(first_text(c).value()).starts_with(page_break_mark))
                opening.push_back(c);
            find(c);
        }
    };
    find(root.child("office:body"));
    if (opening.empty()) return false;
    const bool sized = opening.size() == look.opening_sizes.size();
    const std::vector<DocxLook::PageSize> sizes = other_sizes(look);
    pugi::xml_node automatic = root.child("office:automatic-styles");
    if (!automatic)
        automatic = root.insert_child_before("office:automatic-styles", root.child("office:body"));
    std::map<std::pair<std::string, std::string>, std::string> twins;
    for (size_t i = 0; i < opening.size(); i++) {
        pugi::xml_node paragraph = opening[i], text = first_text(paragraph);
        text.set_value(
            std::string(std::string_view(text.value()).substr(page_break_mark.size())).c_str());
        std::string master;
        if (sized && !sizes.empty()) {
            master = "Standard";
            const DocxLook::PageSize& size = look.opening_sizes[i];
            for (size_t s = 0; s < sizes.size(); s++)
                if (std::abs(sizes[s].width - size.width) <= 1 &&
                    std::abs(sizes[s].height - size.height) <= 1)
                    master = master_name(s);
        }
        const std::string style = paragraph.attribute("text:style-name").value();
        auto [twin, added] =
            twins.try_emplace(std::pair{style, master},
                              "Tamsel_20_Page_20_Start_" + std::to_string(twins.size() + 1));
        if (added) {
            pugi::xml_node own = named(automatic, "style:style", "style:name", style);
            pugi::xml_node made =
                own ? automatic.append_copy(own) : automatic.append_child("style:style");
            set(made, "style:name", twin->second);
            set(made, "style:family", "paragraph");
            if (!own && !style.empty()) set(made, "style:parent-style-name", style);
            if (!master.empty())
                set(made, "style:master-page-name", master);
            else
                set(properties(made, "style:paragraph-properties"), "fo:break-before", "page");
        }
        set(paragraph, "text:style-name", twin->second);
    }
    return true;
}

// The first text of `node` that holds a character.
pugi::xml_node opening_text(pugi::xml_node node) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata && *c.value()) return c;
        if (pugi::xml_node text = opening_text(c)) return text;
    }
    return {};
}

bool holds_content(pugi::xml_node node) {
    for (pugi::xml_node c : node.children()) {
        if (c.type() == pugi::node_pcdata && *c.value()) return true;
        if (c.type() == pugi::node_element &&
            (std::string_view(c.name()) != "text:span" || holds_content(c)))
            return true;
    }
    return false;
}

// List items are spaced as the DOCX spaces them, which is often not as its body paragraphs:
// pandoc gives each list's paragraphs an automatic style of their own, under the body style.
bool space_list_items(pugi::xml_node root, const DocxLook& look) {
    if (std::abs(look.list_gap - look.paragraph_gap) < 0.05) return false;
    bool changed = false;
    for (pugi::xml_node style : root.child("office:automatic-styles").children("style:style"))
        if (std::string_view(style.attribute("style:family").value()) == "paragraph" &&
            style.attribute("style:list-style-name")) {
            set(properties(style, "style:paragraph-properties"), "fo:margin-top",
                inches(look.list_gap));
            changed = true;
        }
    return changed;
}

// Paragraphs that open with the columns mark lose it and start a section of their columns,
// which runs to the next such paragraph: its text fills the columns and, at its end, is
// balanced between them, as the DOCX's section is. The page itself has none.
bool set_column_sections(pugi::xml_node root, const DocxLook& look) {
    pugi::xml_node text = root.child("office:body").child("office:text");
    std::vector<pugi::xml_node> marked;
    std::function<void(pugi::xml_node)> find = [&](pugi::xml_node node) {
        for (pugi::xml_node c : node.children()) {
            std::string_view name = c.name();
            if (name == "text:p" || name == "text:h") {
                if (std::string_view(opening_text(c).value()).starts_with(columns_mark))
                    marked.push_back(c);
            } else {
                find(c);
            }
        }
    };
    find(text);
    if (marked.empty()) return false;
    // Where each section starts, among the text's own blocks (a list, a table, a paragraph).
    std::vector<std::pair<pugi::xml_node, size_t>> starts;
    for (size_t i = 0; i < marked.size(); i++) {
        pugi::xml_node paragraph = marked[i], mark = opening_text(paragraph);
        mark.set_value(
            std::string(std::string_view(mark.value()).substr(columns_mark.size())).c_str());
        pugi::xml_node top = paragraph;
        while (top.parent() && top.parent() != text) top = top.parent();
        if (!top.parent()) continue;
        if (top == paragraph && !holds_content(paragraph)) {  // a mark before a table
            top = paragraph.next_sibling();
            text.remove_child(paragraph);
        }
        if (!starts.empty() && starts.back().first == top) starts.pop_back();
        if (top) starts.emplace_back(top, i);
    }
    // If pandoc lost a mark, the sections cannot be matched: the text stays in one column.
    if (marked.size() != look.column_changes.size()) return true;
    pugi::xml_node automatic = root.child("office:automatic-styles");
    if (!automatic)
        automatic = root.insert_child_before("office:automatic-styles", root.child("office:body"));
    size_t made = 0;
    for (size_t s = 0; s < starts.size(); s++) {
        const std::vector<DocxLook::Column>& columns = look.column_changes[starts[s].second];
        if (columns.size() < 2) continue;
        const std::string name = "Tamsel_20_Columns_" + std::to_string(++made);
        pugi::xml_node style = automatic.append_child("style:style");
        style.append_attribute("style:name") = name.c_str();
        style.append_attribute("style:family") = "section";
        set_columns(style.append_child("style:section-properties"), columns);
        pugi::xml_node section = text.insert_child_before("text:section", starts[s].first);
        section.append_attribute("text:style-name") = name.c_str();
        section.append_attribute("text:name") = ("Colonnes " + std::to_string(made)).c_str();
        const pugi::xml_node end = s + 1 < starts.size() ? starts[s + 1].first : pugi::xml_node();
        for (pugi::xml_node block = starts[s].first; block && block != end;) {
            pugi::xml_node next = block.next_sibling();
            section.append_move(block);
            block = next;
        }
    }
    return true;
}

}  // namespace

std::string reference_odt(std::string_view default_reference, const DocxLook& look) {
    Archive archive = open_zip(default_reference);
    auto styles_part = archive ? read_part(archive.get(), "styles.xml") : std::nullopt;
    auto styles = styles_part ? parse(*styles_part) : std::nullopt;
    if (!styles) throw std::runtime_error("not an ODT");
    style_text(styles->document_element(), look);
    style_page(styles->document_element(), look);
    return with_part(default_reference, "styles.xml", serialize(*styles));
}

std::string finish_odt(std::string_view odt, const DocxLook& look) {
    try {
        Archive archive = open_zip(odt);
        auto content_part = archive ? read_part(archive.get(), "content.xml") : std::nullopt;
        auto content = content_part ? parse(*content_part) : std::nullopt;
        if (!content) return std::string(odt);
        pugi::xml_node root = content->document_element();
        const bool ruled = rule_tables(root, look), broken = break_pages(root, look);
        const bool sectioned = set_column_sections(root, look);
        const bool spaced = space_list_items(root, look);
        if (!fit_pictures(root, look) && !ruled && !broken && !sectioned && !spaced)
            return std::string(odt);
        archive.reset();
        return with_part(odt, "content.xml", serialize(*content));
    } catch (const std::exception&) {
        return std::string(odt);
    }
}

std::optional<DocxLook> read_docx_look(std::string_view docx) {
    Archive archive = open_zip(docx);
    if (!archive) return std::nullopt;
    auto document_part = read_part(archive.get(), "word/document.xml");
    if (!document_part) return std::nullopt;
    auto document = parse(*document_part);
    if (!document) return std::nullopt;
    pugi::xml_node body = child(document->document_element(), "body");
    if (!body) return std::nullopt;

    DocxLook look;
    if (auto styles_part = read_part(archive.get(), "word/styles.xml"))
        if (auto styles = parse(*styles_part)) read_styles(styles->document_element(), look);
    read_document(body, look);
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count && !look.page_number_footer; i++) {
        std::string_view name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
        if (!name.starts_with("word/footer")) continue;
        if (auto part = read_part(archive.get(), static_cast<zip_uint64_t>(i)))
            if (auto footer = parse(*part)) look.page_number_footer = numbers_pages(*footer);
    }
    return look;
}

}  // namespace tamsel::documents
