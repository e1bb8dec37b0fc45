// The passes after extraction on page models made up from the input: lines of styled spans,
// rules (grids among them), fills, strokes, pictures and links on one to three pages, and an
// outline. The document they make must write a package whose entries follow each other with
// their sizes and checksums right, and whose body is well-formed XML with a wp:docPr id of its
// own for each drawing. No PDF and no MuPDF in the way.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <vector>

#include "converter/docx/docx.h"
#include "converter/docx/sink.h"
#include "converter/passes.h"
#include "fuzz_check.h"

using namespace tamsel::converter;

namespace {

// Reads the input a byte at a time; past its end every value is the smallest.
class Bytes {
  public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool flag() { return byte() & 1; }
    int pick(int count) { return count > 0 ? byte() % count : 0; }
    // A value from `low` to `high` in 256 steps.
    double number(double low, double high) { return low + (high - low) * byte() / 255.0; }
    bool more() const { return at_ < size_; }

  private:
    const uint8_t* data_;
    size_t size_, at_ = 0;
};

// Characters the passes treat apart: spaces, hyphens, bullets, a symbol font's private-use
// bullet, digits and roman numerals for list markers, CJK and right-to-left letters, a character
// XML cannot hold, and a replacement character.
const char32_t alphabet[] = {
    U'a',   U'e',   U'n',   U'r',   U'T',   U'x',   U'i',   U'v',   U' ',   U' ',   U'-',   U'.',
    U')',   U'1',   U'2',   U'9',   U'(',   U':',   U'\t',  0x00A0, 0x2022, 0x2713, 0x25A1, 0xF0B7,
    0x2013, 0x00AD, 0x65E5, 0x672C, 0x0627, 0x0644, 0x0001, 0xFFFD, U'&',   U'<',
};
const char* const fonts[] = {
    "Helvetica", "ABCDEF+Arial-BoldMT", "Times-Roman", "CMR10", "Courier", "Symbol", "ZapfDingbats",
    ""};

Line make_line(Bytes& in, double page_width, double page_height) {
    Line line;
    double x = in.number(-20, page_width), y = in.number(-20, page_height + 20);
    const double size = in.number(3, 40);
    line.horizontal = in.pick(8) != 0;
    line.angle = line.horizontal ? 0 : in.number(-180, 180);
    const int spans = 1 + in.pick(3);
    for (int s = 0; s < spans; s++) {
        Span span;
        span.size = in.flag() ? size : in.number(3, 40);
        span.font = fonts[in.pick(8)];
        span.bold = in.flag(), span.italic = in.flag();
        span.serif = in.flag(), span.monospaced = in.pick(4) == 0;
        span.color = in.flag() ? 0 : static_cast<uint32_t>(in.byte()) * 0x010203u;
        const int length = 1 + in.pick(16);
        for (int c = 0; c < length; c++) {
            span.char_x.push_back(x);
            span.text += alphabet[in.pick(sizeof alphabet / sizeof *alphabet)];
            x += span.size * in.number(0.2, 0.7);
        }
        span.box = {span.char_x.front(), y - span.size * 0.8, x, y + span.size * 0.2};
        span.baseline = y + in.number(-1, 1);
        line.box.include(span.box);
        line.spans.push_back(std::move(span));
        x += in.number(0, 30);
    }
    line.baseline = y;
    return line;
}

// A grid of rules with a line in some of its cells: what the table finders look for.
void add_grid(Bytes& in, PageModel& page) {
    const int rows = 1 + in.pick(6), columns = 1 + in.pick(5);
    const double x0 = in.number(0, page.width / 2), y0 = in.number(0, page.height / 2);
    const double w = in.number(20, 120), h = in.number(8, 40), thickness = in.number(0.1, 3);
    for (int r = 0; r <= rows; r++)
        if (in.pick(6))
            page.rules.push_back({{x0, y0 + r * h, x0 + columns * w, y0 + r * h + thickness}, 0});
    for (int c = 0; c <= columns; c++)
        if (in.pick(6))
            page.rules.push_back({{x0 + c * w, y0, x0 + c * w + thickness, y0 + rows * h}, 0});
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++)
            if (in.flag()) {
                Line cell = make_line(in, w, h);
                const double dx = x0 + c * w + 3 - cell.box.x0,
                             dy = y0 + (r + 0.7) * h - cell.baseline;
                for (Span& s : cell.spans) {
                    s.box = {s.box.x0 + dx, s.box.y0 + dy, s.box.x1 + dx, s.box.y1 + dy};
                    s.baseline += dy;
                    for (double& cx : s.char_x) cx += dx;
                }
                cell.box = {cell.box.x0 + dx, cell.box.y0 + dy, cell.box.x1 + dx, cell.box.y1 + dy};
                cell.baseline += dy;
                page.lines.push_back(std::move(cell));
            }
}

Rect make_box(Bytes& in, const PageModel& page) {
    const double x = in.number(-10, page.width), y = in.number(-10, page.height);
    return {x, y, x + in.number(0, page.width / 2), y + in.number(0, page.height / 3)};
}

PageModel make_page(Bytes& in) {
    PageModel page;
    page.width = in.number(100, 1200);
    page.height = in.number(100, 1600);
    page.turned = in.pick(16) == 0;
    const int lines = in.pick(24);
    for (int i = 0; i < lines && in.more(); i++)
        page.lines.push_back(make_line(in, page.width, page.height));
    if (in.flag()) add_grid(in, page);
    for (int i = in.pick(12); i > 0; i--) {
        Rect r = make_box(in, page);
        if (in.flag())
            r.y1 = r.y0 + in.number(0.1, 2);  // horizontal
        else
            r.x1 = r.x0 + in.number(0.1, 2);  // vertical
        page.rules.push_back({r, static_cast<uint32_t>(in.byte()) << 8});
    }
    for (int i = in.pick(8); i > 0; i--)
        page.fills.push_back(
            {make_box(in, page), in.flag() ? 0xFFFF00u : 0xDDDDDDu, in.pick(4) != 0});
    for (int i = in.pick(8); i > 0; i--) {
        const Rect r = make_box(in, page);
        page.strokes.push_back(
            {r.x0, r.y0, in.flag() ? r.x1 : r.x0, in.flag() ? r.y1 : r.y0, in.number(0.1, 4), 0});
    }
    for (int i = in.pick(4); i > 0; i--) page.shapes.push_back(make_box(in, page));
    for (int i = in.pick(3); i > 0; i--) {
        PageImage image;
        image.box = make_box(in, page);
        image.jpeg = in.flag();
        image.bytes = image.jpeg ? "\xFF\xD8\xFF" : "\x89PNG\r\n\x1A\n";
        image.pixel_width = 1 + in.pick(64), image.pixel_height = 1 + in.pick(64);
        image.figure = in.flag();
        page.images.push_back(std::move(image));
    }
    for (int i = in.pick(3); i > 0; i--)
        page.links.push_back(
            {make_box(in, page), in.flag() ? "https://example.org/a?b=1&c" : "#page2"});
    return page;
}

uint32_t le(const std::string& bytes, size_t at, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// Walks the package's entries front to back, as a reader streaming it would, checking each
// one's size and checksum; returns the body (word/document.xml) inflated.
std::string walk_package(const std::string& zip) {
    using tamsel::fuzz::check;
    std::string body;
    size_t at = 0;
    while (at + 30 <= zip.size() && le(zip, at, 4) == 0x04034b50) {
        const uint32_t method = le(zip, at + 8, 2), crc = le(zip, at + 14, 4);
        const uint32_t packed = le(zip, at + 18, 4), size = le(zip, at + 22, 4);
        const size_t name_length = le(zip, at + 26, 2), data = at + 30 + name_length;
        check(data + packed <= zip.size(), "an entry within the package");
        const std::string name = zip.substr(at + 30, name_length);
        std::string plain(size, '\0');
        if (method == 0) {
            check(packed == size, "a stored entry's two sizes agree", name);
            std::memcpy(plain.data(), zip.data() + data, size);
        } else {
            z_stream z{};
            check(inflateInit2(&z, -15) == Z_OK, "an inflater");
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
            z.avail_in = packed;
            z.next_out = reinterpret_cast<Bytef*>(plain.data());
            z.avail_out = size;
            const int status = inflate(&z, Z_FINISH);
            inflateEnd(&z);
            check(status == Z_STREAM_END && z.total_out == size, "an entry inflates to its size",
                  name);
        }
        check(crc32(0, reinterpret_cast<const Bytef*>(plain.data()), size) == crc,
              "an entry's checksum", name);
        if (name == "word/document.xml") body = std::move(plain);
        at = data + packed;
    }
    check(le(zip, at, 4) == 0x02014b50, "the central directory after the last entry");
    return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    std::vector<PageModel> pages;
    for (int i = 1 + in.pick(3); i > 0; i--) pages.push_back(make_page(in));
    std::vector<structure::OutlineEntry> outline;
    for (int i = in.pick(4); i > 0; i--)
        outline.push_back(
            {in.flag() ? "Introduction" : "2 Results", 1 + in.pick(3), in.pick(6) - 1});
    const Document document = lay_out_document(pages, outline, in.pick(3));

    StringSink package;
    write_docx(document, package);
    const std::string body = walk_package(package.bytes);
    pugi::xml_document xml;
    const pugi::xml_parse_result parsed = xml.load_buffer(body.data(), body.size());
    tamsel::fuzz::check(static_cast<bool>(parsed), "the body is well-formed XML",
                        parsed.description());
    std::set<std::string> ids;
    for (pugi::xpath_node id : xml.select_nodes("//wp:docPr/@id"))
        tamsel::fuzz::check(ids.insert(id.attribute().value()).second, "a wp:docPr id per drawing",
                            id.attribute().value());
    return 0;
}
